#pragma once
// Spoken-to-written ordinals, decimals and fractions ("twenty first" → "21st",
// "three point one four" → "3.14", "three quarters" → "3/4").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace ordinal {
std::optional<std::string> parse(std::string_view text);
}
namespace decimal {
std::optional<std::string> parse(std::string_view text);
}
namespace fraction {
std::optional<std::string> parse(std::string_view text);
}

} // namespace normavel::itn::en
