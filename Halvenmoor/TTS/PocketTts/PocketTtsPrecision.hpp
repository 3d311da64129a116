#pragma once
// PocketTTS model choices: the weight variant and where the flow model runs. Both select which
// model files the engine needs.

#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

/// The weight variant of the models (no raw value).
enum class PocketTtsPrecision { fp16, int8 };

/// Which model set is loaded: stateless stage models on the default units or placed for the
/// Neural Engine, or the stateful model pair.
enum class PocketTtsModelPlacement { gpu, ane, aneState };

std::string_view rawValue(PocketTtsModelPlacement placement);
std::optional<PocketTtsModelPlacement> caseForRawValue(std::type_identity<PocketTtsModelPlacement>, std::string_view text);
template <> std::span<const PocketTtsModelPlacement> allCases<PocketTtsModelPlacement>();

} // namespace halvenmoor
