/*
 * Presents a three-dimensional encoder output as a list of frames, whichever of the last two axes
 * holds time. The constructor checks the shape, settles the axes and stores their strides with a
 * raw pointer to the data; copyFrame then finds a frame by pointer arithmetic alone. That pointer
 * stays good because the view also holds a reference to the array.
 */
#include "Halvenmoor/ML/EncoderFrameView.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace halvenmoor {

using platform::MLMultiArray;

namespace {

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

EncoderFrameView::EncoderFrameView(std::shared_ptr<MLMultiArray> encoderOutput, std::int64_t validLength,
                                   std::int64_t expectedHiddenSize) {
    const auto& shape = encoderOutput->shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid encoder output shape: " + MLMultiArray::shapeDescription(shape));
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    }
    // With an expected size of 512, [1, 512, 100] has time on axis 2 and [1, 100, 512] has it on
    // axis 1. If both axes match, axis 1 is taken as the hidden one.
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis_ = 1;
        timeAxis_ = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis_ = 2;
        timeAxis_ = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + MLMultiArray::shapeDescription(shape) +
                                         ", expected " + std::to_string(expectedHiddenSize));
    }
    timeStride_ = encoderOutput->strides()[timeAxis_];
    hiddenStride_ = encoderOutput->strides()[hiddenAxis_];
    // Frames past the valid length are hidden: 100 frames with a valid length of 80 give 80. A
    // length of zero or less ends in the error below.
    count_ = std::min(shape[timeAxis_], validLength);
    if (count_ < 1) {
        throw ASRError::processingFailed("Encoder output has no frames");
    }
    // Must precede the typed data access, since copyFrame reads the storage as 32-bit floats.
    if (encoderOutput->dataType() != platform::MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported encoder output type: " +
                                         platform::description(encoderOutput->dataType()));
    }
    basePointer_ = encoderOutput->data<float>();
    timeBaseOffset_ = 0;
    hiddenSize_ = expectedHiddenSize;
    // The move comes last because the lines above still read through encoderOutput.
    array_ = std::move(encoderOutput);
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const {
    if (index < 0 || index >= count_) {
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    }
    // In a packed [1, 512, 100] array the time stride is 1 and the hidden stride 100, so frame 3
    // starts at element 3 and its values lie 100 apart.
    const float* start = basePointer_ + index * timeStride_ + timeBaseOffset_;
    if (hiddenStride_ == 0) {
        throw ASRError::processingFailed("Invalid hidden stride: 0");
    }
    if (!fitsInt32(hiddenSize_)) {
        throw ASRError::processingFailed("Hidden size exceeds supported range");
    }
    if (!fitsInt32(hiddenStride_)) {
        throw ASRError::processingFailed("Hidden stride exceeds supported range");
    }
    if (!fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Destination stride exceeds supported range");
    }
    // Both sides are contiguous, so one block move does; memmove also allows the two ranges to
    // overlap.
    if (hiddenStride_ == 1 && destinationStride == 1) {
        if (start != destination) {
            std::memmove(destination, start, static_cast<std::size_t>(hiddenSize_) * sizeof(float));
        }
        return;
    }
    // The destination needs room for (hidden size - 1) * stride + 1 floats when its stride is
    // positive; the caller must see to that.
    platform::dsp::stridedCopy(start, hiddenStride_, destination, destinationStride,
                               static_cast<std::size_t>(hiddenSize_));
}

} // namespace halvenmoor
