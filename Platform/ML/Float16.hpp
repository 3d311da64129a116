#pragma once
// IEEE 754 half-precision numbers kept as their 16-bit patterns, and conversion of single
// values and whole buffers between them and 32-bit floats (round to nearest, ties to even).

#include <cstddef>
#include <cstdint>

namespace platform {

std::uint16_t float16FromFloat32(float value);
float float32FromFloat16(std::uint16_t bits);

/// Converts `count` consecutive values; the buffers must not overlap.
void convertFloat32ToFloat16(const float* source, std::uint16_t* destination, std::size_t count);
void convertFloat16ToFloat32(const std::uint16_t* source, float* destination, std::size_t count);

} // namespace platform
