#pragma once
// Spoken dates and clock times written out ("the fifth of may twenty twenty" → "5 may 2020",
// "nineteen nineties" → "1990s", "half past two p m" → "02:30 p.m.").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace date {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
/// False when no text whose first word, in lower case, is `word` can be read by the class.
bool may_begin_with(std::string_view word);
} // namespace date
namespace time {
std::optional<std::string> parse(std::string_view text);
/// False when no text whose last word, in lower case, is `word` can be read by the class: the
/// sentence search then skips it for such spans.
bool may_end_with(std::string_view word);
} // namespace time

} // namespace normavel::itn::en
