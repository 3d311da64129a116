/*
 * Normalises constructor values, converts chunk sizes from diarizer frames to mel frames and
 * supplies the named configurations. The presets pass through one helper and then the public
 * constructor, so they meet the same limits as custom values. Each is built on first use as a
 * function-local static, which C++ initialises once even when threads race, and is handed out by
 * const reference.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"

#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"

#include <algorithm>
#include <string>

namespace halvenmoor {
namespace {

// Fixes what the presets share, such as one frame of left context and a 188-frame speaker cache;
// only the variant and four sizes differ.
SortformerConfig preset(SortformerConfig::Variant variant, std::int64_t chunkLen, std::int64_t chunkRightContext,
                        std::int64_t fifoLen, std::int64_t spkcacheUpdatePeriod) {
    return SortformerConfig(variant, SortformerConfig::ModelPrecision::fp16, chunkLen, 1, chunkRightContext, fifoLen,
                            188, spkcacheUpdatePeriod, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
}

} // namespace

// With 3 silence frames per speaker the cache floor is (3 + 1) × 4 = 16, so the presets keep their
// 188.
SortformerConfig::SortformerConfig(std::optional<Variant> modelVariant, ModelPrecision precision, std::int64_t chunkLen,
                                   std::int64_t chunkLeftContext, std::int64_t chunkRightContext, std::int64_t fifoLen,
                                   std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
                                   std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold,
                                   float scoresBoostLatest, float strongBoostRate, float weakBoostRate,
                                   float minPosScoresRate, bool debugMode)
    : precision(precision), chunkLen(std::max<std::int64_t>(chunkLen, 1)), chunkLeftContext(chunkLeftContext),
      chunkRightContext(chunkRightContext), fifoLen(fifoLen),
      spkcacheLen(std::max(spkcacheLen, (spkcacheSilFramesPerSpk + 1) * numSpeakers)), spkcacheUpdatePeriod(0),
      spkcacheSilFramesPerSpk(spkcacheSilFramesPerSpk), debugMode(debugMode), silenceThreshold(silenceThreshold),
      predScoreThreshold(predScoreThreshold), scoresBoostLatest(scoresBoostLatest), strongBoostRate(strongBoostRate),
      weakBoostRate(weakBoostRate), minPosScoresRate(minPosScoresRate), modelVariant_(modelVariant) {
    // max is applied last, so the chunk length wins if the limits collide, as with a negative
    // fifoLen. this->chunkLen is the value already raised to 1, not the parameter. For chunkLen 6
    // and fifoLen 40, a requested 31 stays 31 and a requested 100 becomes 46.
    this->spkcacheUpdatePeriod = std::max(this->chunkLen, std::min(fifoLen + this->chunkLen, spkcacheUpdatePeriod));
    // Above 1 the cache-selection scores have no valid probability range.
    if (!(predScoreThreshold <= 1.0f))
        throw SortformerError::configurationError("predScoreThreshold must not exceed 1, got " +
                                                  std::to_string(predScoreThreshold));
}

float SortformerConfig::frameDurationSeconds() const {
    // 8 × 160 / 16000 = 0.08; dividing as integers would give 0.
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

std::int64_t SortformerConfig::chunkMelFrames() const {
    // For 6 + 1 + 7 diarizer frames this is 14 × 8 = 112.
    return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor;
}

std::int64_t SortformerConfig::coreFrames() const { return chunkLen * subsamplingFactor; }

bool SortformerConfig::isCompatible(const SortformerConfig& other) const {
    // Only the sum of core and contexts counts, so 6 + 1 + 7 matches 5 + 2 + 7; tuning values and
    // variant are ignored.
    return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen && spkcacheLen == other.spkcacheLen;
}

const SortformerConfig& SortformerConfig::defaultPreset() {
    static const SortformerConfig value = preset(Variant::fastV2_1, 6, 7, 40, 31);
    return value;
}
const SortformerConfig& SortformerConfig::fastV2() {
    static const SortformerConfig value = preset(Variant::fastV2, 6, 7, 40, 31);
    return value;
}
const SortformerConfig& SortformerConfig::fastV2_1() {
    static const SortformerConfig value = preset(Variant::fastV2_1, 6, 7, 40, 31);
    return value;
}
const SortformerConfig& SortformerConfig::balancedV2() {
    static const SortformerConfig value = preset(Variant::balancedV2, 6, 7, 188, 144);
    return value;
}
const SortformerConfig& SortformerConfig::balancedV2_1() {
    static const SortformerConfig value = preset(Variant::balancedV2_1, 6, 7, 188, 144);
    return value;
}
const SortformerConfig& SortformerConfig::highContextV2() {
    static const SortformerConfig value = preset(Variant::highContextV2, 340, 40, 40, 340);
    return value;
}
const SortformerConfig& SortformerConfig::highContextV2_1() {
    static const SortformerConfig value = preset(Variant::highContextV2_1, 340, 40, 40, 340);
    return value;
}
const SortformerConfig& SortformerConfig::efficientV2_1() {
    static const SortformerConfig value = preset(Variant::efficientV2_1, 25, 7, 40, 31);
    return value;
}

} // namespace halvenmoor
