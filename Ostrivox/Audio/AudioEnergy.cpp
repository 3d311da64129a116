/*
 * Measures how loud audio samples are and derives decisions from it. The root mean square is the
 * base: it gives the average energy, the relative energy on a decibel scale and the per-chunk
 * voice decisions. Voice detection over recent audio takes relative energies that were computed
 * beforehand, not samples. The waveform image stands apart and copies sample memory straight into
 * pixels.
 */
#include "Ostrivox/Audio/AudioProcessor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/DSP/Vector.hpp"

namespace ostrivox {

float AudioProcessor::rootMeanSquare(const float* samples, std::size_t count) {
    // An empty input counts as silence; dividing by a count of zero would give NaN.
    if (count == 0) return 0;
    return std::sqrt(platform::dsp::sumOfSquares(samples, count) / static_cast<float>(count));
}

float AudioProcessor::calculateAverageEnergy(const std::vector<float>& samples) {
    return rootMeanSquare(samples.data(), samples.size());
}

// The minimum and maximum are taken over absolute values, so a sample of -0.8 counts as 0.8.
AudioProcessor::Energy AudioProcessor::calculateEnergy(const std::vector<float>& samples) {
    Energy energy{calculateAverageEnergy(samples), 0, 0};
    // Leaves before the minimum is set to infinity, so an empty input reports zeros.
    if (samples.empty()) return energy;
    energy.min = std::numeric_limits<float>::infinity();
    for (float sample : samples) {
        energy.max = std::max(energy.max, std::fabs(sample));
        energy.min = std::min(energy.min, std::fabs(sample));
    }
    return energy;
}

// Maps the reference level to 0 and full scale, 0 dB, to 1. With the default floor of 0.001, or
// -60 dB, an average of 0.1 is -20 dB and gives 40/60, about 0.67.
float AudioProcessor::calculateRelativeEnergy(const std::vector<float>& samples, std::optional<float> reference) {
    const float signalDecibels = 20 * std::log10(calculateAverageEnergy(samples));
    // The lower bound of 1e-8 keeps the logarithm finite when the reference is zero or negative.
    const float floor = reference ? std::max(*reference, 1e-8f) : 0.001f;
    const float referenceDecibels = 20 * std::log10(floor);
    const float relative = (signalDecibels - referenceDecibels) / (0 - referenceDecibels);
    // Must come before the clamp, which would pass NaN through. A reference and a signal of
    // exactly 1 both give 0 dB, and so 0/0. Pure silence gives minus infinity instead, which the
    // clamp turns into 0.
    if (std::isnan(relative)) return 0;
    return std::clamp(relative, 0.0f, 1.0f);
}

bool AudioProcessor::isVoiceDetected(const std::vector<float>& relativeEnergies, float nextBufferInSeconds, float silenceThreshold) {
    // Each energy value stands for a tenth of a second.
    const float frames = nextBufferInSeconds / 0.1f;
    if (!std::isfinite(frames) || frames <= 0) return false;
    // The comparison is made in floating point so that a huge duration is never cast to an
    // integer; it just selects the whole history.
    const std::size_t wanted = frames >= static_cast<float>(relativeEnergies.size()) ? relativeEnergies.size()
                                                                                       : static_cast<std::size_t>(frames);
    const auto newest = relativeEnergies.end() - static_cast<std::ptrdiff_t>(wanted);
    // Looks at the older part of the window: of 30 values the first 20 are checked, of 15 the
    // first 10, and of 6 all 6. The subtraction is signed because wanted may be below 10.
    const std::size_t considered = std::min<std::size_t>(wanted, std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(wanted) - 10, 10));
    return std::any_of(newest, newest + static_cast<std::ptrdiff_t>(considered),
                       [silenceThreshold](float energy) { return energy > silenceThreshold; });
}

std::vector<SampleRange> AudioProcessor::calculateNonSilentChunks(const std::vector<float>& samples) {
    return EnergyVAD::makeDefault()->calculateActiveChunks(samples);
}

std::vector<bool> AudioProcessor::calculateVoiceActivityInChunks(const std::vector<float>& samples, std::int64_t chunkCount,
                                                                 std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
                                                                 float energyThreshold) {
    return calculateVoiceActivityInChunks(samples.data(), samples.size(), chunkCount, frameLengthSamples, frameOverlapSamples,
                                          energyThreshold);
}

std::vector<bool> AudioProcessor::calculateVoiceActivityInChunks(const float* samples, std::size_t sampleCount, std::int64_t chunkCount,
                                                                 std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
                                                                 float energyThreshold) {
    std::vector<bool> decisions;
    // A negative chunk count cast to an unsigned size would ask for a huge reservation, so it is
    // raised to zero first.
    decisions.reserve(static_cast<std::size_t>(std::max<std::int64_t>(chunkCount, 0)));
    const auto count = static_cast<std::int64_t>(sampleCount);
    for (std::int64_t chunk = 0; chunk < chunkCount; ++chunk) {
        const std::int64_t start = chunk * frameLengthSamples;
        // The window runs past its own chunk by the overlap and is cut at the end of the samples.
        // With a length of 1600 and an overlap of 160, chunk 1 covers 1600 up to 3360.
        const std::int64_t end = std::min(start + frameLengthSamples + frameOverlapSamples, count);
        // Chunks beyond the samples count as silent, so the result still has one entry per
        // requested chunk.
        if (start >= end) {
            decisions.push_back(false);
            continue;
        }
        const float energy = rootMeanSquare(samples + start, static_cast<std::size_t>(end - start));
        decisions.push_back(energy > energyThreshold);
    }
    return decisions;
}

std::optional<AudioProcessor::WaveformImage> AudioProcessor::createWaveformImage(const std::vector<float>& samples, double width,
                                                                                 double height) {
    // Sides below 1e9 keep the product of width and height under 1e18, which fits in 64 bits.
    if (!std::isfinite(width) || !std::isfinite(height) || width >= 1e9 || height >= 1e9) return std::nullopt;
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    // Fractions have been cut off by now, so a width of 0.9 is 0 and is refused. There must be at
    // least one sample per pixel.
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > samples.size()) return std::nullopt;
    WaveformImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h) * 4)};
    // Copies the raw bytes of the leading samples, one four-byte float per four-byte pixel. The
    // length comes from the pixel buffer, which the test above limits to the sample data.
    std::memcpy(image.pixels.data(), samples.data(), image.pixels.size());
    return image;
}

} // namespace ostrivox
