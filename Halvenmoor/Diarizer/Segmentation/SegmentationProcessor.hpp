#pragma once
// Runs the speaker-segmentation model over one chunk of audio and decodes its per-frame
// powerset classes into the activity of three local speakers.
//
// Classes: 0 nobody, 1 speaker 0, 2 speaker 1, 3 speaker 2, 4 speakers 0 and 1, 5 speakers 0
// and 2, 6 speakers 1 and 2. A frame's class is the first of its highest scores.

#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace halvenmoor {

/// Per-frame activities of one chunk: result[0][frame][speaker] is 1 or 0.
using SpeakerActivities = std::vector<std::vector<std::vector<float>>>;

struct SegmentationResult {
    SpeakerActivities segments;
    platform::MLDictionaryFeatureProvider featureProvider;
};

class SegmentationProcessor {
public:
    static constexpr int powersetClassCount = 7;
    static constexpr int speakerCount = 3;

    SegmentationProcessor();

    /// The local speakers a powerset class stands for (all false outside 0 … 6).
    static std::array<bool, speakerCount> speakersOfClass(int powersetClass);

    /// Feeds the first min(slice length, chunkSize) samples, then zeros up to chunkSize, as
    /// "audio" [1, 1, chunkSize], and decodes "segments" [1, frames, 7]. The model's error passes
    /// through; a missing, mis-shaped or non-array "segments" output throws DiarizerError
    /// (processingFailed); an input buffer that cannot be had throws memoryAllocationFailed.
    SegmentationResult getSegments(std::span<const float> audioChunk, const platform::MLModel& segmentationModel,
                                   std::size_t chunkSize) const;

    AppLogger logger{"Segmentation"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
};

} // namespace halvenmoor
