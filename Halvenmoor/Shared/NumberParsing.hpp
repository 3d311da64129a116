#pragma once
// Strict number parsing for text from files and the environment: the whole text or nothing.

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvenmoor {

/// An optional sign followed by decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseStrictInt64(std::string_view text);
/// The same within the range of an int.
std::optional<int> parseStrictInt(std::string_view text);
/// The whole text as a C-locale float: decimal or hexadecimal, exponent notation, "inf",
/// "infinity" and "nan" in any case. Empty text, leading white space or trailing characters
/// give none.
std::optional<float> parseCLocaleFloat(std::string_view text);

} // namespace halvenmoor
