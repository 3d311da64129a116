#pragma once
// The audio front end's class-level operations: loudness measures of 16 kHz mono samples and the
// voice checks built on them (energy is the root-mean-square amplitude, peaks are magnitudes),
// and the waveform image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Ostrivox/Audio/VoiceActivityDetector.hpp"

namespace ostrivox {

class AudioProcessor {
public:
    struct Energy {
        float avg = 0;
        float max = 0;
        float min = 0;
        bool operator==(const Energy&) const = default;
    };

    /// RMS of `count` samples; 0 for none.
    static float rootMeanSquare(const float* samples, std::size_t count);
    static float calculateAverageEnergy(const std::vector<float>& samples);
    /// RMS, largest and smallest magnitude.
    static Energy calculateEnergy(const std::vector<float>& samples);
    /// The RMS on a decibel scale from the reference (default 0.001, at least 1e-8) to full
    /// scale, limited to 0 ... 1; silence and NaN give 0.
    static float calculateRelativeEnergy(const std::vector<float>& samples, std::optional<float> reference = std::nullopt);
    /// Whether the relative energies (one per 0.1 s, oldest first) of the newest
    /// `nextBufferInSeconds` hold a value above the threshold, leaving out the last second when
    /// more than two seconds are new. Non-finite or negative seconds count as none.
    static bool isVoiceDetected(const std::vector<float>& relativeEnergies, float nextBufferInSeconds, float silenceThreshold);
    /// The speech stretches the default energy detector finds.
    static std::vector<SampleRange> calculateNonSilentChunks(const std::vector<float>& samples);
    /// For each chunk i, whether the RMS of samples i·L ..< min(i·L + L + O, n) is strictly above
    /// the threshold. A negative count gives no chunks; a chunk starting at or past the end is
    /// silence.
    static std::vector<bool> calculateVoiceActivityInChunks(const std::vector<float>& samples, std::int64_t chunkCount,
                                                            std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
                                                            float energyThreshold);

    /// The samples' bytes as a w × h image of 32-bit pixels (8 bits a component, premultiplied
    /// alpha first in little-endian words), w × 4 bytes per row: one sample per pixel.
    struct WaveformImage {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> pixels{};
    };
    /// None when the truncated size is not positive and finite, or fewer than w × h samples exist.
    static std::optional<WaveformImage> createWaveformImage(const std::vector<float>& samples, double width, double height);
};

} // namespace ostrivox
