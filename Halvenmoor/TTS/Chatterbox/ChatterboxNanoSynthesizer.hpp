#pragma once
// One Chatterbox Nano synthesis: byte-level BPE text tokens, the 12-layer T3 prefill and decode
// without guidance or alignment analysis, top-k/top-p sampling within the capacity's budget,
// three trailing silence tokens, then the flow and vocoder stages with the capacity's buckets.

#include <cstdint>
#include <string_view>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxModels.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSynthesizer.hpp"

namespace halvenmoor {

class ChatterboxNanoSynthesizer {
public:
    explicit ChatterboxNanoSynthesizer(ChatterboxNanoModels models);

    /// Throws ChatterboxError (textTooLong, generationTooLong, processingFailed); model and
    /// array errors pass through.
    ChatterboxSynthesisResult synthesize(std::string_view text, float temperature = ChatterboxNanoConstants::temperature,
                                         std::int64_t topK = ChatterboxNanoConstants::topK,
                                         float topP = ChatterboxNanoConstants::topP,
                                         float repetitionPenalty = ChatterboxNanoConstants::repetitionPenalty,
                                         std::uint64_t seed = 0) const;

    const ChatterboxNanoModels& models() const { return models_; }

private:
    ChatterboxNanoModels models_;
};

} // namespace halvenmoor
