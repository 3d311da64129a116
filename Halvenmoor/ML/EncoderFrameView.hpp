#pragma once
// A read-only strided view over an encoder output of layout [1, hidden, time] or
// [1, time, hidden], from which a decoder copies one frame's hidden vector at a time.

#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <memory>

namespace halvenmoor {

class EncoderFrameView {
public:
    /// Throws ASRError (processingFailed) for anything but a single-batch, three-dimensional
    /// float32 array with an axis of `expectedHiddenSize` and at least one valid frame.
    EncoderFrameView(std::shared_ptr<platform::MLMultiArray> encoderOutput, std::int64_t validLength,
                     std::int64_t expectedHiddenSize);

    /// Copies frame `index` into `destination` at steps of `destinationStride`. Throws ASRError
    /// (processingFailed) for an index outside 0 ..< count or an unusable stride; writes nothing then.
    void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

    std::int64_t hiddenSize() const { return hiddenSize_; }
    /// Frames that may be read: the smaller of the time length and the valid length.
    std::int64_t count() const { return count_; }
    const std::shared_ptr<platform::MLMultiArray>& array() const { return array_; }
    int timeAxis() const { return timeAxis_; }
    int hiddenAxis() const { return hiddenAxis_; }
    std::int64_t timeStride() const { return timeStride_; }
    std::int64_t hiddenStride() const { return hiddenStride_; }
    /// 0: the platform's arrays have non-negative strides.
    std::int64_t timeBaseOffset() const { return timeBaseOffset_; }
    const float* basePointer() const { return basePointer_; }

private:
    std::int64_t hiddenSize_ = 0;
    std::int64_t count_ = 0;
    std::shared_ptr<platform::MLMultiArray> array_;
    int timeAxis_ = 2;
    int hiddenAxis_ = 1;
    std::int64_t timeStride_ = 0;
    std::int64_t hiddenStride_ = 0;
    std::int64_t timeBaseOffset_ = 0;
    const float* basePointer_ = nullptr;
};

} // namespace halvenmoor
