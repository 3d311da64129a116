#pragma once
// Multi-dimensional arrays that models read and write: a data type, a shape, strides in
// elements, and storage that the array either owns (64-byte-aligned) or borrows from its
// creator together with a deallocator. Like the platform's arrays they are used by reference:
// hold them through std::shared_ptr, and every holder sees the same storage.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// The element types. The numeric raw values are the platform's type codes (kind in the high
/// half, bit width in the low half), which messages print, e.g. 65568 for float32.
enum class MLMultiArrayDataType : std::int32_t {
    float16 = 0x10000 | 16,
    float32 = 0x10000 | 32,
    float64 = 0x10000 | 64,
    int8 = 0x20000 | 8,
    int32 = 0x20000 | 32,
    int64 = 0x20000 | 64,
};

std::int32_t rawValue(MLMultiArrayDataType type);
/// "float16", "float32", "float64", "int8", "int32", "int64".
std::string description(MLMultiArrayDataType type);
std::size_t elementSize(MLMultiArrayDataType type);

/// Byte alignment of the storage that arrays allocate themselves.
inline constexpr std::size_t mlMultiArrayAlignment = 64;

class MLMultiArray {
public:
    using Deallocator = std::function<void(void* bytes)>;

    /// New zero-filled, 64-byte-aligned storage with row-major (contiguous) strides.
    /// Throws MLModelError (invalidArgument) for a negative dimension, allocationFailed when
    /// memory runs out.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType);
    /// New zero-filled, 64-byte-aligned storage laid out with the given strides (in elements;
    /// non-negative, one per dimension), large enough for every addressed element and at least
    /// `minimumByteCount` bytes.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType, std::vector<std::int64_t> strides,
                 std::size_t minimumByteCount = 0);
    /// An array over the caller's memory. `deallocator` (may be empty) is called with
    /// `dataPointer` when the array is destroyed.
    MLMultiArray(void* dataPointer, std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                 std::vector<std::int64_t> strides, Deallocator deallocator);
    ~MLMultiArray();

    MLMultiArray(const MLMultiArray&) = delete;
    MLMultiArray& operator=(const MLMultiArray&) = delete;

    static std::vector<std::int64_t> contiguousStrides(const std::vector<std::int64_t>& shape);

    MLMultiArrayDataType dataType() const { return dataType_; }
    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    /// Number of elements: the product of the shape (1 for a scalar of rank 0).
    std::size_t count() const { return count_; }
    void* dataPointer() const { return data_; }
    template <typename T> T* data() const { return static_cast<T*>(data_); }
    /// Bytes of storage from the data pointer up to and including the last addressed element.
    std::size_t byteCount() const { return byteCount_; }
    /// True when the strides are the row-major strides of the shape (no padding, no gaps).
    bool isContiguous() const { return contiguous_; }

    /// Storage offset, in elements, of the element at `linearIndex` in row-major order over
    /// the shape (the strides are honoured).
    std::size_t storageOffset(std::size_t linearIndex) const;

    /// Element access by linear index with numeric conversion. Reading converts the element to
    /// T; writing converts the value to the array's type (float to integer truncates toward
    /// zero and saturates; NaN becomes 0). Throws MLModelError (invalidArgument) out of range.
    template <typename T>
        requires std::is_arithmetic_v<T>
    T value(std::size_t linearIndex) const {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(readDouble(checkedOffset(linearIndex)));
        } else {
            return static_cast<T>(readInt64(checkedOffset(linearIndex)));
        }
    }
    template <typename T>
        requires std::is_arithmetic_v<T>
    void setValue(std::size_t linearIndex, T value) {
        if constexpr (std::is_floating_point_v<T>) {
            writeDouble(checkedOffset(linearIndex), static_cast<double>(value));
        } else {
            writeInt64(checkedOffset(linearIndex), static_cast<std::int64_t>(value));
        }
    }

    /// Sets every element to `value` (converted as in setValue).
    void fill(double value);
    /// Copies every element of `source` (same shape, any data type and strides) into this
    /// array, converting types; between dense float16 and float32 arrays the whole buffer is
    /// converted at once. Throws MLModelError (invalidArgument) when the shapes differ.
    void copyValues(const MLMultiArray& source);

    /// The shape written as "[1, 640, 1]".
    static std::string shapeDescription(const std::vector<std::int64_t>& shape);

private:
    std::size_t checkedOffset(std::size_t linearIndex) const;
    double readDouble(std::size_t offset) const;
    std::int64_t readInt64(std::size_t offset) const;
    void writeDouble(std::size_t offset, double value);
    void writeInt64(std::size_t offset, std::int64_t value);
    void finishLayout();

    void* data_ = nullptr;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_;
    std::size_t count_ = 0;
    std::size_t byteCount_ = 0;
    bool contiguous_ = true;
    Deallocator deallocator_;
};

} // namespace platform
