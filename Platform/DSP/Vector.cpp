/*
 * Plain loops over float arrays, plus conversion between 32-bit and 16-bit floats done with
 * integers on the bit patterns. No function keeps state, allocates or checks its pointers, so the
 * caller must supply enough elements for the count and strides. The array conversions call the
 * single-value ones for each element, so the rounding rules live in one place.
 */
#include "Platform/DSP/Vector.hpp"

#include <cstring>
#include <limits>

namespace platform::dsp {

// Element i is read before it is written and not read again, so `out` may be `a` or `b` itself; a
// shifted overlap could read results already stored.
void multiply(const float* a, const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] * b[i];
}

void add(const float* a, const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] + b[i];
}

void scale(const float* a, float scalar, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] * scalar;
}

void scaledAdd(const float* a, float scalar, const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] * scalar + b[i];
}

float sumOfSquares(const float* a, std::size_t count) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += a[i] * a[i];
    return sum;
}

float dot(const float* a, const float* b, std::size_t count) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

void fill(float* out, float value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = value;
}

MaximumWithIndex maximumWithIndex(const float* a, std::size_t count, std::ptrdiff_t stride) {
    MaximumWithIndex best{-std::numeric_limits<float>::infinity(), 0};
    // Lets the first number win even when it is -infinity, which is not greater than the start
    // value: {NaN, -infinity} gives index 1, not 0.
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = a[static_cast<std::ptrdiff_t>(i) * stride];
        if (value != value) continue; // NaN
        if (!found || value > best.value) {
            // Stores the step number, so the element sits at a[index * stride]. The strict
            // comparison above keeps the first of equal maxima.
            best = {value, i};
            found = true;
        }
    }
    return best;
}

void stridedCopy(const float* source, std::ptrdiff_t sourceStride, float* destination,
                 std::ptrdiff_t destinationStride, std::size_t count) {
    // memmove allows the ranges to overlap; the loop below copies front to back and could read
    // elements it has already overwritten.
    if (sourceStride == 1 && destinationStride == 1) {
        std::memmove(destination, source, count * sizeof(float));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::ptrdiff_t>(i);
        destination[index * destinationStride] = source[index * sourceStride];
    }
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF) { // infinity or NaN (NaN keeps a quiet bit so it stays NaN)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    }
    // Moves from bias 127 to bias 15: 1.0 has 127 and becomes 15, while 65536 has 143 and becomes
    // 31, the field reserved for infinity and NaN.
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 0x1F) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (halfExponent <= 0) {
        if (halfExponent < -10) return sign; // too small even for a subnormal: signed zero
        mantissa |= 0x800000u;               // the implicit leading one
        // Scales to units of 2^-24, the subnormal step: 2^-24 itself has halfExponent -9, so a
        // shift of 23 turns 0x800000 into 1. The shift stays within 14 to 24.
        const int shift = 14 - halfExponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1FFFu;
    // A carry out of the fraction raises the exponent, which is the correct next value: 65520 is a
    // tie above the odd 0x7BFF and becomes 0x7C00.
    if (remainder > 0x1000u || (remainder == 0x1000u && (half & 1u))) ++half; // may carry into infinity
    return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            int shift = 0;
            // Ends because the mantissa is not zero. For 0x0001 it takes 10 shifts, and the
            // exponent 127 - 15 + 1 - 10 = 103 stands for 2^-24.
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                ++shift;
            }
            mantissa &= 0x3FFu;
            bits = sign | (static_cast<std::uint32_t>(127 - 15 + 1 - shift) << 23) | (mantissa << 13);
        }
    } else if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // Unsigned wrap-around for exponents below 15 cancels out when 127 is added: 1 - 15 + 127
        // = 113.
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void convertToHalf(const float* source, std::uint16_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] = floatToHalf(source[i]);
}

void convertFromHalf(const std::uint16_t* source, float* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] = halfToFloat(source[i]);
}

} // namespace platform::dsp
