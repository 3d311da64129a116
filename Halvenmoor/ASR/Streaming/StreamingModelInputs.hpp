#pragma once
// Small model inputs the streaming decoders make afresh for every call: integer arrays holding
// one value, and one encoder frame cut out of an encoder output of layout [1, hidden, frames].

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class MLMultiArray;
}

namespace halvenmoor::streaming_inputs {

/// A new 32-bit integer array of `shape` with every element `value`.
std::shared_ptr<platform::MLMultiArray> int32Array(const std::vector<std::int64_t>& shape, std::int32_t value);

/// Throws ASRError (processingFailed) unless `encoderOutput` is a 32-bit float array of rank 3 (a rank below 3 cannot be decoded).
void requireEncoderOutput(const platform::MLMultiArray& encoderOutput);

/// Frame `frame` of a [1, hidden, frames] float array (any strides) as a new [1, hidden, 1]
/// array: element i is the value at frame × stride[2] + i × stride[1].
std::shared_ptr<platform::MLMultiArray> frameColumn(const platform::MLMultiArray& array, std::int64_t frame);

} // namespace halvenmoor::streaming_inputs
