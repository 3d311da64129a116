#pragma once
// Named, reusable aligned buffers for one owner (a diarizer, a detector …), plus copies into
// float arrays and views, all reporting their failures as diarizer errors.

#include "Platform/ML/MLMultiArray.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace halvenmoor {

class ANEMemoryOptimizer {
public:
    ANEMemoryOptimizer() = default;
    ANEMemoryOptimizer(const ANEMemoryOptimizer&) = delete;
    ANEMemoryOptimizer& operator=(const ANEMemoryOptimizer&) = delete;

    /// A new zero-filled aligned array; any failure is DiarizerError (memoryAllocationFailed).
    std::shared_ptr<platform::MLMultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                               platform::MLMultiArrayDataType dataType) const;

    /// The pooled array under `key` when its shape and type match; otherwise a new zero-filled
    /// one that replaces it in the pool. Every caller with the same key gets the same array.
    /// Throws DiarizerError (memoryAllocationFailed) with the pool unchanged.
    std::shared_ptr<platform::MLMultiArray> getPooledBuffer(const std::string& key,
                                                            const std::vector<std::int64_t>& shape,
                                                            platform::MLMultiArrayDataType dataType);
    /// Stores a new zero-filled array under `key`, replacing any earlier one.
    void initializePooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                platform::MLMultiArrayDataType dataType);
    void clearBufferPool();

    /// Copies up to (element count − offset) values into a float32 array's storage from element
    /// `offset` on; `pad` clears the storage elements after them up to the element count. A
    /// destination of another type, or an offset beyond its element count, is left untouched.
    void optimizedCopy(std::span<const float> source, platform::MLMultiArray& destination, std::size_t offset,
                       bool pad) const;

    /// A view with the aligned strides of `shape`; DiarizerError (invalidArrayBounds) when it
    /// would reach past the source.
    std::shared_ptr<platform::MLMultiArray> createZeroCopyView(const std::shared_ptr<platform::MLMultiArray>& source,
                                                               const std::vector<std::int64_t>& shape,
                                                               std::int64_t offset) const;

private:
    std::map<std::string, std::shared_ptr<platform::MLMultiArray>> bufferPool_;
    mutable std::mutex bufferLock_;
};

} // namespace halvenmoor
