#pragma once
// Greedy transducer decoding of the Parakeet Unified encoder output. For each frame the
// single-step joint decision model picks the best token given the frame and the decoder's output
// for the previous token; non-blank tokens are emitted (at most `maxSymbolsPerFrame` per frame)
// and advance the recurrent decoder. The last token and its state carry over between calls.

#include "Halvenmoor/ASR/Streaming/Unified/UnifiedConfig.hpp"

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class UnifiedRnntDecoder {
public:
    struct Emission {
        int token = 0;
        /// Global encoder frame: local frame + frame offset.
        std::int64_t frame = 0;
        float prob = 0;
        bool operator==(const Emission&) const = default;
    };

    /// Zero state, last token blank. Array creation errors pass.
    UnifiedRnntDecoder(std::shared_ptr<platform::MLModel> decoderModel,
                       std::shared_ptr<platform::MLModel> jointDecisionModel, UnifiedConfig config);

    void reset();

    /// Decodes local frames `fromFrame` ..< `toFrame` of `encoderOutput` ([1, hidden, frames]
    /// float32). On any error the emissions are dropped and the stored state stays as it was.
    std::vector<Emission> decode(const std::shared_ptr<platform::MLMultiArray>& encoderOutput, std::int64_t fromFrame,
                                 std::int64_t toFrame, std::int64_t frameOffset);

    const UnifiedConfig& config() const { return config_; }
    std::int32_t lastToken() const { return lastToken_; }
    const std::shared_ptr<platform::MLMultiArray>& hState() const { return hState_; }
    const std::shared_ptr<platform::MLMultiArray>& cState() const { return cState_; }

private:
    using DecoderOutput = std::tuple<std::shared_ptr<platform::MLMultiArray>, std::shared_ptr<platform::MLMultiArray>,
                                     std::shared_ptr<platform::MLMultiArray>>;
    std::shared_ptr<platform::MLMultiArray> makeZeroState() const;
    /// (decoder output, new h, new c).
    DecoderOutput runDecoder(std::int32_t token, const std::shared_ptr<platform::MLMultiArray>& h,
                             const std::shared_ptr<platform::MLMultiArray>& c) const;

    std::shared_ptr<platform::MLModel> decoderModel_;
    std::shared_ptr<platform::MLModel> jointDecisionModel_;
    UnifiedConfig config_;
    std::shared_ptr<platform::MLMultiArray> hState_;
    std::shared_ptr<platform::MLMultiArray> cState_;
    std::int32_t lastToken_;
};

} // namespace halvenmoor
