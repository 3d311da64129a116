#pragma once
// Spoken dates and clock times written out ("the fifth of may twenty twenty" → "5 may 2020",
// "nineteen nineties" → "1990s", "half past two p m" → "02:30 p.m.").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace date {
std::optional<std::string> parse(std::string_view text);
}
namespace time {
std::optional<std::string> parse(std::string_view text);
}

} // namespace normavel::itn::en
