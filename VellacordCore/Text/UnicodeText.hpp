#pragma once
// The document model's Unicode text services live in the platform layer; the application's code
// names them in its own namespace.

#include "Platform/Text/UnicodeText.hpp"

namespace vellacord {

using platform::canonicalCompare;
using platform::canonicalComposition;
using platform::canonicallyEqual;
using platform::CanonicalLess;
using platform::characterCount;
using platform::characters;
using platform::firstScalar;
using platform::firstScalarOfLastCharacter;
using platform::isAscii;
using platform::isWhiteSpaceScalar;
using platform::isWhitespaceOrNewlineScalar;
using platform::scalars;
using platform::splitAtWhitespace;
using platform::splitAtWhitespaceAndNewlines;
using platform::TextMap;
using platform::TextSet;
using platform::trimmingWhitespaceAndNewlines;

} // namespace vellacord
