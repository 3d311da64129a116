/*
 * Sizes samples, builds checked AudioFormat values and puts them into words, without any shared
 * state; monoFloat goes through make and so has the same limits.
 */
#include "Platform/Audio/AudioFormat.hpp"

#include <cmath>
#include <cstdio>

namespace platform {

std::size_t bytesPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::float32: return 4;
    case SampleFormat::float64: return 8;
    case SampleFormat::int16: return 2;
    case SampleFormat::int32: return 4;
    }
    return 4;
}

std::optional<AudioFormat> AudioFormat::make(SampleFormat format, double sampleRate, std::uint32_t channels,
                                             bool interleaved) {
    // NaN fails every comparison, so !(sampleRate > 0) rejects it along with zero and negative
    // rates; infinity passes that test and needs isfinite.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || channels == 0 || channels > 64) return std::nullopt;
    // The values follow the order of the fields, rate first, not that of the parameters.
    return AudioFormat{sampleRate, channels, format, interleaved};
}

std::optional<AudioFormat> AudioFormat::monoFloat(double sampleRate) {
    return make(SampleFormat::float32, sampleRate, 1, false);
}

std::string AudioFormat::description() const {
    const char* name = "Float32";
    switch (commonFormat) {
    case SampleFormat::float32: name = "Float32"; break;
    case SampleFormat::float64: name = "Float64"; break;
    case SampleFormat::int16: name = "Int16"; break;
    case SampleFormat::int32: name = "Int32"; break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%u ch, %g Hz, %s, %s", channelCount, sampleRate, name,
                  interleaved ? "interleaved" : "deinterleaved");
    return text;
}

} // namespace platform
