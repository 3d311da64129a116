#pragma once
// Written-to-spoken classes built on the others: Roman numerals after a keyword or a name
// ("Chapter IV"), simple equations ("2+2=4") and ranges and products ("5-10", "$5-$10",
// "1990-2000", "3x4", "2+3").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en {

namespace roman {
std::optional<std::string> parse(std::string_view text);
}
namespace math {
std::optional<std::string> parse(std::string_view text);
}
namespace range {
std::optional<std::string> parse(std::string_view text);
}

} // namespace normavel::tn::en
