#pragma once
// Spoken amounts written out: money ("five dollars and fifty cents" → "$5.50",
// "three billion won" → "₩3 billion") and measures ("three point five kilograms" → "3.5 kg",
// "sixty miles per hour" → "60 mph").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace money {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace money
namespace measure {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace measure

/// Digit words ("o", "oh", "zero", "one" … "nine") as digits ("o five" → "05"); absent when any
/// word is no digit word, empty for a text without words.
std::optional<std::string> spoken_digit_string(std::string_view text);

} // namespace normavel::itn::en
