#pragma once
// Greedy transducer decoding of the end-of-utterance streaming model's encoder output, one
// encoder frame at a time, stopping as soon as the model emits its end-of-utterance token. The
// prediction network's state and the last emitted token carry over from call to call, so chunk
// after chunk of one stream decodes as one utterance. A step runs the decoder and the joint model
// (two calls), or one fused decoder-and-joint model when one is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class RnntDecoderError : public std::runtime_error {
public:
    enum class Kind { missingOutput };
    /// "RNNT decoder missing expected output: " + name.
    static RnntDecoderError missingOutput(const std::string& name);
    Kind kind() const { return Kind::missingOutput; }
    const std::string& outputName() const { return name_; }

private:
    RnntDecoderError(const std::string& name);
    std::string name_;
};

class RnntDecoder {
public:
    struct DecodeResult {
        /// Emitted tokens in order; never the blank or the end-of-utterance token.
        std::vector<int> tokenIds;
        /// For each token, the index of the encoder frame (within the given output) it came at.
        std::vector<int> tokenFrames;
        bool eouDetected = false;
        bool operator==(const DecodeResult&) const = default;
    };

    static constexpr std::int32_t blankId = 1026;
    static constexpr std::int32_t eouId = 1024;
    static constexpr int maxSymbolsPerStep = 2;
    static constexpr std::int64_t hiddenSize = 640;
    static constexpr std::int64_t layers = 1;

    /// Zero state, last token blank. With a fused model every step uses it alone.
    RnntDecoder(std::shared_ptr<platform::MLModel> decoderModel, std::shared_ptr<platform::MLModel> jointModel,
                std::shared_ptr<platform::MLModel> fusedModel = nullptr);

    void resetState();

    /// Decodes frames `skipFrames` ..< min(T, validOutLen) of `encoderOutput` ([1, D, T] float32).
    /// Model errors pass unchanged; a missing output throws RnntDecoderError. Tokens emitted
    /// before an error keep their state update, but the call's tokens are lost.
    DecodeResult decodeWithEOU(const std::shared_ptr<platform::MLMultiArray>& encoderOutput, std::int64_t timeOffset,
                               std::int64_t skipFrames, std::optional<std::int64_t> validOutLen = std::nullopt);

    const std::shared_ptr<platform::MLModel>& decoderModel() const { return decoderModel_; }
    const std::shared_ptr<platform::MLModel>& jointModel() const { return jointModel_; }
    const std::shared_ptr<platform::MLModel>& fusedModel() const { return fusedModel_; }
    std::int32_t lastToken() const { return lastToken_; }
    const std::shared_ptr<platform::MLMultiArray>& hState() const { return hState_; }
    const std::shared_ptr<platform::MLMultiArray>& cState() const { return cState_; }

private:
    struct Step {
        std::int32_t token;
        std::shared_ptr<platform::MLMultiArray> h;
        std::shared_ptr<platform::MLMultiArray> c;
    };
    Step referenceStep(const std::shared_ptr<platform::MLMultiArray>& encoderStep) const;
    Step fusedStep(const std::shared_ptr<platform::MLMultiArray>& encoderStep) const;

    std::shared_ptr<platform::MLModel> decoderModel_;
    std::shared_ptr<platform::MLModel> jointModel_;
    std::shared_ptr<platform::MLModel> fusedModel_;
    std::shared_ptr<platform::MLMultiArray> hState_;
    std::shared_ptr<platform::MLMultiArray> cState_;
    std::int32_t lastToken_ = blankId;
};

} // namespace halvenmoor
