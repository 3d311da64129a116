/*
 * Converts between 32-bit floats and half-precision patterns with integer arithmetic on the bits.
 * Each direction separates sign, exponent and mantissa, then treats infinity and NaN, normal
 * numbers, subnormals and zero apart. The buffer functions apply the single-value ones element by
 * element.
 */
#include "Platform/ML/Float16.hpp"

#include <cstring>

namespace platform {

std::uint16_t float16FromFloat32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFFu) { // infinity or NaN (NaN keeps a set quiet bit)
        // The quiet bit keeps the mantissa non-zero; without it, a NaN with only low bits set
        // would turn into infinity.
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
    }
    // Moves the exponent from bias 127 to bias 15: 1.0 has 127, becomes 15 and gives 0x3C00.
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 0x1F) { // too large: infinity
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (halfExponent <= 0) { // subnormal half or zero
        // Below half of the smallest subnormal, 2^-24, so the value rounds to a signed zero.
        if (halfExponent < -10) {
            return static_cast<std::uint16_t>(sign);
        }
        mantissa |= 0x800000u; // the implicit leading one
        // For 2^-24 the exponent is 103, halfExponent is -9 and the shift 23, which leaves a half
        // of 1.
        const int shift = 14 - halfExponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (half & 1u) != 0)) {
            // A carry out of 0x3FF gives 0x400, which is the smallest normal half.
            ++half;
        }
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1FFFu;
    // 65520.0 is a tie on the odd pattern 0x7BFF, so it goes up to 0x7C00, infinity.
    if (remainder > 0x1000u || (remainder == 0x1000u && (half & 1u) != 0)) {
        ++half; // a carry into the exponent is right, up to infinity
    }
    return static_cast<std::uint16_t>(sign | half);
}

float float32FromFloat16(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1Fu) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else { // subnormal half: normalise
        // Shifts until the leading one reaches bit 10, lowering the exponent each time: 0x0001
        // takes ten shifts, from 113 to 103, which is 2^-24.
        exponent = 127 - 15 + 1;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void convertFloat32ToFloat16(const float* source, std::uint16_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = float16FromFloat32(source[i]);
    }
}

void convertFloat16ToFloat32(const std::uint16_t* source, float* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = float32FromFloat16(source[i]);
    }
}

} // namespace platform
