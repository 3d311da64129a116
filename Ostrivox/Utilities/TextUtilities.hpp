#pragma once
// How well a decoded window compresses: text that repeats itself compresses far better than
// speech, and a ratio above the decoding options' threshold sends the window back for decoding
// at a higher temperature.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrivox::TextUtilities {

/// UTF-8 bytes ÷ raw DEFLATE bytes; +∞ for an empty text or when compression fails.
float compressionRatio(const std::string& text);
/// (4 × tokens) ÷ raw DEFLATE bytes of the ids laid out as little-endian 32-bit integers;
/// +∞ when compression fails.
float compressionRatio(const std::vector<std::int64_t>& tokens);

/// The DEFLATE level the ratio is measured with.
inline constexpr int compressionLevel = 5;

} // namespace ostrivox::TextUtilities
