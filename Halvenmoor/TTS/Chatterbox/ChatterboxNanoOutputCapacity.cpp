#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"

#include <array>

namespace halvenmoor {
namespace {
constexpr std::array<ChatterboxNanoOutputCapacity, 2> capacities{ChatterboxNanoOutputCapacity::standard,
                                                                 ChatterboxNanoOutputCapacity::extended};
} // namespace

std::string_view rawValue(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::standard ? "standard" : "extended";
}

std::optional<ChatterboxNanoOutputCapacity> caseForRawValue(std::type_identity<ChatterboxNanoOutputCapacity>, std::string_view text) {
    return caseWithRawValue(capacities, text);
}

template <> std::span<const ChatterboxNanoOutputCapacity> allCases<ChatterboxNanoOutputCapacity>() {
    return capacities;
}

} // namespace halvenmoor
