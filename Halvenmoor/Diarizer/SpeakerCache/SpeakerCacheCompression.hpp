#pragma once
// The speaker-cache compression of the streaming end-to-end diarizers: cuts an overflowing cache
// of pre-encoded frames back to its capacity, keeping for every speaker slot the frames whose
// probabilities identify that speaker best (newest frames and each speaker's best frames
// boosted), a fixed number of silence rows per speaker, and orders the result speaker by speaker.

#include <cstdint>
#include <span>

namespace halvenmoor {

struct SpeakerCacheCompression {
    /// Speaker slots per frame and values per frame embedding.
    std::int64_t speakers;
    std::int64_t dims;
    /// Rows of the compressed cache.
    std::int64_t capacity;
    std::int64_t silenceFramesPerSpeaker;
    /// Probability floor inside the scores.
    float predScoreThreshold;
    /// Bonus of the rows beyond the capacity (the newest).
    float scoresBoostLatest;
    /// Shares of the per-speaker budget that get the strong and the weak boost, and that a
    /// speaker's positive scores must reach before its non-positive ones drop out.
    float strongBoostRate;
    float weakBoostRate;
    float minPosScoresRate;
    /// Whether the newest rows' bonus applies only when it is positive.
    bool boostLatestOnlyWhenPositive;

    /// Sentinel of unfilled selections; larger than every real selection index.
    static constexpr std::int64_t maxIndex = 99999;

    /// Compresses `rows` rows (`embeddings` rows × dims, `predictions` rows × speakers) into
    /// `capacity` rows written to the two outputs; silence rows take the first `dims` values of
    /// `silenceEmbedding` and zero probabilities. The caller checks the sizes.
    void compress(std::span<const float> embeddings, std::span<const float> predictions, std::int64_t rows,
                  std::span<const float> silenceEmbedding, std::span<float> outEmbeddings,
                  std::span<float> outPredictions) const;
};

} // namespace halvenmoor
