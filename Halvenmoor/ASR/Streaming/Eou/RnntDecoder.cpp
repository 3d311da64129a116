/*
 * Decodes one chunk of encoder output greedily, frame by frame, and stops at the end-of-utterance
 * token. decodeWithEOU feeds each frame with the last emitted token and the recurrent state to
 * either one fused model or a decoder and joint pair; both step methods return the same Step and
 * change no member. Only an emitted token updates lastToken_, hState_ and cState_, and these carry
 * over from one call to the next until resetState.
 */
#include "Halvenmoor/ASR/Streaming/Eou/RnntDecoder.hpp"

#include "Halvenmoor/ASR/Streaming/StreamingModelInputs.hpp"
#include "Halvenmoor/ML/EncoderFrameView.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>

namespace halvenmoor {

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

RnntDecoderError::RnntDecoderError(const std::string& name)
    : std::runtime_error("RNNT decoder missing expected output: " + name), name_(name) {}

RnntDecoderError RnntDecoderError::missingOutput(const std::string& name) { return RnntDecoderError(name); }

namespace {

std::shared_ptr<MLMultiArray> eouZeroState() {
    return std::make_shared<MLMultiArray>(std::vector<std::int64_t>{RnntDecoder::layers, 1, RnntDecoder::hiddenSize},
                                          MLMultiArrayDataType::float32);
}

std::shared_ptr<MLMultiArray> eouRequiredOutput(const MLDictionaryFeatureProvider& output, const std::string& name) {
    auto array = output.multiArray(name);
    if (!array) throw RnntDecoderError::missingOutput(name);
    return array;
}

} // namespace

RnntDecoder::RnntDecoder(std::shared_ptr<platform::MLModel> decoderModel, std::shared_ptr<platform::MLModel> jointModel,
                         std::shared_ptr<platform::MLModel> fusedModel)
    : decoderModel_(std::move(decoderModel)), jointModel_(std::move(jointModel)), fusedModel_(std::move(fusedModel)),
      hState_(eouZeroState()), cState_(eouZeroState()) {}

// New arrays replace the old ones, and the last token goes back to blank together with them, since
// the three describe the same point in the token sequence.
void RnntDecoder::resetState() {
    hState_ = eouZeroState();
    cState_ = eouZeroState();
    lastToken_ = blankId;
}

RnntDecoder::Step RnntDecoder::referenceStep(const std::shared_ptr<MLMultiArray>& encoderStep) const {
    MLDictionaryFeatureProvider decoderInput;
    decoderInput.set("targets", MLFeatureValue(streaming_inputs::int32Array({1, 1}, lastToken_)));
    decoderInput.set("target_length", MLFeatureValue(streaming_inputs::int32Array({1}, 1)));
    decoderInput.set("h_in", MLFeatureValue(hState_));
    decoderInput.set("c_in", MLFeatureValue(cState_));
    const auto decoderOutput = decoderModel_->prediction(decoderInput);
    auto decoderStep = eouRequiredOutput(decoderOutput, "decoder");
    const auto& shape = decoderStep->shape();
    // Where the decoder returns several steps, only the last goes to the joint model: a third
    // dimension of 3 uses index 2, and one of 1 is passed on whole.
    if (shape.size() == 3 && shape[2] >= 2) decoderStep = streaming_inputs::frameColumn(*decoderStep, shape[2] - 1);

    MLDictionaryFeatureProvider jointInput;
    jointInput.set("encoder_step", MLFeatureValue(encoderStep));
    jointInput.set("decoder_step", MLFeatureValue(decoderStep));
    const auto jointOutput = jointModel_->prediction(jointInput);
    const auto token = eouRequiredOutput(jointOutput, "token_id")->value<std::int32_t>(0);
    return {token, eouRequiredOutput(decoderOutput, "h_out"), eouRequiredOutput(decoderOutput, "c_out")};
}

RnntDecoder::Step RnntDecoder::fusedStep(const std::shared_ptr<MLMultiArray>& encoderStep) const {
    MLDictionaryFeatureProvider input;
    input.set("targets", MLFeatureValue(streaming_inputs::int32Array({1, 1}, lastToken_)));
    input.set("h_in", MLFeatureValue(hState_));
    input.set("c_in", MLFeatureValue(cState_));
    input.set("encoder_step", MLFeatureValue(encoderStep));
    const auto output = fusedModel_->prediction(input);
    const auto token = eouRequiredOutput(output, "token_id")->value<std::int32_t>(0);
    return {token, eouRequiredOutput(output, "h_out"), eouRequiredOutput(output, "c_out")};
}

RnntDecoder::DecodeResult RnntDecoder::decodeWithEOU(const std::shared_ptr<MLMultiArray>& encoderOutput,
                                                     std::int64_t /*timeOffset*/, std::int64_t skipFrames,
                                                     std::optional<std::int64_t> validOutLen) {
    streaming_inputs::requireEncoderOutput(*encoderOutput);
    const std::int64_t frames = encoderOutput->shape()[2];
    // With 10 frames, a valid length of 7 and 2 frames skipped, frames 2 to 6 are decoded; a valid
    // length of 20 is cut to 10. A zero or negative length gives an empty result and leaves the
    // state alone.
    const std::int64_t end = validOutLen ? std::min(frames, *validOutLen) : frames;
    DecodeResult result;
    skipFrames = std::max<std::int64_t>(skipFrames, 0);
    if (skipFrames >= end) return result;

    for (std::int64_t t = skipFrames; t < end; ++t) {
        const auto encoderStep = streaming_inputs::frameColumn(*encoderOutput, t);
        // One frame may emit several tokens; the limit ends the frame for a model that keeps
        // returning tokens without a blank.
        for (int symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
            Step step = fusedModel_ ? fusedStep(encoderStep) : referenceStep(encoderStep);
            // The end token is not added to the result, and the state stays as the last emitted
            // token left it. Remaining frames are not decoded.
            if (step.token == eouId) {
                result.eouDetected = true;
                return result;
            }
            // A blank drops the step's new state, so the next frame starts from the same token and
            // state.
            if (step.token == blankId) break;
            result.tokenIds.push_back(step.token);
            result.tokenFrames.push_back(static_cast<int>(t));
            // Stored only after the whole step has succeeded, so if a missing output throws, the
            // token and state still belong together.
            lastToken_ = step.token;
            hState_ = std::move(step.h);
            cState_ = std::move(step.c);
        }
    }
    return result;
}

} // namespace halvenmoor
