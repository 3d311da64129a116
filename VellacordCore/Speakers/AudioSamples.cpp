/*
 * Turns a media file into 16 kHz mono samples by one of two routes. decode opens the file and, by
 * its format, either hands the path to the library converter or streams the open file through
 * convertStream. There the loop reads a block, mixes stereo down and passes it to a background
 * converter that fills the sample vector. That converter is finished before the samples are
 * returned or, after a read error part-way, moved into the exception.
 */
#include "VellacordCore/Speakers/AudioSamples.hpp"

#include <unistd.h>

#include <cmath>
#include <future>
#include <limits>
#include <optional>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Audio/SampleStorage.hpp"
#include "Platform/Dispatch/ThreadPriority.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

const platform::Logger& audioSamplesLogger() {
    static const platform::Logger logger("llc.kestravine.vellacord", "AudioSamples");
    return logger;
}

/// Source frames per read: ten seconds.
constexpr double decodeBlockSeconds = 10;

} // namespace

bool AudioSamples::usesLibraryConverter(const platform::AudioFormat& format) {
    return format.sampleRate == sampleRate || format.channelCount > 2;
}

std::vector<float> AudioSamples::decode(const std::filesystem::path& path) {
    platform::AudioFile file(path);
    if (usesLibraryConverter(file.processingFormat()))
        return halvenmoor::AudioConverter(std::nullopt, false).resampleAudioFile(path);
    return convertStream(file);
}

std::vector<float> AudioSamples::convertStream(platform::AudioFile& file) {
    const auto& format = file.processingFormat();
    const double rate = format.sampleRate;
    // At 44100 Hz a block is 441000 frames.
    const double blockFrames = std::floor(rate * decodeBlockSeconds);
    auto converter = platform::SampleRateConverter::make(rate, sampleRate, platform::SampleRateConverter::Quality::mastering);
    // The negated comparison also rejects a rate that is not a number, and the upper limit keeps
    // the cast to 32 bits valid. The channel test is needed because convertStream can be called
    // without going through decode.
    if (!converter || !(blockFrames >= 1) || blockFrames > std::numeric_limits<std::uint32_t>::max() ||
        format.channelCount < 1 || format.channelCount > 2)
        throw TranscriberError::cannotRead(file.path().string());
    auto readBuffer = platform::PCMBuffer::make(format, static_cast<std::uint32_t>(blockFrames));
    if (!readBuffer) throw TranscriberError::cannotRead(file.path().string());

    std::vector<float> samples;
    // Room for the expected result plus one second: 60 s at 48000 Hz is 2880000 frames, which
    // gives 960000 + 16000 samples. The vector then need not grow while it is being filled.
    if (file.length() > 0)
        platform::reserveSamples(samples, static_cast<std::size_t>(static_cast<double>(file.length()) * sampleRate / rate) + sampleRate);
    const platform::BackgroundPrefault prefault(samples);
    // The next block is decoded while the last one is converted.
    platform::BackgroundSampleRateConverter background(std::move(converter), samples);
    std::vector<float> mono;
    std::int64_t framesRead = 0;
    std::optional<platform::AudioFileError> damage;
    for (;;) {
        try {
            file.read(*readBuffer);
        } catch (const platform::AudioFileError& error) {
            // With nothing read there is no part to deliver, so the error goes on unchanged. Later
            // errors are kept until the converter has finished.
            if (framesRead == 0) throw;
            damage = error;
            break;
        }
        const std::uint32_t frames = readBuffer->frameLength();
        if (frames == 0) break;
        framesRead += frames;
        const float* left = readBuffer->floatChannelData(0);
        const float* right = format.channelCount == 2 ? readBuffer->floatChannelData(1) : nullptr;
        if (!left || (format.channelCount == 2 && !right)) throw TranscriberError::cannotRead(file.path().string());
        const float* block = left;
        if (right) {
            // Both channels mixed into one.
            mono.resize(frames);
            // Halving the sum keeps the mix within the range of its inputs: 1.0 and 1.0 give 1.0,
            // not 2.0.
            for (std::uint32_t i = 0; i < frames; ++i) mono[i] = 0.5f * (left[i] + right[i]);
            block = mono.data();
        }
        if (!background.convert(block, frames)) throw TranscriberError::cannotRead(file.path().string());
    }
    // Needed after a damaged read too: the blocks already handed over have to be in the vector
    // before it is moved out.
    if (!background.finish()) throw TranscriberError::cannotRead(file.path().string());
    if (damage) {
        // Part of a file is not the file: the caller decides whether the part is of use.
        const double seconds = static_cast<double>(framesRead) / rate;
        audioSamplesLogger().write(platform::LogLevel::error, "Audio of " + file.path().filename().string() + " could be read only up to " +
                                     halvenmoor::decimalText(seconds) + " seconds: " + damage->detail());
        throw halvenmoor::AudioConverterError::incompleteRead(damage->what(), std::move(samples), seconds);
    }
    return samples;
}

std::vector<float> AudioSamples::decodeInBackground(const std::filesystem::path& path,
                                                    std::optional<Priority> priority) {
    auto work = std::async(std::launch::async, [path, priority] {
        // Lowers the new thread, not the caller's; no priority and userInitiated both leave it as
        // it starts.
        if (priority == Priority::utility) platform::lowerCurrentThreadToUtility();
        return decode(path);
    });
    // Blocks until decode ends and rethrows its exception here, so callers handle the same errors
    // as with decode.
    return work.get();
}

} // namespace vellacord
