#pragma once
// Description of PCM audio: rate, channels, sample format and layout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class SampleFormat { float32, float64, int16, int32 };

std::size_t bytesPerSample(SampleFormat format);

struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleFormat commonFormat = SampleFormat::float32;
    /// Interleaved: one buffer of frames; otherwise one buffer (plane) per channel.
    bool interleaved = false;

    /// A format exists only for a positive, finite rate and 1 to 64 channels.
    static std::optional<AudioFormat> make(SampleFormat format, double sampleRate, std::uint32_t channels,
                                           bool interleaved);
    /// Mono, non-interleaved 32-bit float at `sampleRate`.
    static std::optional<AudioFormat> monoFloat(double sampleRate);

    std::uint32_t bufferCount() const { return interleaved ? 1 : channelCount; }
    std::size_t bytesPerFrameInBuffer() const {
        return bytesPerSample(commonFormat) * (interleaved ? channelCount : 1);
    }
    bool isMonoFloat() const {
        return channelCount == 1 && commonFormat == SampleFormat::float32 && !interleaved;
    }
    /// For example "2 ch, 48000 Hz, Float32, deinterleaved".
    std::string description() const;

    bool operator==(const AudioFormat&) const = default;
};

} // namespace platform
