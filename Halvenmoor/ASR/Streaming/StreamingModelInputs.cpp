/*
 * Builds small model input arrays and checks the encoder output they are cut from. Cutting a frame
 * first checks rank and element type, then the frame index, and then copies one value per hidden
 * row into a packed column. Each array returned is newly allocated and shared with no other call.
 */
#include "Halvenmoor/ASR/Streaming/StreamingModelInputs.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor::streaming_inputs {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

std::shared_ptr<MLMultiArray> int32Array(const std::vector<std::int64_t>& shape, std::int32_t value) {
    auto array = std::make_shared<MLMultiArray>(shape, MLMultiArrayDataType::int32);
    std::int32_t* data = array->data<std::int32_t>();
    for (std::size_t i = 0; i < array->count(); ++i) data[i] = value;
    return array;
}

void requireEncoderOutput(const MLMultiArray& encoderOutput) {
    if (encoderOutput.shape().size() != 3 || encoderOutput.dataType() != MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed("Encoder output must be a float32 array [1, hidden, frames], got " +
                                         platform::description(encoderOutput.dataType()) + " " +
                                         MLMultiArray::shapeDescription(encoderOutput.shape()));
    }
}

std::shared_ptr<MLMultiArray> frameColumn(const MLMultiArray& array, std::int64_t frame) {
    requireEncoderOutput(array);
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    // The index must be checked before the pointer arithmetic: in a packed array of 3 frames,
    // frame 3 would silently read frame 0 of the next hidden row.
    if (frame < 0 || frame >= shape[2]) {
        throw ASRError::processingFailed("Encoder frame " + std::to_string(frame) + " outside " +
                                         MLMultiArray::shapeDescription(shape));
    }
    const std::int64_t hidden = shape[1];
    auto column = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, hidden, 1}, MLMultiArrayDataType::float32);
    // Strides count elements, not bytes. For a packed [1, 4, 3] array with strides [12, 3, 1],
    // frame 2 reads offsets 2, 5, 8 and 11 into column elements 0 to 3.
    platform::dsp::stridedCopy(array.data<float>() + frame * strides[2], strides[1], column->data<float>(), 1,
                               static_cast<std::size_t>(hidden));
    return column;
}

} // namespace halvenmoor::streaming_inputs
