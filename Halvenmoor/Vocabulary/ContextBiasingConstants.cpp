/*
 * Supplies tuning values at call time. Five functions ask the given environment reader for a
 * switch and use a fixed default when it yields no value; the last picks rescorer settings from
 * the vocabulary's size alone.
 */
#include "Halvenmoor/Vocabulary/ContextBiasingConstants.hpp"

namespace halvenmoor::ContextBiasingConstants {

std::int64_t defaultShortTermCbwTaperPivot(const EnvironmentReader& environment) {
    return environment.int64(cbwTaperPivotVariable).value_or(1);
}

float defaultShortTermCbwTaperExponent(const EnvironmentReader& environment) {
    return environment.float32(cbwTaperExponentVariable).value_or(2.0f);
}

float defaultSpotterRescueMinSimilarity(const EnvironmentReader& environment) {
    return environment.float32(spotterMinSimilarityVariable).value_or(0.0f);
}

float defaultSpotterRescueMultiWordMinSimilarity(const EnvironmentReader& environment) {
    return environment.float32(spotterMinSimilarityMultiVariable).value_or(0.0f);
}

bool defaultSpotterRescueEnabled(const EnvironmentReader& environment) {
    return environment.boolean(spotterRescueVariable).value_or(true);
}

// Both limits are inclusive: 10 terms still get 0.50, 11 to 100 get 0.55 and 101 gets 0.60.
VocabSizeConfig rescorerConfig(std::int64_t vocabSize) {
    if (vocabSize <= largeVocabThreshold) return {0.50f, 4.5f};
    if (vocabSize <= extraLargeVocabThreshold) return {0.55f, 4.5f};
    return {0.60f, 4.5f};
}

} // namespace halvenmoor::ContextBiasingConstants
