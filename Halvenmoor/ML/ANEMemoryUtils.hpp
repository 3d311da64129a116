#pragma once
// Multi-arrays laid out for the Neural Engine: storage aligned to 64 bytes, innermost rows
// padded to 16 elements, views that share a source's memory, stride-aware copies and
// conversion to 16-bit floats. The layout is kept as the models expect it; the arrays are
// ordinary platform arrays that every model of this layer reads on the CPU.

#include "Platform/ML/MLMultiArray.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace halvenmoor {

class ANEMemoryUtils {
public:
    static constexpr std::size_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;

    class ANEMemoryError : public std::runtime_error {
    public:
        enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
        explicit ANEMemoryError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const ANEMemoryError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    /// A new array of `shape` over 64-byte-aligned memory that it owns, with the aligned strides
    /// of `calculateOptimalStrides`; zero-filled when `zeroClear`. Throws ANEMemoryError
    /// (allocationFailed), or the platform's error for a shape it cannot hold.
    static std::shared_ptr<platform::MLMultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                      platform::MLMultiArrayDataType dataType,
                                                                      bool zeroClear);
    /// Row-major strides over the shape with its innermost dimension rounded up to 16.
    static std::vector<std::int64_t> calculateOptimalStrides(const std::vector<std::int64_t>& shape);
    /// 2 for float16, 8 for float64 and int64, 4 otherwise.
    static std::size_t getElementSize(platform::MLMultiArrayDataType dataType);
    /// Bytes an aligned array of this shape and type takes: its extent (stride[0] × d0) times the
    /// element size, rounded up to a multiple of 64, at least 64.
    static std::size_t alignedByteCount(const std::vector<std::int64_t>& shape, platform::MLMultiArrayDataType dataType);

    /// An array over the source's memory from `offset` elements on, with `shape` and the
    /// source's type, laid out with `strides` (the aligned strides of the shape when absent).
    /// The view keeps the source alive and owns nothing. Throws ANEMemoryError (invalidShape)
    /// when the view would reach past the source's storage.
    static std::shared_ptr<platform::MLMultiArray> createZeroCopyView(
        const std::shared_ptr<platform::MLMultiArray>& source, std::int64_t offset,
        const std::vector<std::int64_t>& shape, const std::optional<std::vector<std::int64_t>>& strides = std::nullopt);

    /// Copies the source's values into the destination, honouring both arrays' strides. Both
    /// must have the same shape and type and an innermost stride of 1; otherwise
    /// ANEMemoryError (invalidShape, or unsupportedDataType for differing types).
    static void strideAwareCopy(const platform::MLMultiArray& source, platform::MLMultiArray& destination);

    /// A new aligned float16 array of the source's shape holding its values. Throws
    /// ANEMemoryError (unsupportedDataType) unless the source is float32.
    static std::shared_ptr<platform::MLMultiArray> convertToFloat16(const platform::MLMultiArray& source);
};

} // namespace halvenmoor
