/*
 * Hands out aligned arrays, one by one or from a pool keyed by name, and copies floats into them.
 * The work of allocating and bounding views is passed to ANEMemoryUtils, and this layer turns
 * allocation and shape failures into DiarizerError. The pool map is the shared state, and the
 * three methods that touch it hold the same lock. The lock guards the map and not the contents of
 * the arrays, so callers that share a key must agree among themselves on who writes when.
 */
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"

#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"

#include <algorithm>
#include <cstring>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

std::shared_ptr<MLMultiArray> ANEMemoryOptimizer::createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                     MLMultiArrayDataType dataType) const {
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (...) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

std::shared_ptr<MLMultiArray> ANEMemoryOptimizer::getPooledBuffer(const std::string& key,
                                                                  const std::vector<std::int64_t>& shape,
                                                                  MLMultiArrayDataType dataType) {
    // The lock stays held through the allocation, so two callers asking for a missing key cannot
    // each create an array. createAlignedArray takes no lock, which is what makes calling it from
    // here possible.
    std::lock_guard lock(bufferLock_);
    if (const auto found = bufferPool_.find(key); found != bufferPool_.end()) {
        if (found->second->shape() == shape && found->second->dataType() == dataType) {
            // A reused array comes back with whatever its last user left in it; it is zero-filled
            // just when first made.
            return found->second;
        }
    }
    auto array = createAlignedArray(shape, dataType);
    // A replaced array lives on for callers that still hold it, but it is no longer shared with
    // later callers.
    bufferPool_[key] = array;
    return array;
}

void ANEMemoryOptimizer::initializePooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                                MLMultiArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    // The right side is evaluated first, so a failed allocation leaves no null entry under the
    // key.
    bufferPool_[key] = createAlignedArray(shape, dataType);
}

void ANEMemoryOptimizer::clearBufferPool() {
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

void ANEMemoryOptimizer::optimizedCopy(std::span<const float> source, MLMultiArray& destination, std::size_t offset,
                                       bool pad) const {
    // Storage elements are addressed linearly; never past the storage a strided view really has.
    const std::size_t limit = std::min(destination.count(), destination.byteCount() / sizeof(float));
    if (destination.dataType() != MLMultiArrayDataType::float32 || offset > limit) {
        return;
    }
    // With a limit of 10, an offset of 8 and 5 source values, n is 2 and the last 3 values are
    // dropped.
    const std::size_t n = std::min(limit - offset, source.size());
    float* storage = destination.data<float>();
    if (n > 0) {
        std::memcpy(storage + offset, source.data(), n * sizeof(float));
    }
    if (pad && offset + n < limit) {
        std::fill(storage + offset + n, storage + limit, 0.0f);
    }
}

std::shared_ptr<MLMultiArray> ANEMemoryOptimizer::createZeroCopyView(const std::shared_ptr<MLMultiArray>& source,
                                                                     const std::vector<std::int64_t>& shape,
                                                                     std::int64_t offset) const {
    try {
        return ANEMemoryUtils::createZeroCopyView(source, offset, shape);
    } catch (const ANEMemoryUtils::ANEMemoryError& error) {
        // Only a shape failure is translated; other kinds keep their own type.
        if (error.kind() == ANEMemoryUtils::ANEMemoryError::Kind::invalidShape) {
            throw DiarizerError::invalidArrayBounds();
        }
        throw;
    }
}

} // namespace halvenmoor
