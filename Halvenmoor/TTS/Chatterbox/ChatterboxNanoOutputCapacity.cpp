/*
 * Maps the two output capacities to their names and bucket sizes, and works out how many speech
 * tokens fit beside a voice prompt.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"

#include <algorithm>
#include <array>

namespace halvenmoor {
namespace {
// Backs both the lookup by name and `allCases`; static storage keeps the returned span valid.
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

std::int64_t flowTokenBucket(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::standard ? 500 : 1000;
}

// Twice `flowTokenBucket` for either capacity, so the two functions have to change together.
std::int64_t melFrameBucket(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::standard ? 1000 : 2000;
}

// For the standard capacity and 150 prompt tokens this gives 500 - 150 - 3 = 347; with 498 the
// difference is -1 and the result 0.
std::int64_t generationBudget(ChatterboxNanoOutputCapacity capacity, std::int64_t promptTokens) {
    return std::max<std::int64_t>(flowTokenBucket(capacity) - promptTokens - 3, 0);
}

} // namespace halvenmoor
