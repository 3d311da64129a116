#pragma once
// Spoken-to-written ordinals, decimals and fractions ("twenty first" → "21st",
// "three point one four" → "3.14", "three quarters" → "3/4").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace ordinal {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace ordinal
namespace decimal {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace decimal
namespace fraction {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace fraction

} // namespace normavel::itn::en
