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

/// Copies `count` elements from source[i * sourceStride] to destination[i * destinationStride].
void stridedCopy(const float* source, std::ptrdiff_t sourceStride, float* destination,
                 std::ptrdiff_t destinationStride, std::size_t count);

/// IEEE 754 binary16 bits of a float, rounded to nearest even; overflow gives infinity, NaN stays NaN.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);
void convertToHalf(const float* source, std::uint16_t* destination, std::size_t count);
void convertFromHalf(const std::uint16_t* source, float* destination, std::size_t count);

} // namespace platform::dsp
