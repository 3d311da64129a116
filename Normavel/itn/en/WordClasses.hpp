#pragma once
// Spoken-to-written classes that work from fixed tables: spoken phrases with a written form
// ("doctor" → "dr."), spoken punctuation ("question mark" → "?"), and spelled letters or a
// trailing mark around a number ("b one" → "b1", "twenty five." → "25 .").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::itn::en {

namespace whitelist {
std::optional<std::string> parse(std::string_view text);
/// False when no phrase of the whitelist occurs in the lower-case text, nor so in any part of it.
bool may_match(std::string_view lowered);
} // namespace whitelist
namespace punctuation {
std::optional<std::string> parse(std::string_view text);
}
namespace word {
std::optional<std::string> parse(std::string_view text);
}

} // namespace normavel::itn::en
