#pragma once
// A tensor value: a shape, a scalar type and its scalars, contiguous in row-major order. Unlike a
// multi-array it owns a plain copy of its values; it is what a model hands back when the caller
// asks for values rather than arrays to write into.

#include "Platform/ML/MLMultiArray.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class MLTensorScalarType { float16, float32, float64, int8, uint8, int16, int32, int64, boolean };

/// The scalar type's name as callers print it: "Float16", "Float", "Double", "Int8", "UInt8",
/// "Int16", "Int32", "Int64", "Bool".
std::string description(MLTensorScalarType type);
std::size_t scalarSize(MLTensorScalarType type);

class MLTensor {
public:
    /// A tensor of `shape` whose scalars are the bytes at `scalars` (as many as the shape holds,
    /// in row-major order; float16 as its IEEE bits). Throws MLModelError (invalidArgument) for a
    /// negative dimension.
    MLTensor(std::vector<std::int64_t> shape, MLTensorScalarType scalarType, const void* scalars);
    /// Throw MLModelError (invalidArgument) unless the list holds exactly the shape's count.
    MLTensor(const std::vector<std::int64_t>& shape, const std::vector<float>& scalars);
    MLTensor(const std::vector<std::int64_t>& shape, const std::vector<std::int32_t>& scalars);
    /// The array's shape and values, in row-major order whatever its strides.
    explicit MLTensor(const MLMultiArray& array);

    const std::vector<std::int64_t>& shape() const { return shape_; }
    MLTensorScalarType scalarType() const { return scalarType_; }
    std::size_t scalarCount() const { return scalarCount_; }
    /// The scalars' bytes, scalarCount() × scalarSize(scalarType()) of them.
    const std::byte* bytes() const { return bytes_.data(); }

    bool operator==(const MLTensor&) const = default;

private:
    std::vector<std::int64_t> shape_;
    MLTensorScalarType scalarType_;
    std::size_t scalarCount_ = 0;
    std::vector<std::byte> bytes_;
};

} // namespace platform
