#pragma once
// Dictated e-mail and web addresses ("j smith at example dot com" → "jsmith@example.com") and
// numbers read digit by digit: telephone numbers, dotted groups, social security numbers and
// product codes ("r t x four oh nine oh" → "RTX 4090").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace electronic {
std::optional<std::string> parse(std::string_view text);
/// False when a text, in lower case, cannot be an address: it holds no " dot " and begins with no
/// spoken scheme.
bool may_read(std::string_view lowered);
} // namespace electronic
namespace telephone {
std::optional<std::string> parse(std::string_view text);
}

/// Digit words read into a digit string ("double five" → "55", "twenty five" → "25"); other
/// words are skipped. Absent when no digit results.
std::optional<std::string> spoken_digits_to_string(std::string_view text);
/// A lower-cased, trimmed spoken number laid out as a telephone number ("plus four four …").
std::optional<std::string> format_phone_number(std::string_view text);

} // namespace normavel::itn::en
