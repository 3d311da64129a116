#pragma once
// Written-to-spoken classes that work from fixed tables: abbreviations and dotted capitals
// ("Dr." → "doctor", "U.S.A." → "USA"), and mixed tokens of letters, digits and symbols
// ("AT&T" → "AT and T").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en {

namespace whitelist {
std::optional<std::string> parse(std::string_view text);
}
namespace word {
std::optional<std::string> parse(std::string_view text);
}

} // namespace normavel::tn::en
