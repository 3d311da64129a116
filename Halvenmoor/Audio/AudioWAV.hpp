#pragma once
// 16-bit PCM mono WAV file images of float samples (the synthesis engines return their audio so).

#include <cstdint>
#include <vector>

namespace halvenmoor {

struct AudioWAV {
    /// The bytes of a complete WAV file: a 44-byte header and the samples, clamped to [−1, 1],
    /// scaled by 32767 and truncated toward zero. With `normalize`, samples are first divided by
    /// the peak. Throws std::invalid_argument for a rate outside [0, 2^31) or more samples than a
    /// WAV header can count.
    static std::vector<std::uint8_t> data(const std::vector<float>& samples, double sampleRate, bool normalize);
};

} // namespace halvenmoor
