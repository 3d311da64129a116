#pragma once
// Vector arithmetic on 32-bit floats, strided copies and 16-bit float conversion.
// Lengths are element counts; strides are in elements.

#include <cstddef>
#include <cstdint>

namespace platform::dsp {

/// out[i] = a[i] * b[i]. `out` may alias `a` or `b`.
void multiply(const float* a, const float* b, float* out, std::size_t count);
/// out[i] = a[i] + b[i]. `out` may alias `a` or `b`.
void add(const float* a, const float* b, float* out, std::size_t count);
/// out[i] = a[i] * scalar.
void scale(const float* a, float scalar, float* out, std::size_t count);
/// out[i] = a[i] * scalar + b[i] (a scaled add).
void scaledAdd(const float* a, float scalar, const float* b, float* out, std::size_t count);
/// Σ a[i]², added in order.
float sumOfSquares(const float* a, std::size_t count);
/// Σ a[i] · b[i].
float dot(const float* a, const float* b, std::size_t count);
void fill(float* out, float value, std::size_t count);

/// The largest element and its index (an index counts elements, not `stride` steps); the first
/// one wins ties. NaN elements are never chosen. With no element, or only NaN elements, the
/// value is −infinity and the index 0.
struct MaximumWithIndex {
    float value;
    std::size_t index;
    bool operator==(const MaximumWithIndex&) const = default;
};
MaximumWithIndex maximumWithIndex(const float* a, std::size_t count, std::ptrdiff_t stride = 1);

/// Copies `count` elements from source[i * sourceStride] to destination[i * destinationStride].
void stridedCopy(const float* source, std::ptrdiff_t sourceStride, float* destination,
                 std::ptrdiff_t destinationStride, std::size_t count);

/// IEEE 754 binary16 bits of a float, rounded to nearest even; overflow gives infinity, NaN stays NaN.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);
void convertToHalf(const float* source, std::uint16_t* destination, std::size_t count);
void convertFromHalf(const std::uint16_t* source, float* destination, std::size_t count);

} // namespace platform::dsp
