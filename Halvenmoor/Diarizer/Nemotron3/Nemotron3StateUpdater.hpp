#pragma once
// After every chunk, decides which pre-encoded frames the Nemotron 3 model sees again: the
// chunk's new frames join the FIFO, frames overflowing the FIFO move to the speaker cache, and
// an overflowing speaker cache is compressed to its capacity by speaker-probability scores,
// keeping each speaker's most telling frames and one learned silence row per speaker. Also cuts
// the chunk's own 10 ms probabilities out of the model output.

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace halvenmoor {

class Nemotron3StateUpdater {
public:
    /// `silenceEmbedding` must hold at least preEncoderDims values (Nemotron3Error invalidState).
    Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding);

    /// Updates `state` with one chunk's model output and returns the chunk's result.
    /// `chunkEmbeddings` holds one row of preEncoderDims values per encoder frame of the chunk
    /// (left context first), `chunkEncLength` the chunk's valid encoder frames, `predictions` and
    /// `highResPredictions` the model's probabilities per packed row and per 10 ms row, `lc` and
    /// `rc` the context frames actually present. Arrays shorter than the configuration and the
    /// state's lengths imply throw Nemotron3Error (invalidState) and leave the state unchanged.
    Nemotron3ChunkResult update(Nemotron3StreamingState& state, std::span<const float> chunkEmbeddings,
                                std::int64_t chunkEncLength, std::span<const float> predictions,
                                std::span<const float> highResPredictions, std::int64_t lc, std::int64_t rc) const;

    /// The new 10 ms frames a chunk yields: upsampleFactor × its new encoder frames.
    std::int64_t newFrameCount(std::int64_t chunkEncLength, std::int64_t lc, std::int64_t rc) const;

    /// Compresses `rows` cache rows (embeddings rows × preEncoderDims, predictions rows ×
    /// numSpeakers) to spkcacheLen rows, written into the two outputs (full capacity sizes).
    void compress(std::span<const float> embeddings, std::span<const float> predictions, std::int64_t rows,
                  std::span<float> outEmbeddings, std::span<float> outPredictions) const;

    const Nemotron3Config& config() const { return config_; }

private:
    Nemotron3Config config_;
    std::vector<float> silenceEmbedding_;
};

} // namespace halvenmoor
