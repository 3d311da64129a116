#pragma once
// Written-to-spoken measures: a number and a unit ("5 km" → "five kilometers", "25°C",
// "10x20 m²", "5 kg/m³" → "five kilograms per cubic meter").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::measure {

/// A number with a unit, in words; absent for anything else.
std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::measure
