/*
 * Computes a padded row-major layout and builds, views, copies and converts arrays that use it.
 * calculateOptimalStrides is the root of the layout: the byte count, the allocation and the
 * default strides of a view all derive from it, so a change there moves them together. Strides and
 * offsets count elements and become bytes through getElementSize. The functions keep no state
 * between calls; ownership lies in the deleter given to each array.
 */
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"

#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <cstdlib>
#include <cstring>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

const char* kindName(ANEMemoryUtils::ANEMemoryError::Kind kind) {
    switch (kind) {
    case ANEMemoryUtils::ANEMemoryError::Kind::allocationFailed:
        return "allocationFailed";
    case ANEMemoryUtils::ANEMemoryError::Kind::invalidShape:
        return "invalidShape";
    case ANEMemoryUtils::ANEMemoryError::Kind::unsupportedDataType:
        return "unsupportedDataType";
    }
    return "unknown";
}

// The elements a row-major layout spans, row padding included: shape {2, 20} with strides {32, 1}
// gives 64, not 40. An empty shape returns before strides[0] is read.
std::int64_t extentOf(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    return shape.empty() ? 0 : strides[0] * shape[0];
}

} // namespace

ANEMemoryUtils::ANEMemoryError::ANEMemoryError(Kind kind)
    : std::runtime_error(std::string("ANEMemoryError.") + kindName(kind)), kind_(kind) {}

std::vector<std::int64_t> ANEMemoryUtils::calculateOptimalStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size());
    if (shape.empty()) {
        return strides;
    }
    const std::int64_t innermost = shape.back();
    // Rounds up to whole tiles: 20 becomes (20 + 15) / 16 * 16 = 32, while 16 stays 16 and 0 stays
    // 0.
    const std::int64_t padded = (innermost + aneTileSize - 1) / aneTileSize * aneTileSize;
    strides.back() = 1;
    if (shape.size() >= 2) {
        // The padding shows up in the stride of the second-last dimension, so an array of rank 1
        // gets none.
        strides[shape.size() - 2] = padded;
        // Works outwards from the third-last dimension, since each stride needs the one inside it.
        // Shape {2, 3, 20} ends as {96, 32, 1}: 32 for a padded row, then 32 * 3. The k-- > 0 test
        // keeps the unsigned index from wrapping and skips the loop for rank 2.
        for (std::size_t k = shape.size() - 2; k-- > 0;) {
            strides[k] = strides[k + 1] * shape[k + 1];
        }
    }
    return strides;
}

std::size_t ANEMemoryUtils::getElementSize(MLMultiArrayDataType dataType) {
    switch (dataType) {
    case MLMultiArrayDataType::int8:
        return 1;
    case MLMultiArrayDataType::float16:
        return 2;
    case MLMultiArrayDataType::float64:
    case MLMultiArrayDataType::int64:
        return 8;
    // Types not named above count as four bytes. Allocation sizes and view bounds rest on this
    // number, so a type of another width needs its own case.
    default:
        return 4;
    }
}

std::size_t ANEMemoryUtils::alignedByteCount(const std::vector<std::int64_t>& shape, MLMultiArrayDataType dataType) {
    const auto strides = calculateOptimalStrides(shape);
    const auto bytes = static_cast<std::size_t>(extentOf(shape, strides)) * getElementSize(dataType);
    // For float32, shape {20} takes 80 bytes and rounds up to 128; shape {2, 20} spans 64
    // elements, or 256 bytes, and stays as it is. The allocation call expects a size that is a
    // multiple of the alignment.
    const std::size_t rounded = (bytes + aneAlignment - 1) / aneAlignment * aneAlignment;
    // An array without elements still gets one block of 64 bytes, so its request is not for zero
    // bytes.
    return std::max(rounded, aneAlignment);
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                 MLMultiArrayDataType dataType, bool zeroClear) {
    // Must run before the size is computed: a negative extent cast to an unsigned size would turn
    // into a huge request.
    for (const auto dimension : shape) {
        if (dimension < 0) {
            throw platform::MLModelError::invalidArgument("An array cannot have the shape " +
                                                          MLMultiArray::shapeDescription(shape) + ".");
        }
    }
    const std::size_t bytes = alignedByteCount(shape, dataType);
    void* memory = std::aligned_alloc(aneAlignment, bytes);
    if (memory == nullptr) {
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    }
    if (zeroClear) {
        // Clears the whole block, so row padding and the rounded-up tail are zero too.
        std::memset(memory, 0, bytes);
    }
    try {
        // The deleter ties the block to the array's lifetime; if construction throws, the handler
        // below releases it instead.
        return std::make_shared<MLMultiArray>(memory, shape, dataType, calculateOptimalStrides(shape),
                                              [](void* bytes) { std::free(bytes); });
    } catch (...) {
        std::free(memory);
        throw;
    }
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createZeroCopyView(const std::shared_ptr<MLMultiArray>& source,
                                                                 std::int64_t offset,
                                                                 const std::vector<std::int64_t>& shape,
                                                                 const std::optional<std::vector<std::int64_t>>& strides) {
    const auto viewStrides = strides ? *strides : calculateOptimalStrides(shape);
    if (viewStrides.size() != shape.size() || offset < 0) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    // The view must stay inside the storage the source really has: its row-major extent, and
    // never more than the bytes it addresses.
    const std::size_t elementBytes = getElementSize(source->dataType());
    const std::int64_t sourceExtent =
        std::min<std::int64_t>(extentOf(source->shape(), source->strides()),
                               static_cast<std::int64_t>(source->byteCount() / elementBytes));
    // Two measures of the space are taken, because either can be the larger. Shape {2, 20} with
    // strides {32, 1} has an extent of 64 but last addresses element 51. Shape {2, 3} with strides
    // {1, 2} has an extent of 2 but reaches element 1 + 4 = 5, so it needs 6.
    std::int64_t needed = extentOf(shape, viewStrides);
    std::int64_t lastAddressed = 0;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] < 0 || viewStrides[k] < 0) {
            throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
        }
        if (shape[k] == 0) {
            // With no elements nothing is addressed; -1 makes the sum below come to 0.
            lastAddressed = -1;
            break;
        }
        lastAddressed += (shape[k] - 1) * viewStrides[k];
    }
    needed = std::max(needed, lastAddressed + 1);
    // The extent includes the padding of the last row. A view {2, 20} at offset 64 needs 64 + 64 =
    // 128 elements, even though its last value sits at 115.
    if (offset + needed > sourceExtent) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    auto* start = static_cast<unsigned char*>(source->dataPointer()) + offset * static_cast<std::int64_t>(elementBytes);
    std::shared_ptr<MLMultiArray> keeper = source;
    // The deleter frees no memory. The reference it captured holds the source, and with it the
    // storage, until the view is done.
    return std::make_shared<MLMultiArray>(start, shape, source->dataType(), viewStrides,
                                          [keeper](void*) mutable { keeper.reset(); });
}

void ANEMemoryUtils::strideAwareCopy(const MLMultiArray& source, MLMultiArray& destination) {
    if (source.dataType() != destination.dataType()) {
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    }
    const auto& shape = source.shape();
    if (shape != destination.shape()) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    const std::size_t n = shape.size();
    // Comes before the stride check, so empty arrays pass whatever their strides are, and back()
    // is not called on an empty list.
    if (n == 0 || source.count() == 0) {
        return;
    }
    // Rows are copied as solid blocks below, which is right only when neighbouring values of a row
    // are adjacent in both arrays.
    if (source.strides().back() != 1 || destination.strides().back() != 1) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    const std::size_t elementBytes = getElementSize(source.dataType());
    const auto* from = static_cast<const unsigned char*>(source.dataPointer());
    auto* to = static_cast<unsigned char*>(destination.dataPointer());
    if (source.strides() == destination.strides()) {
        // Same layout: one block over every addressed byte.
        std::memcpy(to, from, std::min(source.byteCount(), destination.byteCount()));
        return;
    }
    if (n == 1) {
        std::memcpy(to, from, static_cast<std::size_t>(shape[0]) * elementBytes);
        return;
    }
    // Covers the real values of a row, so padding in the destination keeps its old contents.
    const std::size_t rowBytes = static_cast<std::size_t>(shape[n - 1]) * elementBytes;
    std::vector<std::int64_t> index(n - 1, 0);
    while (true) {
        std::int64_t sourceOffset = 0;
        std::int64_t destinationOffset = 0;
        // Each array places the row by its own strides: for shape {2, 20}, row 1 starts at element
        // 20 with strides {20, 1} and at 32 with strides {32, 1}.
        for (std::size_t k = 0; k + 1 < n; ++k) {
            sourceOffset += index[k] * source.strides()[k];
            destinationOffset += index[k] * destination.strides()[k];
        }
        std::memcpy(to + destinationOffset * static_cast<std::int64_t>(elementBytes),
                    from + sourceOffset * static_cast<std::int64_t>(elementBytes), rowBytes);
        // Counts up like an odometer over the outer dimensions. For shape {2, 2, 20} the index
        // runs (0,0), (0,1), (1,0), (1,1); the next step wraps both places to 0, and the wrap of
        // place 0 ends the copy.
        std::size_t k = n - 1;
        while (k > 0) {
            --k;
            if (++index[k] < shape[k]) {
                break;
            }
            index[k] = 0;
            if (k == 0) {
                return;
            }
        }
    }
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::convertToFloat16(const MLMultiArray& source) {
    if (source.dataType() != MLMultiArrayDataType::float32) {
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    }
    // Left uncleared because the values are written below. Treat row padding in the result as
    // undefined.
    auto destination = createAlignedArray(source.shape(), MLMultiArrayDataType::float16, false);
    if (source.strides() == destination->strides()) {
        // Same layout: one planar conversion over the addressed storage.
        const std::size_t values = std::min(source.byteCount() / 4, destination->byteCount() / 2);
        platform::dsp::convertToHalf(source.data<float>(), destination->data<std::uint16_t>(), values);
        return destination;
    }
    // The layouts differ (a padded destination, a strided source): convert element by element
    // so every value lands at its own place.
    const auto* from = source.data<float>();
    auto* to = destination->data<std::uint16_t>();
    for (std::size_t i = 0; i < source.count(); ++i) {
        // The same logical position i is mapped through each array's own strides, so the padding
        // is stepped over.
        to[destination->storageOffset(i)] = platform::dsp::floatToHalf(from[source.storageOffset(i)]);
    }
    return destination;
}

} // namespace halvenmoor
