#pragma once
// Output capacity of the Chatterbox Nano engine: the standard or the extended flow and vocoder
// buckets, which are separate model files.

#include <cstdint>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

enum class ChatterboxNanoOutputCapacity { standard, extended };

std::string_view rawValue(ChatterboxNanoOutputCapacity capacity);
std::optional<ChatterboxNanoOutputCapacity> caseForRawValue(std::type_identity<ChatterboxNanoOutputCapacity>, std::string_view text);
template <> std::span<const ChatterboxNanoOutputCapacity> allCases<ChatterboxNanoOutputCapacity>();

/// Speech tokens (prompt and generated) the capacity's flow model takes: 500 or 1000.
std::int64_t flowTokenBucket(ChatterboxNanoOutputCapacity capacity);
/// Mel frames of the capacity's flow and vocoder models: 1000 or 2000.
std::int64_t melFrameBucket(ChatterboxNanoOutputCapacity capacity);
/// Speech tokens the engine may generate for a voice of `promptTokens` prompt tokens: the flow
/// bucket less the prompt and the three trailing silence tokens, never below 0.
std::int64_t generationBudget(ChatterboxNanoOutputCapacity capacity, std::int64_t promptTokens);

} // namespace halvenmoor
