/*
 * Turns encoder frames into tokens with two models: the decoder summarizes the tokens so far, and
 * the joint decision picks a token or blank for one frame. decode works on local copies of the
 * last token and recurrent state and stores them when all frames are done, so consecutive calls
 * continue one stream. reset must come between unrelated streams.
 */
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedRnntDecoder.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingModelInputs.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>

namespace halvenmoor {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// makeZeroState reads config_, so config_ has to stay declared ahead of hState_ and cState_ in the
// class: members are initialized in declaration order.
UnifiedRnntDecoder::UnifiedRnntDecoder(std::shared_ptr<platform::MLModel> decoderModel,
                                       std::shared_ptr<platform::MLModel> jointDecisionModel, UnifiedConfig config)
    : decoderModel_(std::move(decoderModel)), jointDecisionModel_(std::move(jointDecisionModel)), config_(config),
      hState_(makeZeroState()), cState_(makeZeroState()), lastToken_(static_cast<std::int32_t>(config.blankIdx)) {}

std::shared_ptr<MLMultiArray> UnifiedRnntDecoder::makeZeroState() const {
    return std::make_shared<MLMultiArray>(std::vector<std::int64_t>{config_.decoderLayers, 1, config_.decoderHidden},
                                          MLMultiArrayDataType::float32);
}

void UnifiedRnntDecoder::reset() {
    // Both arrays are made before either is stored, so a failed allocation leaves the old state
    // whole.
    auto h = makeZeroState();
    auto c = makeZeroState();
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

UnifiedRnntDecoder::DecoderOutput UnifiedRnntDecoder::runDecoder(std::int32_t token,
                                                                 const std::shared_ptr<MLMultiArray>& h,
                                                                 const std::shared_ptr<MLMultiArray>& c) const {
    const UnifiedDecoderFeatureProvider input(MLFeatureValue(h), MLFeatureValue(c),
                                              MLFeatureValue(streaming_inputs::int32Array({1, 1}, token)),
                                              MLFeatureValue(streaming_inputs::int32Array({1}, 1)));
    const auto output = decoderModel_->prediction(input);
    auto decoder = output.multiArray("decoder");
    auto hOut = output.multiArray("h_out");
    auto cOut = output.multiArray("c_out");
    if (!decoder || !hOut || !cOut) throw ASRError::processingFailed("Unified decoder failed");
    return {std::move(decoder), std::move(hOut), std::move(cOut)};
}

std::vector<UnifiedRnntDecoder::Emission> UnifiedRnntDecoder::decode(const std::shared_ptr<MLMultiArray>& encoderOutput,
                                                                     std::int64_t fromFrame, std::int64_t toFrame,
                                                                     std::int64_t frameOffset) {
    // The stored h and c are the state before lastToken_ was fed in. This first run feeds it,
    // giving g for the joint and the state after it in hNext and cNext. It happens even for an
    // empty range, which then returns no emissions and the same state.
    std::int32_t token = lastToken_;
    auto h = hState_;
    auto c = cState_;
    auto [g, hNext, cNext] = runDecoder(token, h, c);

    std::vector<Emission> emissions;
    if (fromFrame < toFrame) streaming_inputs::requireEncoderOutput(*encoderOutput);
    for (std::int64_t t = fromFrame; t < toFrame; ++t) {
        const MLFeatureValue encoderStep(streaming_inputs::frameColumn(*encoderOutput, t));
        for (std::int64_t symbol = 0; symbol < config_.maxSymbolsPerFrame; ++symbol) {
            const UnifiedJointDecisionFeatureProvider input(encoderStep, MLFeatureValue(g));
            const auto output = jointDecisionModel_->prediction(input);
            const auto tokenId = output.multiArray("token_id");
            if (!tokenId) throw ASRError::processingFailed("Unified joint decision missing token_id");
            const auto k = tokenId->value<std::int32_t>(0);
            // Blank ends the frame and leaves g alone, so the next frame is scored against the
            // same decoder output. Without a blank, the symbol limit ends the frame.
            if (k == config_.blankIdx) break;
            const auto tokenProb = output.multiArray("token_prob");
            emissions.push_back({k, t + frameOffset, tokenProb ? tokenProb->value<float>(0) : 0.0f});
            // The state that includes the previous token becomes the input for k. h and c thus
            // stay one token behind, as the next call expects.
            h = std::move(hNext);
            c = std::move(cNext);
            token = k;
            std::tie(g, hNext, cNext) = runDecoder(token, h, c);
        }
    }
    // Stored only now, so an exception in the loop leaves the members as they were.
    lastToken_ = token;
    hState_ = std::move(h);
    cState_ = std::move(c);
    return emissions;
}

} // namespace halvenmoor
