#pragma once
// The joint network's evaluation for one encoder frame, the conversion of the prediction
// network's output into the joint's input layout, and readers of optional model outputs.
//
// Decoder model: inputs "targets" [1, 1] int32, "target_length" [1] int32, "h_in" and "c_in"
// [layers, 1, 640] float32; outputs "decoder" (rank 3, batch 1, 640 values along axis 1 or 2),
// "h_out", "c_out". Joint model: inputs "encoder_step" [1, H, 1] and "decoder_step" [1, 640, 1]
// float32; outputs "token_id" (int32), "token_prob" (float32), "duration" (int32, an index into
// the duration bins), each of one element, and optionally "top_k_ids" (int32) with
// "top_k_logits" (float32).

#include "Halvenmoor/ML/EncoderFrameView.hpp"
#include "Platform/ML/MLModel.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvenmoor {

/// Hands the same two step arrays to every joint prediction; their contents change in place.
class ReusableJointInputProvider : public platform::MLFeatureProvider {
public:
    ReusableJointInputProvider(std::shared_ptr<platform::MLMultiArray> encoderStep,
                               std::shared_ptr<platform::MLMultiArray> decoderStep);

    /// {"encoder_step", "decoder_step"}.
    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

    const std::shared_ptr<platform::MLMultiArray>& encoderStep() const { return encoderStep_; }
    const std::shared_ptr<platform::MLMultiArray>& decoderStep() const { return decoderStep_; }

private:
    std::shared_ptr<platform::MLMultiArray> encoderStep_;
    std::shared_ptr<platform::MLMultiArray> decoderStep_;
    platform::MLFeatureValue encoderValue_;
    platform::MLFeatureValue decoderValue_;
};

struct TdtJointDecision {
    int tokenId = 0;
    float probability = 0;
    int durationBin = 0;
    std::optional<std::vector<int>> topKIds;
    std::optional<std::vector<float>> topKLogits;

    bool operator==(const TdtJointDecision&) const = default;
};

/// One prediction-options object whose output backings are rebound before every joint
/// prediction. It belongs to one decode at a time.
struct TdtModelInference {
    platform::MLPredictionOptions predictionOptions;

    /// Copies frame `frameIndex` into `encoderStep` (at steps of `encoderStepStride`), runs the
    /// joint on `inputProvider` with the three scalar outputs written into the given arrays, and
    /// reads the decision; the top-K outputs only when `includeTopK`. Throws ASRError
    /// (processingFailed) for missing or malformed outputs; the model's and the frame view's
    /// errors pass through.
    TdtJointDecision runJointDecision(const EncoderFrameView& encoderFrames, std::int64_t frameIndex,
                                      const platform::MLModel& jointModel, platform::MLMultiArray& encoderStep,
                                      std::int64_t encoderStepStride, const ReusableJointInputProvider& inputProvider,
                                      const std::shared_ptr<platform::MLMultiArray>& tokenIdOutput,
                                      const std::shared_ptr<platform::MLMultiArray>& tokenProbOutput,
                                      const std::shared_ptr<platform::MLMultiArray>& durationOutput,
                                      bool includeTopK);

    /// Copies the decoder output's 640 values into `destination` (float32 [1, 640, 1]), or into a
    /// new aligned array when none is given, and returns it. Throws ASRError (processingFailed)
    /// for an output or destination of another shape or type.
    static std::shared_ptr<platform::MLMultiArray> prepareDecoderStep(
        const platform::MLMultiArray& decoderOutput, std::shared_ptr<platform::MLMultiArray> destination);
};

/// Every element of the named int32 output in storage order; none when the result has no such
/// multi-array; ASRError (processingFailed) when it is of another type.
std::optional<std::vector<int>> readInt32Output(const platform::MLFeatureProvider& result, const std::string& name);
std::optional<std::vector<float>> readFloat32Output(const platform::MLFeatureProvider& result,
                                                    const std::string& name);
/// The named output as a multi-array, or ASRError (processingFailed) with `errorMessage`.
std::shared_ptr<platform::MLMultiArray> requiredMultiArrayOutput(const platform::MLFeatureProvider& result,
                                                                 const std::string& name,
                                                                 const std::string& errorMessage);

} // namespace halvenmoor
