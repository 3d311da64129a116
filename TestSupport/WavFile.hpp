#pragma once
// WAV fixtures: writes 16-bit PCM, 24-bit PCM and 32-bit float files from float samples, reads
// WAV files back into float samples, and makes test signals (sine, silence, seeded white noise).
// Samples are in [-1, 1]; integer formats clamp and round, reading divides by 2^(bits-1).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

enum class WavSampleFormat { pcm16, pcm24, float32 };

struct WavFormat {
    int sampleRate = 16000;
    int channels = 1;
    WavSampleFormat sampleFormat = WavSampleFormat::pcm16;

    bool operator==(const WavFormat&) const = default;
};

struct WavAudio {
    WavFormat format;
    /// Interleaved: frame 0 channel 0, frame 0 channel 1, …
    std::vector<float> samples;

    std::size_t frameCount() const;
    double duration() const;
    /// The samples of one channel.
    std::vector<float> channel(int index) const;

    bool operator==(const WavAudio&) const = default;
};

/// Encodes interleaved samples; their count must be a multiple of `format.channels`.
std::string encodeWav(const std::vector<float>& interleaved, const WavFormat& format);
/// Encodes one vector per channel (all of one length).
std::string encodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavSampleFormat sampleFormat);

void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved, const WavFormat& format);
void writeWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavSampleFormat sampleFormat);

/// Decodes 16-bit PCM, 24-bit PCM and 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE; unknown chunks
/// are skipped. Throws std::runtime_error naming the problem for anything else or a broken file.
WavAudio decodeWav(std::string_view bytes);
WavAudio readWav(const std::filesystem::path& path);

/// A sine of `frequency` Hz, `frames` samples long.
std::vector<float> makeSine(double frequency, int sampleRate, std::size_t frames, float amplitude = 0.5f);
std::vector<float> makeSilence(std::size_t frames);
/// Uniform white noise in [-amplitude, amplitude]; the same seed gives the same samples everywhere.
std::vector<float> makeWhiteNoise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f);
/// Interleaves per-channel samples (all of one length).
std::vector<float> interleave(const std::vector<std::vector<float>>& channels);

} // namespace testsupport
