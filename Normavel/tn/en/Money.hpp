#pragma once
// Written-to-spoken amounts of money ("$5.50" → "five dollars fifty cents", "€2.5m",
// "$15/hr" → "fifteen dollars per hour").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::money {

/// An amount written with a currency sign in front, in words; absent for anything else.
std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::money
