#pragma once
// Enumerations with string raw values: `rawValue(x)` gives the stored text and
// `fromRawValue<T>(text)` reads it back (absent for any other text). Each enumeration declares
// its `caseForRawValue` overload beside its declaration.

#include <optional>
#include <string_view>

#include "Platform/Foundation/RawValue.hpp"

namespace vellacord {

using platform::fromRawValue;

} // namespace vellacord
