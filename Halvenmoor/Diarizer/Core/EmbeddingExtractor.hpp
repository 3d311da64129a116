#pragma once
// Turns audio plus per-frame speaker masks into speaker embeddings: one 256-value vector per
// mask from the speaker-embedding model ("waveform" [3, 160000], "mask" [3, frames] →
// "embedding", row 0 of each used).

#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"

#include <memory>
#include <span>
#include <vector>

namespace halvenmoor {

class EmbeddingExtractor {
public:
    static constexpr std::size_t windowSamples = 160000;
    static constexpr std::size_t embeddingSize = 256;

    explicit EmbeddingExtractor(std::shared_ptr<platform::MLModel> embeddingModel);

    /// One embedding per mask, in mask order. Audio shorter than the model window is repeated
    /// to fill it, and the mask frames the real audio covers are repeated alike. A mask whose
    /// weights sum below `minActivityThreshold` gives 256 zeros without a model run, as does a
    /// model output without "embedding". The model's error passes through; buffers that cannot
    /// be had throw DiarizerError (memoryAllocationFailed).
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>>& masks,
                                                  float minActivityThreshold) const;

    std::shared_ptr<platform::MLModel> wespeakerModel;
    AppLogger logger{"EmbeddingExtractor"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
};

} // namespace halvenmoor
