/*
 * Runs the joint network for one encoder frame and turns its outputs into a plain decision, and
 * reshapes the prediction network's output into the joint's decoder input. Both inputs live in
 * arrays that the input provider wraps once, so a caller refreshes their contents in place:
 * prepareDecoderStep fills the decoder side when given that array as destination, and
 * runJointDecision fills the encoder side just before predicting. Shape, type and missing-output
 * problems surface as ASRError before a decision or a prepared step is returned.
 */
#include "Halvenmoor/ASR/TDT/TdtModelInference.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <limits>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

// Absence and a wrong type are kept apart: a missing output gives none, so optional outputs can be
// probed, while an unexpected element type throws before the storage is read as T.
template <typename T>
std::optional<std::vector<T>> readOutput(const platform::MLFeatureProvider& result, const std::string& name,
                                         MLMultiArrayDataType expected, const char* typeName) {
    const auto array = multiArrayFeature(result, name);
    if (!array) {
        return std::nullopt;
    }
    if (array->dataType() != expected) {
        throw ASRError::processingFailed(std::string("Expected ") + typeName + " for " + name + ", got " +
                                         std::to_string(platform::rawValue(array->dataType())));
    }
    std::vector<T> values(array->count());
    const T* storage = array->data<T>();
    // Each index goes through storageOffset because the array's elements need not be adjacent in
    // memory. The returned vector is dense.
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = storage[array->storageOffset(i)];
    }
    return values;
}

bool declaresOutput(const platform::MLModel& model, std::string_view name) {
    const auto& outputs = model.modelDescription().outputs;
    return std::any_of(outputs.begin(), outputs.end(),
                       [name](const platform::MLFeatureDescription& output) { return output.name == name; });
}

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Joins sizes for error messages: {1, 640, 1} becomes "1x640x1", and an empty shape gives empty
// text.
std::string joinedDimensions(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : "x") + std::to_string(shape[i]);
    }
    return text;
}

} // namespace

// The feature values are built from the members, not the parameters, which have been moved from by
// then. This relies on the header declaring the two arrays before the two values, as members are
// initialized in declaration order.
ReusableJointInputProvider::ReusableJointInputProvider(std::shared_ptr<MLMultiArray> encoderStep,
                                                       std::shared_ptr<MLMultiArray> decoderStep)
    : encoderStep_(std::move(encoderStep)),
      decoderStep_(std::move(decoderStep)),
      encoderValue_(encoderStep_),
      decoderValue_(decoderStep_) {}

std::set<std::string> ReusableJointInputProvider::featureNames() const { return {"encoder_step", "decoder_step"}; }

std::optional<platform::MLFeatureValue> ReusableJointInputProvider::featureValue(const std::string& name) const {
    if (name == "encoder_step") {
        return encoderValue_;
    }
    if (name == "decoder_step") {
        return decoderValue_;
    }
    return std::nullopt;
}

std::optional<std::vector<int>> readInt32Output(const platform::MLFeatureProvider& result, const std::string& name) {
    auto values = readOutput<std::int32_t>(result, name, MLMultiArrayDataType::int32, "Int32");
    if (!values) {
        return std::nullopt;
    }
    return std::vector<int>(values->begin(), values->end());
}

std::optional<std::vector<float>> readFloat32Output(const platform::MLFeatureProvider& result,
                                                    const std::string& name) {
    return readOutput<float>(result, name, MLMultiArrayDataType::float32, "Float32");
}

std::shared_ptr<MLMultiArray> requiredMultiArrayOutput(const platform::MLFeatureProvider& result,
                                                       const std::string& name, const std::string& errorMessage) {
    auto array = multiArrayFeature(result, name);
    if (!array) {
        throw ASRError::processingFailed(errorMessage);
    }
    return array;
}

// The provider must wrap the same array that is passed as encoderStep; otherwise the joint would
// run on a frame other than the one copied here. The decoder step must already hold the current
// prediction output, as nothing here refreshes it.
TdtJointDecision TdtModelInference::runJointDecision(const EncoderFrameView& encoderFrames, std::int64_t frameIndex,
                                                     const platform::MLModel& jointModel, MLMultiArray& encoderStep,
                                                     std::int64_t encoderStepStride,
                                                     const ReusableJointInputProvider& inputProvider,
                                                     const std::shared_ptr<MLMultiArray>& tokenIdOutput,
                                                     const std::shared_ptr<MLMultiArray>& tokenProbOutput,
                                                     const std::shared_ptr<MLMultiArray>& durationOutput,
                                                     bool includeTopK) {
    encoderFrames.copyFrame(frameIndex, encoderStep.data<float>(), encoderStepStride);

    // Rebind the backings of the outputs the joint declares (a missing one is reported below);
    // an unchanged binding keeps its map entries, so nothing is allocated per frame.
    auto& backings = predictionOptions.outputBackings;
    const std::pair<const char*, const std::shared_ptr<MLMultiArray>*> outputs[] = {
        {"token_id", &tokenIdOutput}, {"token_prob", &tokenProbOutput}, {"duration", &durationOutput}};
    // Counts how many of the three outputs the model declares, which is the size the backing map
    // should have. On the first call the map is empty, so with all three declared 0 differs from 3
    // and the map is filled anew; on later calls 3 equals 3 and the entries are reused.
    std::size_t declared = 0;
    for (const auto& [name, array] : outputs) {
        declared += declaresOutput(jointModel, name) ? 1 : 0;
    }
    if (backings.size() != declared) {
        backings.clear();
    }
    for (const auto& [name, array] : outputs) {
        if (declaresOutput(jointModel, name)) {
            backings[name] = *array;
        } else {
            backings.erase(name);
        }
    }

    const auto result = jointModel.prediction(inputProvider, predictionOptions);
    // Values are read from the result by name rather than from the backing arrays, so a missing
    // output is reported instead of a stale value from an earlier frame being taken.
    const auto tokenId = requiredMultiArrayOutput(result, "token_id", "Joint decision output missing token_id");
    const auto tokenProb = requiredMultiArrayOutput(result, "token_prob", "Joint decision output missing token_prob");
    const auto duration = requiredMultiArrayOutput(result, "duration", "Joint decision output missing duration");
    // Exactly one element is required, so that index 0 below exists and is the whole answer. An
    // empty array is rejected as well.
    if (tokenId->count() != 1 || tokenProb->count() != 1 || duration->count() != 1) {
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    }

    TdtJointDecision decision;
    decision.tokenId = tokenId->value<int>(0);
    decision.probability = tokenProb->value<float>(0);
    decision.durationBin = duration->value<int>(0);
    // Without includeTopK both fields stay empty even if the model provides them. With it, a model
    // that has neither output is still accepted.
    if (includeTopK) {
        auto ids = readInt32Output(result, "top_k_ids");
        auto logits = readFloat32Output(result, "top_k_logits");
        if (ids.has_value() != logits.has_value()) {
            throw ASRError::processingFailed(
                "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
        }
        // Ids and logits are matched by position, so their lengths must agree: 5 ids with 4 logits
        // throws "5 vs 4". Testing ids alone is enough, because the check above made sure both are
        // present or both absent.
        if (ids && ids->size() != logits->size()) {
            throw ASRError::processingFailed("Joint decision top-K length mismatch: " + std::to_string(ids->size()) +
                                             " vs " + std::to_string(logits->size()));
        }
        decision.topKIds = std::move(ids);
        decision.topKLogits = std::move(logits);
    }
    return decision;
}

// Finds which axis holds the 640 values, checks that the remaining axis is a single time step,
// then copies along the hidden axis using each array's own stride. All checks come before the
// copy, so a rejected input leaves a given destination unchanged.
std::shared_ptr<MLMultiArray> TdtModelInference::prepareDecoderStep(const MLMultiArray& decoderOutput,
                                                                    std::shared_ptr<MLMultiArray> destination) {
    constexpr std::int64_t width = TdtDecoderState::hiddenSize;
    const auto& shape = decoderOutput.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + MLMultiArray::shapeDescription(shape));
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    }
    if (decoderOutput.dataType() != MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                         platform::description(decoderOutput.dataType()));
    }
    int hiddenAxis = 0;
    int timeAxis = 0;
    // Shape [1, 1, 640] selects hidden axis 2 and time axis 1, and [1, 640, 1] selects the
    // reverse. The last axis is tried first, so [1, 640, 640] takes axis 2 as hidden and then
    // fails the time check, because axis 1 is 640 rather than 1.
    if (shape[2] == width) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == width) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " +
                                         MLMultiArray::shapeDescription(shape));
    }
    if (shape[timeAxis] != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " +
                                         MLMultiArray::shapeDescription(shape));
    }
    // A supplied array is reused, which avoids an allocation per step and keeps the object the
    // joint's provider already holds. Its shape must match exactly, since the copy writes 640
    // values along axis 1.
    if (destination) {
        if (destination->dataType() != MLMultiArrayDataType::float32 ||
            destination->shape() != std::vector<std::int64_t>{1, width, 1}) {
            throw ASRError::processingFailed("Prepared decoder step shape mismatch: " +
                                             joinedDimensions(destination->shape()));
        }
    } else {
        destination = ANEMemoryUtils::createAlignedArray({1, width, 1}, MLMultiArrayDataType::float32, true);
    }
    // Strides are taken from the arrays instead of being derived from the shapes, because rows may
    // be padded. With a stride of 16, value 3 sits at element 48 and the last, value 639, at
    // element 10224.
    const std::int64_t sourceStride = decoderOutput.strides()[hiddenAxis];
    const std::int64_t destinationStride = destination->strides()[1];
    if (!fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    }
    if (!fitsInt32(sourceStride)) {
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    }
    const float* from = decoderOutput.data<float>();
    float* to = destination->data<float>();
    // When both sides are contiguous, one block of 640 floats (2560 bytes) is moved; memmove also
    // allows source and destination to overlap. Any other stride on either side needs the
    // element-by-element copy.
    if (sourceStride == 1 && destinationStride == 1) {
        std::memmove(to, from, width * sizeof(float));
    } else {
        platform::dsp::stridedCopy(from, sourceStride, to, destinationStride, width);
    }
    return destination;
}

} // namespace halvenmoor
