#pragma once
// Output capacity of the Chatterbox Nano engine: the standard or the extended flow and vocoder
// buckets, which are separate model files.

#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

enum class ChatterboxNanoOutputCapacity { standard, extended };

std::string_view rawValue(ChatterboxNanoOutputCapacity capacity);
std::optional<ChatterboxNanoOutputCapacity> caseForRawValue(std::type_identity<ChatterboxNanoOutputCapacity>, std::string_view text);
template <> std::span<const ChatterboxNanoOutputCapacity> allCases<ChatterboxNanoOutputCapacity>();

} // namespace halvenmoor
