/*
 * Turns PCM buffers, capture buffers, sample lists and audio files into mono float samples at the
 * converter's target rate. Buffers are first averaged down to one channel and then resampled: mono
 * and stereo through the platform's rate converter, three or more channels by linear
 * interpolation. Files are read in chunks, and the mixed chunks feed one running converter, so
 * that no seams arise between them. Failures surface as AudioConverterError, and a file that
 * breaks off midway still hands over what was decoded.
 */
#include "Halvenmoor/Audio/AudioConverter.hpp"

#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Audio/SampleStorage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace halvenmoor {

using platform::AudioFormat;
using platform::PCMBuffer;

AudioConverterError::AudioConverterError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

AudioConverterError AudioConverterError::conversionFailed(std::optional<std::string> underlyingError) {
    AudioConverterError error(Kind::conversionFailed,
                              "Audio conversion failed: " + (underlyingError ? *underlyingError : "Unknown error"));
    // Moved only after the message above has been built from it.
    error.underlyingError_ = std::move(underlyingError);
    return error;
}
AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status) {
    AudioConverterError error(Kind::sampleBufferCopyFailed, "Failed to copy samples from CMSampleBuffer (status: " +
                                                                std::to_string(status) + ")");
    error.status_ = status;
    return error;
}
AudioConverterError AudioConverterError::failedToCreateConverter() {
    return {Kind::failedToCreateConverter, "Failed to create audio converter"};
}
AudioConverterError AudioConverterError::failedToCreateBuffer() {
    return {Kind::failedToCreateBuffer, "Failed to create conversion buffer"};
}
AudioConverterError AudioConverterError::sampleBufferFormatMissing() {
    return {Kind::sampleBufferFormatMissing, "Sample buffer is missing a valid audio format description."};
}
AudioConverterError AudioConverterError::failedToCreateSourceFormat() {
    return {Kind::failedToCreateSourceFormat, "Failed to create a source audio format description for CMSampleBuffer."};
}
// Carries the audio recovered before the failure, so that a caller who catches it can still use
// that part.
AudioConverterError AudioConverterError::incompleteRead(const std::string& message, std::vector<float> decodedSamples,
                                                        double decodedSeconds) {
    AudioConverterError error(Kind::incompleteRead, message);
    error.decodedSamples_ = std::move(decodedSamples);
    error.decodedSeconds_ = decodedSeconds;
    return error;
}

namespace {

template <class Number>
std::string shortestDecimalText(Number value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // to_chars writes whole numbers without a fraction, so 3 becomes "3.0". The letters in the set
    // leave exponents, "inf" and "nan" as they are.
    if (out.find_first_of(".enai") == std::string::npos) out += ".0";
    return out;
}

} // namespace

std::string decimalText(double value) { return shortestDecimalText(value); }
// A separate overload matters: 0.1f prints as "0.1" here, but widened to double it would print as
// "0.10000000149011612".
std::string decimalText(float value) { return shortestDecimalText(value); }

namespace {

/// One mono signal from `sourceRate` to `destinationRate`: the whole input, then the drain.
std::vector<float> resampleMono(const float* samples, std::size_t count, double sourceRate, double destinationRate) {
    // Equal rates give an exact copy, with no filter touching the samples.
    if (sourceRate == destinationRate) return std::vector<float>(samples, samples + count);
    auto converter = platform::SampleRateConverter::make(sourceRate, destinationRate);
    if (!converter) throw AudioConverterError::failedToCreateConverter();
    std::vector<float> output;
    // The 64 extra samples leave room for rounding and the drain: 100 samples from 8000 to 16000
    // Hz reserve 264.
    platform::reserveSamples(output, static_cast<std::size_t>(std::ceil(destinationRate / sourceRate * static_cast<double>(count))) + 64);
    if (!converter->convert(samples, count, output)) throw AudioConverterError::conversionFailed(std::nullopt);
    // Without the drain, samples the converter still holds back would be missing from the end.
    if (!converter->finish(output)) throw AudioConverterError::conversionFailed(std::nullopt);
    return output;
}

/// Every channel weighs 1/channels: summed in channel order in single precision (from +0), then
/// scaled. Planar float buffers are read in place, in one pass over all channels at once, into
/// `mix`, whose room is reused; other layouts go through their float conversion.
void channelAverageInto(const PCMBuffer& buffer, std::vector<float>& mix) {
    const std::uint32_t channels = buffer.format().channelCount;
    const std::size_t frames = buffer.frameLength();
    if (channels <= 1) {
        // A single channel is copied without weighting, and converted to float only when it has no
        // float data to read.
        if (const float* data = buffer.floatChannelData(0)) {
            mix.assign(data, data + frames);
        } else {
            mix = buffer.channelAsFloat(0);
        }
        return;
    }
    const float weight = 1.0f / static_cast<float>(channels);
    std::vector<const float*> planes(channels);
    bool planarFloat = true;
    // Stops looking up planes at the first null one, so the planes may be used only while
    // planarFloat is true.
    for (std::uint32_t ch = 0; ch < channels; ++ch) planarFloat = planarFloat && (planes[ch] = buffer.floatChannelData(ch));
    mix.resize(frames);
    if (planarFloat && channels == 2) {
        const float* left = planes[0];
        const float* right = planes[1];
        // Starting from 0.0f matters for negative zeros: two of them add up to -0, but from +0 the
        // sum is +0, just as in the general loop below.
        for (std::size_t i = 0; i < frames; ++i) mix[i] = ((0.0f + left[i]) + right[i]) * weight;
        return;
    }
    if (planarFloat) {
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (const float* plane : planes) sum += plane[i];
            mix[i] = sum * weight;
        }
        return;
    }
    // The reused room may still hold samples from an earlier call, and the sums below add onto
    // what is there.
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        const std::vector<float> converted = buffer.channelAsFloat(ch);
        for (std::size_t i = 0; i < frames; ++i) mix[i] += converted[i];
    }
    for (auto& value : mix) value *= weight;
}

std::vector<float> channelAverage(const PCMBuffer& buffer) {
    std::vector<float> mix;
    channelAverageInto(buffer, mix);
    return mix;
}

} // namespace

AudioConverter::AudioConverter() : targetFormat_(defaultTargetFormat()) {}

// Without a format, the converter falls back to the default of 16000 Hz mono float.
AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : targetFormat_(targetFormat ? *targetFormat : defaultTargetFormat()), debug_(debug) {}

namespace {
AudioFormat monoFormatAt(double sampleRate) {
    const auto format = AudioFormat::monoFloat(sampleRate);
    // monoFloat gives nothing for an unusable rate; throwing here means no converter is ever built
    // without a valid format.
    if (!format) throw std::invalid_argument("An audio converter needs a positive sample rate.");
    return *format;
}
} // namespace

AudioConverter::AudioConverter(double sampleRate, bool debug) : targetFormat_(monoFormatAt(sampleRate)), debug_(debug) {}

AudioFormat AudioConverter::defaultTargetFormat() { return *AudioFormat::monoFloat(16000); }

// Rate, channel count, sample type and interleaving must all agree, as resampleBuffer then copies
// the data with no conversion at all.
bool AudioConverter::matchesTargetFormat(const PCMBuffer& buffer) const {
    const auto& format = buffer.format();
    return format.sampleRate == targetFormat_.sampleRate && format.channelCount == targetFormat_.channelCount &&
           format.commonFormat == targetFormat_.commonFormat && format.interleaved == targetFormat_.interleaved;
}

// Only the destination's sample rate is used; the result is mono whatever its channel count. Three
// or more channels go to mixDownAndResample, the rest to resampleMono.
std::vector<float> AudioConverter::convertBuffer(const PCMBuffer& buffer, const AudioFormat& destination) const {
    if (buffer.format().channelCount >= 3) return mixDownAndResample(buffer, destination);
    const auto input = channelAverage(buffer);
    auto output = resampleMono(input.data(), input.size(), buffer.format().sampleRate, destination.sampleRate);
    if (debug_) {
        // An empty input would divide by zero, so its ratio is logged as 0.0.
        const double ratio = input.empty() ? 0.0 : static_cast<double>(output.size()) / static_cast<double>(input.size());
        logger_.debug("Audio conversion: " + std::to_string(buffer.frameLength()) + " samples → " +
                      std::to_string(output.size()) + " samples, ratio: " + decimalText(ratio));
    }
    return output;
}

// Mixes first, so only one signal has to be interpolated. Each output sample is a weighted mean of
// the two mixed frames around its position in the source.
std::vector<float> AudioConverter::mixDownAndResample(const PCMBuffer& buffer, const AudioFormat& destination) const {
    const auto& format = buffer.format();
    // Needs float data to be present for the first channel, unlike the mono and stereo path, which
    // converts other layouts.
    if (!buffer.floatChannelData(0)) throw AudioConverterError::failedToCreateBuffer();
    const std::size_t frames = buffer.frameLength();
    const std::uint32_t channels = format.channelCount;
    const std::vector<float> mix = channelAverage(buffer);
    if (format.sampleRate == destination.sampleRate) return mix;

    const double ratio = format.sampleRate / destination.sampleRate;
    // The count is rounded down: 100 frames from 44100 to 16000 Hz have a ratio of 2.75625 and
    // give 36 samples.
    const auto outputCount = static_cast<std::size_t>(static_cast<double>(frames) / ratio);
    std::vector<float> output(outputCount, 0.0f);
    for (std::size_t i = 0; i < outputCount; ++i) {
        // Computed from i each time rather than by adding up the ratio, so rounding errors do not
        // pile up. With a ratio of 2.75625, output 1 takes 0.24375 of frame 2 and 0.75625 of frame
        // 3.
        const double position = ratio * static_cast<double>(i);
        const auto k = static_cast<std::size_t>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(k));
        // The last frame has no right neighbour and is repeated instead. Going from 8000 to 16000
        // Hz, 4 frames give 8 samples, and the last one, at position 3.5, takes frame 3 as it is.
        // Positions beyond the frames keep the 0 they were filled with.
        if (k + 1 < frames)
            output[i] = (1.0f - fraction) * mix[k] + mix[k + 1] * fraction;
        else if (k + 1 == frames)
            output[i] = mix[k];
    }
    if (debug_)
        logger_.debug("Manual resampling: " + std::to_string(channels) + " channels → mono, " +
                      decimalText(format.sampleRate) + "Hz → " + decimalText(destination.sampleRate) + "Hz");
    return output;
}

// Mixes down without resampling, so the samples keep the buffer's own rate.
std::vector<float> AudioConverter::monoSamples(const PCMBuffer& buffer) {
    if (buffer.frameLength() == 0) return {};
    return channelAverage(buffer);
}

// Both rates are the caller's, and the target format plays no part. Each rate is checked before
// resampleMono runs, and a bad one at either end reports failedToCreateSourceFormat.
std::vector<float> AudioConverter::resampleSamples(const std::vector<float>& samples, double sourceRate,
                                                   double destinationRate) const {
    const auto source = AudioFormat::monoFloat(sourceRate);
    if (!source) throw AudioConverterError::failedToCreateSourceFormat();
    if (samples.size() > UINT32_MAX) throw AudioConverterError::failedToCreateBuffer();
    const auto destination = AudioFormat::monoFloat(destinationRate);
    if (!destination) throw AudioConverterError::failedToCreateSourceFormat();
    auto output = resampleMono(samples.data(), samples.size(), sourceRate, destinationRate);
    if (debug_) {
        const double ratio = samples.empty() ? 0.0 : static_cast<double>(output.size()) / static_cast<double>(samples.size());
        logger_.debug("Audio conversion: " + std::to_string(samples.size()) + " samples → " +
                      std::to_string(output.size()) + " samples, ratio: " + decimalText(ratio));
    }
    return output;
}

std::vector<float> AudioConverter::resample(const std::vector<float>& samples, double sampleRate) const {
    // Tested before the rate, so an empty list gives an empty result even with a rate that would
    // otherwise be refused.
    if (samples.empty()) return {};
    if (sampleRate == targetFormat_.sampleRate) return samples;
    return resampleSamples(samples, sampleRate, targetFormat_.sampleRate);
}

// A buffer already in the target format is copied sample for sample; anything else goes through
// convertBuffer.
std::vector<float> AudioConverter::resampleBuffer(const PCMBuffer& buffer) const {
    if (matchesTargetFormat(buffer)) {
        const float* data = buffer.floatChannelData(0);
        if (!data || buffer.frameLength() == 0) return {};
        return std::vector<float>(data, data + buffer.frameLength());
    }
    return convertBuffer(buffer, targetFormat_);
}

// Checks the description, then the format, then the size, and allocates only after all three, so
// each failure has its own error kind.
PCMBuffer AudioConverter::extractAVAudioPCMBuffer(const platform::CaptureBuffer& sampleBuffer) const {
    const auto& description = sampleBuffer.formatDescription();
    if (!description) throw AudioConverterError::sampleBufferFormatMissing();
    const auto format = AudioFormat::make(description->commonFormat, description->sampleRate,
                                          description->channelCount, description->interleaved);
    if (!format) throw AudioConverterError::failedToCreateSourceFormat();
    // Frame counts are 32-bit in PCMBuffer; this check keeps the casts below from cutting the
    // number short.
    if (sampleBuffer.numSamples() > UINT32_MAX) throw AudioConverterError::failedToCreateBuffer();
    auto buffer = PCMBuffer::make(*format, static_cast<std::uint32_t>(sampleBuffer.numSamples()));
    if (!buffer) throw AudioConverterError::failedToCreateBuffer();
    buffer->setFrameLength(static_cast<std::uint32_t>(sampleBuffer.numSamples()));
    // A capture buffer without samples is valid and gives a buffer of zero frames, with no copy
    // attempted.
    if (sampleBuffer.numSamples() > 0) {
        const int status = sampleBuffer.copyPCMData(*buffer);
        if (status != platform::CaptureBuffer::statusOK) throw AudioConverterError::sampleBufferCopyFailed(status);
    }
    // Moves the buffer out of the optional, which the return statement would not do by itself for
    // *buffer.
    return std::move(*buffer);
}

std::vector<float> AudioConverter::resampleSampleBuffer(const platform::CaptureBuffer& sampleBuffer) const {
    return convertBuffer(extractAVAudioPCMBuffer(sampleBuffer), targetFormat_);
}

// Reads, mixes and converts chunk by chunk, so only the result grows with the file's length. When
// the rates match there is no converter, and samples are appended directly.
std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& path) const {
    platform::AudioFile file(path);
    const auto& format = file.processingFormat();
    const double fileRate = format.sampleRate;
    const double targetRate = targetFormat_.sampleRate;
    // About one second of audio, but at least 4096 frames: 44100 Hz reads 44100 frames at a time,
    // 2000 Hz reads 4096.
    const auto chunkSize = static_cast<std::uint32_t>(std::max(4096.0, std::floor(fileRate)));

    std::unique_ptr<platform::SampleRateConverter> converter;
    if (fileRate != targetRate) {
        converter = platform::SampleRateConverter::make(fileRate, targetRate);
        if (!converter) throw AudioConverterError::failedToCreateConverter();
    }
    std::vector<float> result;
    // Room for the whole result with a margin: a compressed file's stated length is an estimate,
    // and a result one sample longer than its room would be moved whole into room twice as large.
    if (file.length() > 0)
        platform::reserveSamples(
            result, static_cast<std::size_t>(std::ceil(static_cast<double>(file.length()) * targetRate / fileRate * 1.01)) + 4096);
    const platform::BackgroundPrefault prefault(result);
    // The next piece is decoded while the last one is converted.
    std::optional<platform::BackgroundSampleRateConverter> background;
    // From here until finish, converted samples reach the result through this object, so the loop
    // itself appends to the result only when there is no converter.
    if (converter) background.emplace(std::move(converter), result);

    auto buffer = PCMBuffer::make(format, chunkSize);
    if (!buffer) throw AudioConverterError::failedToCreateBuffer();
    std::vector<float> mono;
    std::size_t collected = 0;
    // Kept outside the catch block, so that the converter can still be drained before the error is
    // reported.
    std::optional<platform::AudioFileError> damage;
    for (;;) {
        try {
            file.read(*buffer, chunkSize);
        } catch (const platform::AudioFileError& error) {
            // With nothing decoded yet there is nothing to hand over, so the file error goes to
            // the caller unchanged.
            if (collected == 0) throw;
            damage = error;
            break;
        }
        // A read that yields no frames marks the end of the file.
        if (buffer->frameLength() == 0) break;
        collected += buffer->frameLength();
        // Mono audio at the target rate needs neither mixing nor conversion, so it skips the
        // intermediate copy.
        if (!background && format.channelCount == 1) {
            const float* samples = buffer->floatChannelData(0);
            result.insert(result.end(), samples, samples + buffer->frameLength());
            continue;
        }
        channelAverageInto(*buffer, mono);
        if (background) {
            // The mix itself goes to the converter; the room of a converted piece comes back.
            if (!background->convertTaking(mono)) throw AudioConverterError::conversionFailed(std::nullopt);
        } else {
            result.insert(result.end(), mono.begin(), mono.end());
        }
    }
    if (collected == 0) return {};
    // Must come before the result is returned or thrown below, since the last pieces may still be
    // in conversion. It runs for a damaged file too, so the recovered part keeps its tail.
    if (background && !background->finish()) throw AudioConverterError::conversionFailed(std::nullopt);
    if (damage) {
        // Counted in source frames at the file's own rate: 88200 frames at 44100 Hz are 2.0
        // seconds, while the samples handed over are at the target rate.
        const double seconds = static_cast<double>(collected) / fileRate;
        logger_.warning("Audio file could be read only up to " + decimalText(seconds) + " seconds: " + damage->detail());
        throw AudioConverterError::incompleteRead(damage->what(), std::move(result), seconds);
    }
    return result;
}

} // namespace halvenmoor
