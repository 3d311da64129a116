#pragma once
// The records that travel between the stages of the offline diarization pipeline: one decoded
// segmentation window, the whole recording's segmentation, timed speaker embeddings and the
// hand-over from the preparation half to the clustering half.

#include "Halvenmoor/Audio/AudioSampleSource.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace halvenmoor {

/// One analysis window of the segmentation, in recording order.
struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    /// Start of the window: its first sample / sample rate.
    double chunkOffsetSeconds = 0;
    /// Seconds per segmentation frame (window duration / frames).
    double frameDuration = 0;
    /// frames × powerset classes: normalised log-probabilities.
    std::vector<std::vector<float>> logProbs;
    /// frames × local speakers: 1 where the frame's winning class holds the speaker, else 0.
    std::vector<std::vector<float>> speakerWeights;

    bool operator==(const SegmentationChunk&) const = default;
};

/// The segmentation of a whole recording.
struct SegmentationOutput {
    /// windows × frames × classes.
    std::vector<std::vector<std::vector<float>>> logProbs;
    /// windows × frames × local speakers.
    std::vector<std::vector<std::vector<float>>> speakerWeights;
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    /// Start time of each window.
    std::vector<double> chunkOffsets;
    double frameDuration = 0;

    bool operator==(const SegmentationOutput&) const = default;
};

/// One embedding of one local speaker in one window.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    /// First frame whose mask weight is above 0.001 (0 when none).
    std::int64_t startFrame = 0;
    /// Last such frame (startFrame when none).
    std::int64_t endFrame = 0;
    /// The mask the embedding was made with, one weight per segmentation frame.
    std::vector<float> frameWeights;
    /// Window start + frameDuration × startFrame.
    double startTime = 0;
    /// Window start + frameDuration × (endFrame + 1).
    double endTime = 0;
    std::vector<float> embedding256;
    /// The PLDA projection of the embedding.
    std::vector<double> rho128;

    bool operator==(const TimedEmbedding&) const = default;
};

/// What the clustering half needs of a prepared recording.
struct PreparedDiarization {
    /// Kept so that clustering can re-embed spans of the recording.
    std::shared_ptr<const AudioSampleSource> audioSource;
    SegmentationOutput segmentation;
    /// In the order the embedding worker produced them.
    std::vector<TimedEmbedding> timedEmbeddings;
    /// Decoding time of the input file; 0 for samples handed over in memory.
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    /// Wall time of the whole preparation, model loading excluded.
    double prepareWallSeconds = 0;

    std::int64_t embeddingCount() const { return static_cast<std::int64_t>(timedEmbeddings.size()); }
    std::int64_t segmentationChunkCount() const { return segmentation.numChunks; }
};

} // namespace halvenmoor
