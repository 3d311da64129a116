/*
 * Lays out, allocates and converts the elements of multi-dimensional arrays. Every constructor
 * stores shape and strides and then runs finishLayout, which validates them and derives the
 * element count, byte extent and contiguous flag that later calls rely on. Element access goes
 * from a row-major linear index through storageOffset to a storage offset, and the typed read and
 * write helpers take only that offset. Bulk operations use whole-buffer paths when the layout is
 * dense and otherwise go element by element.
 */
#include "Platform/ML/MLMultiArray.hpp"

#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform {

std::int32_t rawValue(MLMultiArrayDataType type) { return static_cast<std::int32_t>(type); }

std::string description(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::float16: return "float16";
    case MLMultiArrayDataType::float32: return "float32";
    case MLMultiArrayDataType::float64: return "float64";
    case MLMultiArrayDataType::int8: return "int8";
    case MLMultiArrayDataType::int32: return "int32";
    case MLMultiArrayDataType::int64: return "int64";
    }
    return "unknown";
}

// The low 16 bits of the type code hold the bit width: float32 is 0x10020, which gives 32 bits and
// so 4 bytes.
std::size_t elementSize(MLMultiArrayDataType type) { return (static_cast<std::uint32_t>(type) & 0xFFFFu) / 8; }

namespace {

// Converting an out-of-range double to an integer is undefined behaviour in C++, so NaN and both
// limits are handled before the cast. For int8 the limits are -128 and 128: 127.9 truncates to
// 127, and 300 becomes 127.
template <typename I> I saturatingCast(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double low = static_cast<double>(std::numeric_limits<I>::min());
    // 2^63 (or 2^31) is exactly representable; anything at or above it saturates.
    constexpr double high = -static_cast<double>(std::numeric_limits<I>::min());
    if (value <= low) {
        return std::numeric_limits<I>::min();
    }
    if (value >= high) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

void* allocateAligned(std::size_t bytes) {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // become 128. A size of zero still takes one 64-byte block, so an empty array has a real
    // pointer.
    const std::size_t rounded = (bytes + mlMultiArrayAlignment - 1) / mlMultiArrayAlignment * mlMultiArrayAlignment;
    void* memory = std::aligned_alloc(mlMultiArrayAlignment, rounded == 0 ? mlMultiArrayAlignment : rounded);
    if (memory == nullptr) {
        throw MLModelError::allocationFailed(bytes);
    }
    std::memset(memory, 0, rounded == 0 ? mlMultiArrayAlignment : rounded);
    return memory;
}

// Zero is allowed and means an array without elements; only negative dimensions are refused.
void checkShape(const std::vector<std::int64_t>& shape) {
    for (std::int64_t dimension : shape) {
        if (dimension < 0) {
            throw MLModelError::invalidArgument("A multi-array cannot have the shape " +
                                                MLMultiArray::shapeDescription(shape) + ".");
        }
    }
}

// Adds up the offset of the last element along each axis. Shape [2, 3] with strides [4, 1] ends at
// 1*4 + 2*1 = 6, so float32 needs 7*4 = 28 bytes. A zero dimension needs no storage, and rank 0
// needs one element.
std::size_t extentBytes(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides,
                        MLMultiArrayDataType type) {
    std::size_t lastOffset = 0;
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        if (shape[axis] == 0) {
            return 0;
        }
        lastOffset += static_cast<std::size_t>(shape[axis] - 1) * static_cast<std::size_t>(strides[axis]);
    }
    return (lastOffset + 1) * elementSize(type);
}

} // namespace

// Works from the last axis to the first: [2, 3, 4] gives [12, 4, 1]. A zero dimension counts as 1
// so that the strides before it do not collapse to zero.
std::vector<std::int64_t> MLMultiArray::contiguousStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t axis = shape.size(); axis-- > 1;) {
        strides[axis - 1] = strides[axis] * std::max<std::int64_t>(shape[axis], 1);
    }
    return strides;
}

// The shape is copied, not moved, because contiguousStrides reads it in the same argument list,
// where the order of evaluation is not fixed.
MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    : MLMultiArray(shape, dataType, contiguousStrides(shape)) {}

MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                           std::vector<std::int64_t> strides, std::size_t minimumByteCount)
    : shape_(std::move(shape)), strides_(std::move(strides)), dataType_(dataType) {
    // Must come before the allocation: it sets byteCount_, and a bad layout throws while no memory
    // is held yet.
    finishLayout();
    data_ = allocateAligned(std::max(byteCount_, minimumByteCount));
    // Memory from std::aligned_alloc is released with std::free.
    deallocator_ = [](void* bytes) { std::free(bytes); };
}

MLMultiArray::MLMultiArray(void* dataPointer, std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                           std::vector<std::int64_t> strides, Deallocator deallocator)
    : data_(dataPointer), shape_(std::move(shape)), strides_(std::move(strides)), dataType_(dataType),
      deallocator_(std::move(deallocator)) {
    // On failure the memory stays the caller's: the deallocator is only taken over on success.
    finishLayout();
    // A null pointer is accepted only when the layout addresses no bytes, as with a zero
    // dimension.
    if (data_ == nullptr && byteCount_ > 0) {
        throw MLModelError::invalidArgument("A multi-array needs storage for its elements.");
    }
}

// Without a deallocator, borrowed memory is left as it is for its owner.
MLMultiArray::~MLMultiArray() {
    if (deallocator_) {
        deallocator_(data_);
    }
}

// Signs and the number of strides are checked first because the sums below cast to unsigned and
// index both vectors by the same axis.
void MLMultiArray::finishLayout() {
    checkShape(shape_);
    if (strides_.size() != shape_.size()) {
        throw MLModelError::invalidArgument("A multi-array of shape " + shapeDescription(shape_) + " needs " +
                                            std::to_string(shape_.size()) + " strides, not " +
                                            std::to_string(strides_.size()) + ".");
    }
    for (std::int64_t stride : strides_) {
        if (stride < 0) {
            throw MLModelError::invalidArgument("Negative multi-array strides are not supported.");
        }
    }
    // Starting from 1 gives a rank 0 scalar its single element; any zero dimension makes the
    // product 0.
    count_ = 1;
    for (std::int64_t dimension : shape_) {
        count_ *= static_cast<std::size_t>(dimension);
    }
    byteCount_ = extentBytes(shape_, strides_, dataType_);
    contiguous_ = true;
    const std::vector<std::int64_t> dense = contiguousStrides(shape_);
    for (std::size_t axis = 0; axis < shape_.size(); ++axis) {
        // The stride of an axis of size 1 is never stepped along, so it may have any value: shape
        // [1, 4] with strides [64, 1] is still contiguous.
        if (shape_[axis] > 1 && strides_[axis] != dense[axis]) {
            contiguous_ = false;
        }
    }
}

// Peels off one axis index at a time, last axis first. With shape [2, 3] and strides [4, 1], index
// 5 gives 5 % 3 = 2, then 5 / 3 = 1, so the offset is 2*1 + 1*4 = 6. The index is not checked
// here; it must be below count_, which also rules out dividing by a zero dimension.
std::size_t MLMultiArray::storageOffset(std::size_t linearIndex) const {
    if (contiguous_) {
        return linearIndex;
    }
    std::size_t offset = 0;
    for (std::size_t axis = shape_.size(); axis-- > 0;) {
        const auto dimension = static_cast<std::size_t>(shape_[axis]);
        offset += (linearIndex % dimension) * static_cast<std::size_t>(strides_[axis]);
        linearIndex /= dimension;
    }
    return offset;
}

// An empty array has count_ 0 and so rejects every index.
std::size_t MLMultiArray::checkedOffset(std::size_t linearIndex) const {
    if (linearIndex >= count_) {
        throw MLModelError::invalidArgument("Index " + std::to_string(linearIndex) +
                                            " is outside a multi-array of " + std::to_string(count_) +
                                            " elements.");
    }
    return storageOffset(linearIndex);
}

// Takes a storage offset, not a linear index. int64 values beyond 2^53 may be rounded, which is
// why integer reads have their own path.
double MLMultiArray::readDouble(std::size_t offset) const {
    switch (dataType_) {
    case MLMultiArrayDataType::float16: return dsp::halfToFloat(static_cast<const std::uint16_t*>(data_)[offset]);
    case MLMultiArrayDataType::float32: return static_cast<const float*>(data_)[offset];
    case MLMultiArrayDataType::float64: return static_cast<const double*>(data_)[offset];
    case MLMultiArrayDataType::int8: return static_cast<const std::int8_t*>(data_)[offset];
    case MLMultiArrayDataType::int32: return static_cast<const std::int32_t*>(data_)[offset];
    case MLMultiArrayDataType::int64: return static_cast<double>(static_cast<const std::int64_t*>(data_)[offset]);
    }
    return 0;
}

// Integer types are read directly, keeping every int64 bit; floating-point types go through
// double, then truncate and saturate.
std::int64_t MLMultiArray::readInt64(std::size_t offset) const {
    switch (dataType_) {
    case MLMultiArrayDataType::int8: return static_cast<const std::int8_t*>(data_)[offset];
    case MLMultiArrayDataType::int32: return static_cast<const std::int32_t*>(data_)[offset];
    case MLMultiArrayDataType::int64: return static_cast<const std::int64_t*>(data_)[offset];
    default: return saturatingCast<std::int64_t>(readDouble(offset));
    }
}

// Integer targets truncate toward zero and saturate. float16 is reached by way of float, the type
// the half conversion takes.
void MLMultiArray::writeDouble(std::size_t offset, double value) {
    switch (dataType_) {
    case MLMultiArrayDataType::float16:
        static_cast<std::uint16_t*>(data_)[offset] = dsp::floatToHalf(static_cast<float>(value));
        break;
    case MLMultiArrayDataType::float32: static_cast<float*>(data_)[offset] = static_cast<float>(value); break;
    case MLMultiArrayDataType::float64: static_cast<double*>(data_)[offset] = value; break;
    case MLMultiArrayDataType::int8: static_cast<std::int8_t*>(data_)[offset] = saturatingCast<std::int8_t>(value); break;
    case MLMultiArrayDataType::int32: static_cast<std::int32_t*>(data_)[offset] = saturatingCast<std::int32_t>(value); break;
    case MLMultiArrayDataType::int64: static_cast<std::int64_t*>(data_)[offset] = saturatingCast<std::int64_t>(value); break;
    }
}

// Narrower integers are clamped, so 300 written to int8 is stored as 127. Floating-point targets
// go through writeDouble.
void MLMultiArray::writeInt64(std::size_t offset, std::int64_t value) {
    switch (dataType_) {
    case MLMultiArrayDataType::int8:
        static_cast<std::int8_t*>(data_)[offset] = static_cast<std::int8_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()));
        break;
    case MLMultiArrayDataType::int32:
        static_cast<std::int32_t*>(data_)[offset] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        break;
    case MLMultiArrayDataType::int64: static_cast<std::int64_t*>(data_)[offset] = value; break;
    default: writeDouble(offset, static_cast<double>(value)); break;
    }
}

void MLMultiArray::fill(double value) {
    // All-zero bytes mean zero in every element type here. Negative zero compares equal to 0.0 but
    // has its sign bit set, so it must not take this path.
    if (contiguous_ && value == 0.0 && !std::signbit(value)) {
        std::memset(data_, 0, count_ * elementSize(dataType_));
        return;
    }
    if (contiguous_ && dataType_ == MLMultiArrayDataType::float32) {
        std::fill_n(static_cast<float*>(data_), count_, static_cast<float>(value));
        return;
    }
    // Writes only addressed elements, leaving any padding between them untouched.
    for (std::size_t i = 0; i < count_; ++i) {
        writeDouble(storageOffset(i), value);
    }
}

void MLMultiArray::copyValues(const MLMultiArray& source) {
    if (source.shape_ != shape_) {
        throw MLModelError::invalidArgument("Cannot copy a multi-array of shape " + shapeDescription(source.shape_) +
                                            " into one of shape " + shapeDescription(shape_) + ".");
    }
    // Same type and dense on both sides means the bytes match one to one. memmove also allows the
    // two storages to overlap, as when an array is copied onto itself.
    if (source.dataType_ == dataType_ && contiguous_ && source.contiguous_) {
        std::memmove(data_, source.data_, count_ * elementSize(dataType_));
        return;
    }
    if (contiguous_ && source.contiguous_ && dataType_ == MLMultiArrayDataType::float32 &&
        source.dataType_ == MLMultiArrayDataType::float16) {
        dsp::convertFromHalf(static_cast<const std::uint16_t*>(source.data_), static_cast<float*>(data_), count_);
        return;
    }
    if (contiguous_ && source.contiguous_ && dataType_ == MLMultiArrayDataType::float16 &&
        source.dataType_ == MLMultiArrayDataType::float32) {
        dsp::convertToHalf(static_cast<const float*>(source.data_), static_cast<std::uint16_t*>(data_), count_);
        return;
    }
    // The high half of the type code is the kind: 2 for the integer types, 1 for the
    // floating-point ones.
    const auto isIntegral = [](MLMultiArrayDataType type) { return (static_cast<std::uint32_t>(type) >> 16) == 2; };
    const bool integral = isIntegral(dataType_);
    const bool sourceIntegral = isIntegral(source.dataType_);
    // Equal shapes let one linear index name the same element on both sides, while each array maps
    // it through its own strides.
    for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t from = source.storageOffset(i);
        const std::size_t to = storageOffset(i);
        // Integer pairs stay in int64 all the way; through double, 2^53 + 1 would arrive as 2^53.
        if (integral && sourceIntegral) {
            writeInt64(to, source.readInt64(from));
        } else {
            writeDouble(to, source.readDouble(from));
        }
    }
}

// An empty shape is written as "[]".
std::string MLMultiArray::shapeDescription(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

} // namespace platform
