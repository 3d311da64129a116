#pragma once
// Conversion of any audio the library is handed (a file, a PCM buffer, a capture buffer, samples
// at another rate) into the models' format: contiguous mono 32-bit float samples at one rate.

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/CaptureBuffer.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

class AudioConverterError : public std::runtime_error {
public:
    enum class Kind {
        conversionFailed,
        sampleBufferCopyFailed,
        failedToCreateConverter,
        failedToCreateBuffer,
        sampleBufferFormatMissing,
        failedToCreateSourceFormat,
        /// A file could be read only in part: `decodedSamples` holds what came before the damage,
        /// already converted, for a caller that wants to offer it with a warning.
        incompleteRead,
    };

    static AudioConverterError conversionFailed(std::optional<std::string> underlyingError);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();
    /// `message` is the file error's sentence.
    static AudioConverterError incompleteRead(const std::string& message, std::vector<float> decodedSamples,
                                              double decodedSeconds);

    Kind kind() const { return kind_; }
    const std::optional<std::string>& underlyingError() const { return underlyingError_; }
    std::int32_t status() const { return status_; }
    const std::vector<float>& decodedSamples() const { return decodedSamples_; }
    double decodedSeconds() const { return decodedSeconds_; }

private:
    AudioConverterError(Kind kind, const std::string& message);
    Kind kind_;
    std::optional<std::string> underlyingError_;
    std::int32_t status_ = 0;
    std::vector<float> decodedSamples_;
    double decodedSeconds_ = 0;
};

class AudioConverter {
public:
    /// 16000 Hz, one channel, 32-bit float, not interleaved; debug off.
    AudioConverter();
    /// No format means the default one.
    explicit AudioConverter(std::optional<platform::AudioFormat> targetFormat, bool debug = false);
    /// Mono non-interleaved 32-bit float at `sampleRate`; throws std::invalid_argument unless the
    /// rate is positive and finite.
    explicit AudioConverter(double sampleRate, bool debug = false);

    static platform::AudioFormat defaultTargetFormat();

    const AppLogger& logger() const { return logger_; }
    const platform::AudioFormat& targetFormat() const { return targetFormat_; }
    bool debug() const { return debug_; }

    /// Mono samples at the target rate. Opening and reading failures are platform::AudioFileError;
    /// a file damaged after some audio was decoded fails with AudioConverterError::incompleteRead,
    /// which carries the audio decoded before the damage.
    std::vector<float> resampleAudioFile(const std::filesystem::path& path) const;
    std::vector<float> resampleBuffer(const platform::PCMBuffer& buffer) const;
    std::vector<float> resample(const std::vector<float>& samples, double sampleRate) const;
    std::vector<float> resampleSampleBuffer(const platform::CaptureBuffer& sampleBuffer) const;
    /// A PCM buffer in the capture buffer's own format holding all its frames.
    platform::PCMBuffer extractAVAudioPCMBuffer(const platform::CaptureBuffer& sampleBuffer) const;

    /// `buffer`'s channels averaged into mono float at `destination`'s rate (a stereo recording
    /// with one microphone per speaker keeps both speakers).
    std::vector<float> convertBuffer(const platform::PCMBuffer& buffer, const platform::AudioFormat& destination) const;
    /// The path for three or more channels: every channel weighs 1/channels, then linear
    /// interpolation to the destination rate.
    std::vector<float> mixDownAndResample(const platform::PCMBuffer& buffer,
                                          const platform::AudioFormat& destination) const;
    /// Mono samples of a buffer at its own rate: its channels averaged, each weighing 1/channels.
    static std::vector<float> monoSamples(const platform::PCMBuffer& buffer);
    std::vector<float> resampleSamples(const std::vector<float>& samples, double sourceRate,
                                       double destinationRate) const;
    bool matchesTargetFormat(const platform::PCMBuffer& buffer) const;

private:
    AppLogger logger_{"AudioConverter"};
    platform::AudioFormat targetFormat_;
    bool debug_ = false;
};

/// Text of a double the way the library prints numbers in its logs: shortest form that reads
/// back the same, with ".0" for whole numbers ("48000.0", "0.3333333333333333").
std::string decimalText(double value);
/// The same for a 32-bit float: the shortest decimal that reads back as the same float ("0.9").
std::string decimalText(float value);

} // namespace halvenmoor
