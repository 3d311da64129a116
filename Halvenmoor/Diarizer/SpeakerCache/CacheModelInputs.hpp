#pragma once
// The six inputs of a streaming end-to-end diarizer model that takes a chunk of mel frames with
// the speaker cache and FIFO of pre-encoded frames: "chunk", "spkcache" and "fifo" with their
// "…_lengths". Allocated once (64-byte aligned, zero-filled) and refilled for every chunk.

#include "Platform/ML/MLFeatureProvider.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace platform {
class MLMultiArray;
}

namespace halvenmoor {

class ANEMemoryOptimizer;

struct CacheModelInputs {
    /// Arrays of [1, chunkMelFrames, melFeatures], [1, spkcacheLen, dims] and [1, fifoLen, dims].
    CacheModelInputs(const ANEMemoryOptimizer& optimizer, std::int64_t chunkMelFrames, std::int64_t melFeatures,
                     std::int64_t spkcacheLen, std::int64_t fifoLen, std::int64_t dims);

    /// Copies each array as far as its input holds (zeros after it) and writes the lengths,
    /// which must fit 32 bits (the caller checks).
    void fill(const ANEMemoryOptimizer& optimizer, std::span<const float> chunk, std::int32_t chunkLength,
              std::span<const float> spkcache, std::int32_t spkcacheLength, std::span<const float> fifo,
              std::int32_t fifoLength);

    std::shared_ptr<platform::MLMultiArray> chunk, chunkLengths, spkcache, spkcacheLengths, fifo, fifoLengths;
    /// The six arrays under their input names.
    platform::MLDictionaryFeatureProvider features;
};

} // namespace halvenmoor
