#pragma once
// Advances the streaming Sortformer state with one chunk's model output: the core frames'
// probabilities are confirmed and their embeddings join the FIFO, the FIFO's overflow moves to
// the speaker cache (silent frames refining the mean silence embedding), and an overflowing cache
// is compressed back to its capacity, speaker slot by speaker slot.

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerStreaming.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace halvenmoor {

class SortformerStateUpdater {
public:
    explicit SortformerStateUpdater(SortformerConfig config);

    /// `chunk`: the chunk's embeddings (left context, core, right context); `preds`: the model's
    /// probabilities for the cached frames, the FIFO frames and the chunk's frames. Throws
    /// SortformerError: insufficientPredsLength and insufficientChunkLength with the needed and
    /// the actual count, invalidState for a state without a silence profile.
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, std::span<const float> chunk,
                                          std::span<const float> preds, std::int64_t leftContext,
                                          std::int64_t rightContext) const;

    /// 1 / (1 + e^-x) of every value.
    static std::vector<float> applySigmoid(std::span<const float> values);

    const SortformerConfig& config() const { return config_; }

private:
    void updateSilenceProfile(SortformerStreamingState& state, std::span<const float> embeddings,
                              std::span<const float> probabilities, std::int64_t frames) const;
    void compressSpeakerCache(SortformerStreamingState& state) const;

    AppLogger logger_;
    SortformerConfig config_;
};

} // namespace halvenmoor
