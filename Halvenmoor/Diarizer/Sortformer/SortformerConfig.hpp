#pragma once
// The chunk geometry, cache and FIFO capacities and cache-compression tuning of the streaming
// Sortformer diarizer, with the named presets that pair a geometry with one model bundle of the
// Sortformer repository. Frame counts are diarizer frames of 80 ms (8 mel frames of 10 ms).

#include <cstdint>
#include <optional>

#include "Halvenmoor/ModelHub/ModelNames.hpp"

namespace halvenmoor {

struct SortformerConfig {
    using Variant = ModelNames::Sortformer::Variant;
    using ModelPrecision = ModelNames::Sortformer::ModelPrecision;

    /// Stores the values after normalisation: `chunkLen` at least 1; `spkcacheLen` at least
    /// (`spkcacheSilFramesPerSpk` + 1) × 4; `spkcacheUpdatePeriod` between `chunkLen` and
    /// `fifoLen` + `chunkLen`. A `predScoreThreshold` above 1 (or not a number) throws
    /// SortformerError (configurationError).
    SortformerConfig(std::optional<Variant> modelVariant, ModelPrecision precision, std::int64_t chunkLen,
                     std::int64_t chunkLeftContext, std::int64_t chunkRightContext, std::int64_t fifoLen,
                     std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
                     std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold, float scoresBoostLatest,
                     float strongBoostRate, float weakBoostRate, float minPosScoresRate, bool debugMode);

    /// The model bundle this geometry belongs to; nothing for a custom geometry.
    const std::optional<Variant>& modelVariant() const { return modelVariant_; }

    ModelPrecision precision;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t subsamplingFactor = 8;
    std::int64_t chunkLen;
    std::int64_t chunkLeftContext;
    std::int64_t chunkRightContext;
    std::int64_t fifoLen;
    std::int64_t spkcacheLen;
    std::int64_t spkcacheUpdatePeriod;
    std::int64_t spkcacheSilFramesPerSpk;
    bool debugMode;
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    float silenceThreshold;
    float predScoreThreshold;
    float scoresBoostLatest;
    float strongBoostRate;
    float weakBoostRate;
    float minPosScoresRate;
    static constexpr std::int64_t maxIndex = 99999;

    /// Seconds of one diarizer frame, in single precision.
    float frameDurationSeconds() const;
    /// Mel frames of one full model chunk: core and both contexts.
    std::int64_t chunkMelFrames() const;
    /// Mel frames of a chunk's core.
    std::int64_t coreFrames() const;

    /// Same chunk size in mel frames, FIFO length and speaker-cache length.
    bool isCompatible(const SortformerConfig& other) const;

    /// The presets; `defaultPreset` holds the values of `fastV2_1`.
    static const SortformerConfig& defaultPreset();
    static const SortformerConfig& fastV2();
    static const SortformerConfig& fastV2_1();
    static const SortformerConfig& balancedV2();
    static const SortformerConfig& balancedV2_1();
    static const SortformerConfig& highContextV2();
    static const SortformerConfig& highContextV2_1();
    static const SortformerConfig& efficientV2_1();

    bool operator==(const SortformerConfig&) const = default;

private:
    std::optional<Variant> modelVariant_;
};

} // namespace halvenmoor
