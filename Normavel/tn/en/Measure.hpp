#pragma once
// Written-to-spoken measures: a number and a unit ("5 km" → "five kilometers", "25°C",
// "10x20 m²", "5 kg/m³" → "five kilograms per cubic meter").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace normavel::tn::en::measure {

/// A number with a unit, in words; absent for anything else.
std::optional<std::string> parse(std::string_view text);

/// A unit as written after a number, with its spoken singular and plural.
struct UnitName {
    std::string_view written;
    std::string_view singular;
    std::string_view plural;
};
/// Every unit read after a number, in the class's own order.
std::vector<UnitName> unit_names();

} // namespace normavel::tn::en::measure
