#pragma once
// The values the streaming Sortformer diarizer carries and exchanges: the speaker cache, FIFO
// and silence profile kept from chunk to chunk, the result of one state update, and the chunker
// that cuts the log-mel features of a whole recording into model chunks with their contexts.

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

/// Unlike fixed-capacity buffers, `spkcache` and `fifo` hold exactly their valid frames
/// (frame-major, preEncoderDims values each).
struct SortformerStreamingState {
    /// Empty, with room reserved for the largest sizes an update reaches.
    explicit SortformerStreamingState(const SortformerConfig& config);

    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    /// None until the speaker cache first overflows its capacity.
    std::optional<std::vector<float>> spkcachePreds;
    std::vector<float> fifo;
    std::int64_t fifoLength = 0;
    std::optional<std::vector<float>> fifoPreds;
    /// Running mean of every silence frame moved to the cache.
    std::vector<float> meanSilenceEmbedding;
    std::int64_t silenceFrameCount = 0;

    /// Releases everything: empty arrays (the mean too), lengths 0, no probabilities.
    void cleanup();

    bool operator==(const SortformerStreamingState&) const = default;
};

/// The probabilities of one chunk: its core frames are final, its right-context frames are
/// tentative (the next chunk replaces them). Frame-major, numSpeakers values per frame.
struct StreamingUpdateResult {
    StreamingUpdateResult(std::vector<float> confirmed, std::vector<float> tentative, std::int64_t numSpeakers);

    std::vector<float> confirmed;
    std::vector<float> tentative;
    std::int64_t numSpeakers;

    std::int64_t confirmedFrameCount() const;
    std::int64_t tentativeFrameCount() const;

    bool operator==(const StreamingUpdateResult&) const = default;
};

/// Cuts a whole recording's log-mel features into chunks that each have a full core and a full
/// right context; the first chunk has no left context.
class SortformerFeatureLoader {
public:
    struct Chunk {
        std::vector<float> chunkFeatures;
        std::int64_t chunkLength = 0;
        std::int64_t leftOffset = 0;
        std::int64_t rightOffset = 0;

        bool operator==(const Chunk&) const = default;
    };

    /// Computes the features of `audio` (16 kHz mono) at once.
    SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio);

    std::optional<Chunk> next();

    std::int64_t numChunks() const { return numChunks_; }
    std::int64_t lc() const { return lc_; }
    std::int64_t rc() const { return rc_; }
    std::int64_t chunkLen() const { return chunkLen_; }
    std::int64_t melFeatures() const { return melFeatures_; }
    const std::vector<float>& featSeq() const { return featSeq_; }
    std::int64_t featLength() const { return featLength_; }
    std::int64_t featSeqLength() const { return featSeqLength_; }
    std::int64_t startFeat = 0;
    std::int64_t endFeat = 0;

private:
    std::int64_t numChunks_ = 0;
    std::int64_t lc_;
    std::int64_t rc_;
    std::int64_t chunkLen_;
    std::int64_t melFeatures_;
    std::vector<float> featSeq_;
    std::int64_t featLength_ = 0;
    std::int64_t featSeqLength_ = 0;
};

} // namespace halvenmoor
