#pragma once
// The tuning numbers of the custom-vocabulary machinery: special token ids of keyword
// alignment, spotter and rescorer thresholds, replacement weights, vocabulary-size tiers, and
// five values that environment switches override.

#include <cstdint>

#include "Halvenmoor/Shared/Environment.hpp"

namespace halvenmoor::ContextBiasingConstants {

/// Stands for "any token" in a keyword's token sequence.
inline constexpr int wildcardTokenId = -1;
inline constexpr int defaultBlankId = 1024;
inline constexpr float defaultMinSpotterScore = -15.0f;
inline constexpr float defaultMinVocabCtcScore = -12.0f;
inline constexpr float ctcTemperature = 1.0f;
inline constexpr float blankBias = 0.0f;
inline constexpr float minSimilarityFloor = 0.50f;
inline constexpr float defaultMinSimilarity = 0.52f;
inline constexpr float defaultMinCombinedConfidence = 0.54f;
inline constexpr float lengthRatioThreshold = 0.75f;
inline constexpr float shortWordSimilarity = 0.80f;
inline constexpr float stopwordSpanSimilarity = 0.85f;
inline constexpr float defaultCbw = 3.0f;
inline constexpr float defaultAlpha = 0.5f;
inline constexpr double defaultMarginSeconds = 0.1;
inline constexpr std::int64_t largeVocabThreshold = 10;
inline constexpr std::int64_t extraLargeVocabThreshold = 100;
inline constexpr std::int64_t baselineTokenCountForThreshold = 3;
inline constexpr float thresholdRelaxationPerToken = 1.0f;
inline constexpr std::int64_t defaultReferenceTokenCount = 3;
inline constexpr bool defaultUseAdaptiveThresholds = true;
inline constexpr std::int64_t shortWordMaxLength = 4;
inline constexpr bool useBkTree = false;
inline constexpr std::int64_t bkTreeMaxDistance = 3;

/// The environment switches and their defaults.
inline constexpr const char* cbwTaperPivotVariable = "HALVEN_CBW_TAPER_PIVOT";
inline constexpr const char* cbwTaperExponentVariable = "HALVEN_CBW_TAPER_EXP";
inline constexpr const char* spotterMinSimilarityVariable = "HALVEN_SPOTTER_MIN_SIM";
inline constexpr const char* spotterMinSimilarityMultiVariable = "HALVEN_SPOTTER_MIN_SIM_MULTI";
inline constexpr const char* spotterRescueVariable = "HALVEN_SPOTTER_RESCUE";

/// Each reads the environment anew (the process's unless a reader is given); no value is
/// clamped. Hot paths read them once and keep the result.
std::int64_t defaultShortTermCbwTaperPivot(const EnvironmentReader& environment = EnvironmentReader());
float defaultShortTermCbwTaperExponent(const EnvironmentReader& environment = EnvironmentReader());
float defaultSpotterRescueMinSimilarity(const EnvironmentReader& environment = EnvironmentReader());
float defaultSpotterRescueMultiWordMinSimilarity(const EnvironmentReader& environment = EnvironmentReader());
bool defaultSpotterRescueEnabled(const EnvironmentReader& environment = EnvironmentReader());

struct VocabSizeConfig {
    float minSimilarity = 0;
    /// Context-biasing weight.
    float cbw = 0;
    bool operator==(const VocabSizeConfig&) const = default;
};

/// 0.50 up to 10 terms, 0.55 up to 100, 0.60 beyond; the weight is 4.5 in every tier.
VocabSizeConfig rescorerConfig(std::int64_t vocabSize);

} // namespace halvenmoor::ContextBiasingConstants
