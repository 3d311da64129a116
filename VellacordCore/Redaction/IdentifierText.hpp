#pragma once
// Text tests shared by identifier detection, redaction and the review derivations: lower-casing,
// punctuation and white space at the ends of a text, and upper-case letters. Punctuation is the
// Unicode punctuation categories (Pc, Pd, Ps, Pe, Pi, Pf, Po); white space is spaces, tabs and
// line breaks.

#include <string>
#include <string_view>

namespace vellacord::identifiertext {

/// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

bool isPunctuationScalar(char32_t scalar);

/// The text without punctuation scalars at either end.
std::string trimmingPunctuation(std::string_view text);
/// The text without white space or punctuation scalars at either end.
std::string trimmingWhitespaceAndPunctuation(std::string_view text);
/// The run of punctuation scalars at the end of the text (possibly empty).
std::string trailingPunctuation(std::string_view text);

/// The first character of the text is an upper-case letter.
bool startsWithUppercase(std::string_view text);

/// Lower-cased, then trimmed of punctuation: how a word is compared with word lists.
std::string comparableWord(std::string_view text);

} // namespace vellacord::identifiertext
