/*
 * Builds tensors that own their scalars as raw bytes, tagged with a scalar type. The list
 * constructors check the number of scalars against the shape and then delegate to the raw-pointer
 * constructor, while the multi-array constructor gathers its values into row-major order itself.
 * Because equality is defaulted and compares those bytes, 0.0 and -0.0 count as different.
 */
#include "Platform/ML/MLTensor.hpp"

#include "Platform/ML/MLModelError.hpp"

#include <cstring>

namespace platform {

std::string description(MLTensorScalarType type) {
    switch (type) {
    case MLTensorScalarType::float16: return "Float16";
    case MLTensorScalarType::float32: return "Float";
    case MLTensorScalarType::float64: return "Double";
    case MLTensorScalarType::int8: return "Int8";
    case MLTensorScalarType::uint8: return "UInt8";
    case MLTensorScalarType::int16: return "Int16";
    case MLTensorScalarType::int32: return "Int32";
    case MLTensorScalarType::int64: return "Int64";
    case MLTensorScalarType::boolean: return "Bool";
    }
    return "Unknown";
}

// Buffer sizes and copy lengths are computed from this width, so a new scalar type needs its case
// here as well as in description().
std::size_t scalarSize(MLTensorScalarType type) {
    switch (type) {
    case MLTensorScalarType::int8:
    case MLTensorScalarType::uint8:
    case MLTensorScalarType::boolean: return 1;
    case MLTensorScalarType::float16:
    case MLTensorScalarType::int16: return 2;
    case MLTensorScalarType::float32:
    case MLTensorScalarType::int32: return 4;
    case MLTensorScalarType::float64:
    case MLTensorScalarType::int64: return 8;
    }
    return 1;
}

namespace {

// The product starts at 1, so an empty shape holds one scalar; {2, 3} gives 6 and {2, 0, 3} gives
// 0.
std::size_t tensorScalarCount(const std::vector<std::int64_t>& shape) {
    std::size_t count = 1;
    for (std::int64_t dimension : shape) {
        // Checked before the cast, which would turn -1 into a huge unsigned count. The loop does
        // not stop at a zero, so {0, -1} is refused too.
        if (dimension < 0) {
            throw MLModelError::invalidArgument("A tensor cannot have the shape " + MLMultiArray::shapeDescription(shape) +
                                                ".");
        }
        count *= static_cast<std::size_t>(dimension);
    }
    return count;
}

/// The scalars, once their number is known to fit the shape.
const void* checkedTensorScalars(const std::vector<std::int64_t>& shape, std::size_t given, const void* scalars) {
    // Runs while the delegating constructor's argument is evaluated, so a mismatch throws before
    // any byte is copied.
    const std::size_t needed = tensorScalarCount(shape);
    if (given != needed) {
        throw MLModelError::invalidArgument("A tensor of shape " + MLMultiArray::shapeDescription(shape) + " needs " +
                                            std::to_string(needed) + " scalars, not " + std::to_string(given) + ".");
    }
    return scalars;
}

MLTensorScalarType tensorTypeOf(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::float16: return MLTensorScalarType::float16;
    case MLMultiArrayDataType::float32: return MLTensorScalarType::float32;
    case MLMultiArrayDataType::float64: return MLTensorScalarType::float64;
    case MLMultiArrayDataType::int8: return MLTensorScalarType::int8;
    case MLMultiArrayDataType::int32: return MLTensorScalarType::int32;
    case MLMultiArrayDataType::int64: return MLTensorScalarType::int64;
    }
    return MLTensorScalarType::float32;
}

} // namespace

// Members initialise in declaration order: the count is read from shape_, not from the moved-from
// parameter, and bytes_ is sized from that count. A float32 shape of {2, 3} takes 6 × 4 = 24
// bytes.
MLTensor::MLTensor(std::vector<std::int64_t> shape, MLTensorScalarType scalarType, const void* scalars)
    : shape_(std::move(shape)), scalarType_(scalarType), scalarCount_(tensorScalarCount(shape_)),
      bytes_(scalarCount_ * scalarSize(scalarType)) {
    // With no bytes to copy, either pointer may be null, which memcpy does not allow even for a
    // length of zero.
    if (!bytes_.empty()) {
        std::memcpy(bytes_.data(), scalars, bytes_.size());
    }
}

MLTensor::MLTensor(const std::vector<std::int64_t>& shape, const std::vector<float>& scalars)
    : MLTensor(shape, MLTensorScalarType::float32, checkedTensorScalars(shape, scalars.size(), scalars.data())) {}

MLTensor::MLTensor(const std::vector<std::int64_t>& shape, const std::vector<std::int32_t>& scalars)
    : MLTensor(shape, MLTensorScalarType::int32, checkedTensorScalars(shape, scalars.size(), scalars.data())) {}

MLTensor::MLTensor(const MLMultiArray& array)
    : shape_(array.shape()), scalarType_(tensorTypeOf(array.dataType())), scalarCount_(array.count()),
      bytes_(array.count() * elementSize(array.dataType())) {
    const std::size_t size = elementSize(array.dataType());
    const auto* source = static_cast<const std::byte*>(array.dataPointer());
    if (array.isContiguous()) {
        if (!bytes_.empty()) std::memcpy(bytes_.data(), source, bytes_.size());
        return;
    }
    // storageOffset(i) counts elements, so it is scaled to bytes: with 4-byte elements, offset 5
    // reads from byte 20.
    for (std::size_t i = 0; i < scalarCount_; ++i) {
        std::memcpy(bytes_.data() + i * size, source + array.storageOffset(i) * size, size);
    }
}

} // namespace platform
