/*
 * Loads audio files as 16 kHz mono float samples and provides the buffer operations around that:
 * mixing, rate conversion, windowing and appending. Both ways of loading end in appendSpanSamples,
 * which checks the span, seeks, and then either copies the pieces as they are or sends them
 * through mixChannels and a streaming converter. Samples are appended to a vector owned by the
 * caller, so a long file can be loaded as several spans into one result. LoadBuffers carries the
 * read and mix storage between those spans. File loads report failure by throwing, whereas the
 * buffer operations log a line and return an empty result or false.
 */
#include "Ostrivox/Audio/AudioProcessor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"
#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Audio/SampleStorage.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {
namespace {

using platform::AudioFile;
using platform::AudioFormat;
using platform::PCMBuffer;

// Turns a failed allocation into loadAudioFailed with the given text, so callers can use the
// result without a check.
PCMBuffer makeBuffer(const AudioFormat& format, std::uint32_t capacity, const char* failure) {
    auto buffer = PCMBuffer::make(format, capacity);
    if (!buffer) throw WhisperError::loadAudioFailed(failure);
    return std::move(*buffer);
}

// The argument order of std::max matters: with the running peak first, a NaN sample compares false
// and the peak stays. No samples give 0.
float peakMagnitude(const float* samples, std::size_t count) {
    float peak = 0;
    for (std::size_t index = 0; index < count; ++index) peak = std::max(peak, std::fabs(samples[index]));
    return peak;
}

// Mixes the buffer's frames (at least two float channels) into `out` as the channel mode says:
// one channel copied (channel 0 for an index outside the buffer), or the listed (default: all)
// valid channels summed and rescaled so that the mix's peak is the loudest source's peak. The sum
// starts from +0 and adds the channels in their listed order, and the peaks are taken in the same
// pass as the sums, so each sample is read once.
void mixChannels(const PCMBuffer& buffer, const AudioProcessor::ChannelMode& mode, float* out) {
    using ChannelMode = AudioProcessor::ChannelMode;
    const auto channels = buffer.format().channelCount;
    const std::uint32_t length = buffer.frameLength();
    // Compares as signed 64-bit values, so negative and oversized indices are refused before
    // anything is narrowed to 32 bits.
    auto valid = [channels](std::int64_t index) { return index >= 0 && index < static_cast<std::int64_t>(channels); };
    if (mode.kind == ChannelMode::Kind::specificChannel) {
        const auto source = valid(mode.channel) ? static_cast<std::uint32_t>(mode.channel) : 0u;
        std::memcpy(out, buffer.floatChannelData(source), length * sizeof(float));
        return;
    }
    std::vector<std::uint32_t> selected;
    if (!mode.channels || mode.channels->empty()) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) selected.push_back(channel);
    } else {
        // Invalid indices are dropped and repeated ones kept: [1, 1] adds channel 1 twice, and the
        // final rescaling brings its peak back to the original.
        for (auto index : *mode.channels)
            if (valid(index)) selected.push_back(static_cast<std::uint32_t>(index));
    }
    // Reached when a list was given but none of its indices exist. Channel 0 is then copied
    // without any scaling.
    if (selected.empty()) {
        std::memcpy(out, buffer.floatChannelData(0), length * sizeof(float));
        quorbel::Logging::debug("No valid channel indices provided, defaulting to first channel");
        return;
    }
    float sourcePeak = 0;
    float mixPeak = 0;
    if (selected.size() == 2) {
        // Stereo, by far the most common: sums and all three peaks in one pass.
        const float* left = buffer.floatChannelData(selected[0]);
        const float* right = buffer.floatChannelData(selected[1]);
        float leftPeak = 0, rightPeak = 0;
        std::uint32_t index = 0;
#if defined(__SSE2__)
        // The compiler keeps a running maximum scalar (it cannot know no sample is NaN), so four
        // at a time by hand. MAXPS(|x|, peak) keeps the peak when |x| is NaN, as std::max does,
        // and magnitudes carry no sign: every peak comes out as the scalar loop's.
        {
            // Clearing the top bit of each lane drops the sign, which is fabs for four floats at
            // once.
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const __m128 zero = _mm_setzero_ps();
            __m128 leftPeaks = zero, rightPeaks = zero, mixPeaks = zero;
            for (; index + 4 <= length; index += 4) {
                const __m128 a = _mm_loadu_ps(left + index);
                const __m128 b = _mm_loadu_ps(right + index);
                leftPeaks = _mm_max_ps(_mm_and_ps(a, magnitude), leftPeaks);
                rightPeaks = _mm_max_ps(_mm_and_ps(b, magnitude), rightPeaks);
                // Adding to zero first matches the scalar loop bit for bit: two samples of -0 give
                // +0, where a plain a + b would give -0.
                const __m128 sum = _mm_add_ps(_mm_add_ps(zero, a), b);
                _mm_storeu_ps(out + index, sum);
                mixPeaks = _mm_max_ps(_mm_and_ps(sum, magnitude), mixPeaks);
            }
            const auto largest = [](__m128 lanes) {
                alignas(16) float values[4];
                _mm_store_ps(values, lanes);
                return std::max(std::max(values[0], values[1]), std::max(values[2], values[3]));
            };
            leftPeak = largest(leftPeaks);
            rightPeak = largest(rightPeaks);
            mixPeak = largest(mixPeaks);
        }
#endif
        // Finishes what the blocks of four leave over, or does all the work without SSE2. With 10
        // frames the blocks cover 0 to 7 and this loop takes 8 and 9, carrying on from the peaks
        // found so far.
        for (; index < length; ++index) {
            const float a = left[index];
            const float b = right[index];
            leftPeak = std::max(leftPeak, std::fabs(a));
            rightPeak = std::max(rightPeak, std::fabs(b));
            const float sum = (0.0f + a) + b;
            out[index] = sum;
            mixPeak = std::max(mixPeak, std::fabs(sum));
        }
        sourcePeak = std::max(leftPeak, rightPeak);
    } else {
        for (std::size_t position = 0; position < selected.size(); ++position) {
            const float* source = buffer.floatChannelData(selected[position]);
            float peak = 0;
            // The first channel assigns and the later ones add, because `out` may still hold
            // samples of an earlier piece.
            if (position == 0) {
                for (std::uint32_t index = 0; index < length; ++index) {
                    peak = std::max(peak, std::fabs(source[index]));
                    out[index] = 0.0f + source[index];
                }
            } else {
                for (std::uint32_t index = 0; index < length; ++index) {
                    peak = std::max(peak, std::fabs(source[index]));
                    out[index] += source[index];
                }
            }
            sourcePeak = std::max(sourcePeak, peak);
        }
        // The mix is complete only after the last channel, so its peak needs a pass of its own
        // here.
        mixPeak = peakMagnitude(out, length);
    }
    // With source peaks of 0.5 and 0.8 and a mix peak of 1.0 the factor is 0.8. The floor of
    // 0.0001 avoids a division by zero when the channels are silent or cancel out. The peaks come
    // from this buffer alone, so in a file load each piece gets its own factor, and the read size
    // thereby influences the result.
    const float scale = sourcePeak / std::max(mixPeak, 0.0001f);
    platform::dsp::scale(out, scale, out, length);
}

// The buffers a load reads and mixes through, made on first use and kept from one piece of the
// file to the next: a read buffer of a million frames is megabytes that would otherwise be
// cleared afresh for every piece.
struct LoadBuffers {
    std::optional<PCMBuffer> piece;
    // Scratch space for the mix of one piece; it is unused while the source has a single channel.
    std::vector<float> mono;

    // Makes the read buffer anew on first use, when the format differs or when it is too small. A
    // larger one is kept, so readers must limit each read themselves rather than fill the
    // capacity. Replacing the buffer invalidates references handed out earlier.
    PCMBuffer& pieceFor(const AudioFormat& format, std::uint32_t readSize) {
        if (!piece || !(piece->format() == format) || piece->frameCapacity() < readSize)
            piece.emplace(makeBuffer(format, readSize, "Unable to create audio buffer"));
        return *piece;
    }
};

// Reads frames from the file's position until `frames` are read or the file ends (nullopt: to
// the end), calling `take` with each piece. Read errors pass as platform::AudioFileError.
template <class Take>
void readFrames(AudioFile& file, std::optional<std::uint64_t> frames, std::uint32_t readSize, LoadBuffers& buffers, Take&& take) {
    PCMBuffer& piece = buffers.pieceFor(file.processingFormat(), readSize);
    std::uint64_t done = 0;
    while (!frames || done < *frames) {
        // Limits the last read to what is still missing: 3,000,000 frames at a read size of
        // 1,323,000 are asked for as 1,323,000, 1,323,000 and 354,000.
        const auto wanted = static_cast<std::uint32_t>(frames ? std::min<std::uint64_t>(readSize, *frames - done) : readSize);
        file.read(piece, wanted);
        // An empty read is the end of the file. Ending before `frames` is reached is no error; the
        // caller simply gets fewer samples.
        if (piece.frameLength() == 0) return;
        // Counts the frames delivered, not those asked for, so a short read is made up by further
        // turns.
        done += piece.frameLength();
        // The next turn reads into the same buffer, so `take` must not leave anything behind that
        // still points into it.
        take(piece);
    }
}

// Appends the 16 kHz mono samples of the file from its position on to `output`: mixed to mono
// piece by piece, converted by one streaming converter (its filter state carried across pieces),
// at most `capacity` samples when one is given.
void resampleFromFile(AudioFile& file, const AudioProcessor::ChannelMode& mode, std::optional<std::uint64_t> frames,
                      std::uint32_t readSize, std::optional<std::uint64_t> capacity, LoadBuffers& buffers,
                      std::vector<float>& output) {
    const double rate = file.processingFormat().sampleRate;
    auto converter = platform::SampleRateConverter::make(rate, AudioProcessor::targetSampleRate);
    if (!converter) throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    if (frames)
        quorbel::Logging::debug("Resampling " + quorbel::formatFixed(static_cast<double>(*frames) / rate, 2) + " seconds of audio");
    // `output` may already hold earlier spans. Everything below measures from this mark, so those
    // samples are neither counted nor cut.
    const std::size_t first = output.size();
    // Room for the whole result at once: growing step by step copies it again at each step.
    if (capacity) {
        platform::reserveSamples(output, first + static_cast<std::size_t>(*capacity));
    } else if (file.length() > file.framePosition()) {
        const double remaining = static_cast<double>(file.length() - file.framePosition());
        // The extra 1 % and 4096 samples allow for a stated length that is a little too low. With
        // 441,000 frames left at 44.1 kHz, 10 s become 160,000 samples and the reservation about
        // 165,696. It is only a reservation: a longer result still fits by growing.
        platform::reserveSamples(output, first + static_cast<std::size_t>(remaining / rate * AudioProcessor::targetSampleRate * 1.01) + 4096);
    }
    // Comes after the reservation, since it works on the storage that `output` has by then. Being
    // declared before `background`, it is also destroyed after it.
    const platform::BackgroundPrefault prefault(output);
    // The next piece is decoded while the last one is converted.
    platform::BackgroundSampleRateConverter background(std::move(converter), output);
    std::vector<float>& mono = buffers.mono;
    readFrames(file, frames, readSize, buffers, [&](const PCMBuffer& piece) {
        bool converting = false;
        if (piece.format().channelCount > 1) {
            // mixChannels writes through a bare pointer and checks no bounds, so the vector must
            // have the piece's exact length first.
            mono.resize(piece.frameLength());
            mixChannels(piece, mode, mono.data());
            // The mix itself goes to the converter; the room of a converted piece comes back.
            converting = background.convertTaking(mono);
        } else {
            converting = background.convert(piece.floatChannelData(0), piece.frameLength());
        }
        if (!converting) throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    });
    // Must come before `output` is measured or cut, because the background converter appends to it
    // until it has finished.
    if (!background.finish()) throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    // A converter may give slightly more than the span is worth; the excess is cut so that a span
    // with an end never exceeds its computed length.
    if (capacity && output.size() - first > *capacity) output.resize(first + static_cast<std::size_t>(*capacity));
}

PCMBuffer monoBufferOf(const std::vector<float>& samples) {
    const auto format = AudioFormat::monoFloat(AudioProcessor::targetSampleRate);
    // Buffers count frames in 32 bits; without this check the cast below would silently drop the
    // upper bits of a longer length.
    if (samples.size() > std::numeric_limits<std::uint32_t>::max())
        throw WhisperError::loadAudioFailed("Audio longer than 2^32 samples cannot be held in one buffer");
    // An empty result still asks for a capacity of one frame, and the frame length set afterwards
    // says that it holds none.
    PCMBuffer buffer = makeBuffer(*format, static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)), "Unable to create audio buffer");
    if (!samples.empty()) std::memcpy(buffer.floatChannelData(0), samples.data(), samples.size() * sizeof(float));
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return buffer;
}

} // namespace

PCMBuffer AudioProcessor::loadAudio(const std::string& path, const ChannelMode& channelMode, std::optional<double> startTime,
                                    std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize) {
    std::error_code error;
    // With an error code std::filesystem::exists returns false instead of throwing, so a path that
    // cannot be examined gets the same message as a missing one.
    if (!std::filesystem::exists(path, error)) throw WhisperError::loadAudioFailed("Resource path does not exist " + path);
    AudioFile file(path);
    return loadAudio(file, channelMode, startTime, endTime, maxReadFrameSize);
}

namespace {

// Appends the 16 kHz mono samples of a span of the file (see AudioProcessor::loadAudio) to
// `samples`, with the log lines about source and result.
void appendSpanSamples(AudioFile& file, const AudioProcessor::ChannelMode& channelMode, std::optional<double> startTime,
                       std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize, LoadBuffers& buffers,
                       std::vector<float>& samples) {
    const auto& format = file.processingFormat();
    const double rate = format.sampleRate;
    const double start = startTime.value_or(0);
    // NaN or an infinite start has no frame number, and converting it to an integer would be
    // undefined, so it is refused before the cast below.
    if (!std::isfinite(start) || start < 0) throw WhisperError::loadAudioFailed("The start time must be a number of seconds of at least 0");
    // An end equal to the start is allowed and reads nothing. An infinite end also passes and is
    // treated below like no end at all.
    if (endTime && (std::isnan(*endTime) || *endTime < start))
        throw WhisperError::loadAudioFailed("The end time must not lie before the start time");
    // A request for zero frames would come back empty and be taken for the end of the file.
    if (maxReadFrameSize && *maxReadFrameSize == 0) throw WhisperError::loadAudioFailed("The read size must be at least one frame");
    const auto startFrame = static_cast<std::int64_t>(start * rate);
    // Without an end the file is read to its real end: a compressed file's stated length is an
    // estimate, and nothing decoded past it is dropped.
    std::optional<std::uint64_t> frames;
    // Start and end are truncated to frames separately and then subtracted, so a span ending at
    // some time and another starting there meet without gap or overlap. From 1.5 s to 2.25 s at
    // 44.1 kHz that is 99,225 - 66,150 = 33,075 frames.
    if (endTime && std::isfinite(*endTime)) frames = static_cast<std::uint64_t>(static_cast<std::int64_t>(*endTime * rate) - startFrame);
    const std::uint32_t readSize = maxReadFrameSize.value_or(AudioProcessor::defaultReadFrameSize);

    const std::size_t first = samples.size();
    try {
        file.setFramePosition(startFrame);
        // Samples already at 16 kHz in one channel need neither mix nor converter and are appended
        // unchanged; the channel mode plays no part.
        if (rate == AudioProcessor::targetSampleRate && format.channelCount == 1) {
            readFrames(file, frames, readSize, buffers, [&](const PCMBuffer& piece) {
                samples.insert(samples.end(), piece.floatChannelData(0), piece.floatChannelData(0) + piece.frameLength());
            });
        } else {
            std::optional<std::uint64_t> capacity;
            // The span's length at the target rate, rounded down: 33,075 frames at 44.1 kHz give
            // 12,000 samples. Without an end it stays absent, and nothing is cut.
            if (frames) capacity = static_cast<std::uint64_t>(static_cast<double>(*frames) / rate * AudioProcessor::targetSampleRate);
            resampleFromFile(file, channelMode, frames, readSize, capacity, buffers, samples);
        }
    } catch (const platform::AudioFileError& readError) {
        throw WhisperError::loadAudioFailed(std::string("Failed to read audio file: ") + readError.what());
    }
    const double length = static_cast<double>(file.length());
    quorbel::Logging::debug("Audio source details - Sample Rate: " + shortestDoubleText(rate) +
                            " Hz, Channel Count: " + std::to_string(format.channelCount) + ", Frame Length: " +
                            std::to_string(file.length()) + ", Duration: " + shortestDoubleText(length / rate) + "s");
    quorbel::Logging::debug("Audio buffer details - Sample Rate: " + shortestDoubleText(AudioProcessor::targetSampleRate) +
                            " Hz, Channel Count: 1, Frame Length: " + std::to_string(samples.size() - first) + ", Duration: " +
                            shortestDoubleText(static_cast<double>(samples.size() - first) / AudioProcessor::targetSampleRate) + "s");
    quorbel::Logging::logCurrentMemoryUsage("After loadAudio function");
}

std::vector<float> loadSpanSamples(AudioFile& file, const AudioProcessor::ChannelMode& channelMode, std::optional<double> startTime,
                                   std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize) {
    std::vector<float> samples;
    LoadBuffers buffers;
    appendSpanSamples(file, channelMode, startTime, endTime, maxReadFrameSize, buffers, samples);
    return samples;
}

} // namespace

// The samples are gathered in a vector and then copied into the buffer, so for a moment both exist
// in full.
PCMBuffer AudioProcessor::loadAudio(AudioFile& file, const ChannelMode& channelMode, std::optional<double> startTime,
                                    std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize) {
    return monoBufferOf(loadSpanSamples(file, channelMode, startTime, endTime, maxReadFrameSize));
}

std::vector<float> AudioProcessor::loadAudioAsFloatArray(const std::string& path, const ChannelMode& channelMode,
                                                         std::optional<double> startTime, std::optional<double> endTime) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw WhisperError::loadAudioFailed("Resource path does not exist " + path);
    AudioFile file(path);
    std::vector<float> samples;
    // Pieces of 600 s. Without an end time the last piece reads on to the real end of the file,
    // which may lie past the length a compressed file's container states.
    const double stated = static_cast<double>(file.length()) / file.processingFormat().sampleRate;
    // A start past the stated end makes the difference negative, which must not reach the cast to
    // an unsigned size.
    platform::reserveSamples(samples, static_cast<std::size_t>(std::max(0.0, stated - startTime.value_or(0)) * targetSampleRate * 1.01));
    LoadBuffers buffers;
    for (double start = startTime.value_or(0);;) {
        // True on the first turn only, as a piece that reaches the end time is the last one. An
        // end at or before the start thus gives an empty result here, without the error that
        // loadAudio throws for an end before the start.
        if (endTime && start >= *endTime) break;
        const double pieceEnd = start + loadPieceSeconds;
        // A file stated as 1500 s without an end time is read as 0 to 600, 600 to 1200 and then
        // from 1200 with an open end, since 1800 >= 1500. With an end time of 700 the pieces are 0
        // to 600 and 600 to 700.
        const bool last = pieceEnd >= (endTime ? *endTime : stated);
        // Each piece goes straight into the result: no piece is held and copied.
        const std::size_t before = samples.size();
        // The read and mix buffers are shared by all pieces, while each call that needs conversion
        // makes its own converter, so filter state does not cross a piece boundary.
        appendSpanSamples(file, channelMode, start, last ? endTime : std::optional<double>(pieceEnd), std::nullopt, buffers, samples);
        // A piece that added nothing means that the file has run out before the end asked for or
        // stated; going on would only repeat empty reads.
        if (last || samples.size() == before) break;
        start = pieceEnd;
    }
    return samples;
}

std::future<PCMBuffer> AudioProcessor::loadAudioAsync(const std::string& path) {
    // The path is captured by value because the thread may outlive the caller's string. A future
    // from std::async waits in its destructor, so dropping it unread blocks until the load is
    // over.
    return std::async(std::launch::async, [path] { return loadAudio(path); });
}

std::vector<AudioProcessor::LoadOutcome> AudioProcessor::loadAudio(const std::vector<std::string>& paths, const ChannelMode& channelMode) {
    platform::TaskGroup<LoadOutcome> group;
    // Each task owns copies of its path and mode, so it does not depend on the loop variable or
    // the arguments.
    for (const auto& path : paths)
        group.add([path, channelMode]() -> LoadOutcome {
            // Any failure becomes that path's outcome, so one bad file neither stops the others
            // nor makes the whole call throw.
            try {
                return loadAudioAsFloatArray(path, channelMode, 0, std::nullopt);
            } catch (...) {
                return std::current_exception();
            }
        });
    return group.wait();
}

std::optional<PCMBuffer> AudioProcessor::convertToMono(const PCMBuffer& buffer, const ChannelMode& mode) {
    if (buffer.format().channelCount <= 1) return buffer;
    // mixChannels reads the channel pointers unchecked, so missing float data has to be caught
    // here.
    if (!buffer.floatChannelData(0)) {
        quorbel::Logging::error("Buffer did not contain floatChannelData.");
        return std::nullopt;
    }
    const auto format = AudioFormat::monoFloat(buffer.format().sampleRate);
    auto mono = format ? PCMBuffer::make(*format, std::max<std::uint32_t>(buffer.frameLength(), 1)) : std::nullopt;
    if (!mono) {
        quorbel::Logging::error("Failed to create mono buffer.");
        return std::nullopt;
    }
    // The length has to be set here: mixChannels sees only a sample pointer and cannot record how
    // many frames it wrote.
    mono->setFrameLength(buffer.frameLength());
    mixChannels(buffer, mode, mono->floatChannelData(0));
    return mono;
}

std::optional<PCMBuffer> AudioProcessor::resampleAudio(const PCMBuffer& buffer, double sampleRate, std::uint32_t channelCount) {
    const auto format = AudioFormat::monoFloat(sampleRate);
    if (!format || channelCount != 1) {
        quorbel::Logging::error("Failed to create output audio format");
        return std::nullopt;
    }
    // Mixing comes before the rate conversion, so the converter has one channel to process
    // whatever the source holds.
    const auto mono = convertToMono(buffer, ChannelMode::sumChannels());
    if (!mono) return std::nullopt;
    // The expected output length: 1000 frames from 44.1 kHz to 16 kHz give about 362.8, rounded to
    // 363. A fractional value below one is raised to 1, so a very short input still gets a frame
    // of room.
    double capacity = sampleRate * mono->frameLength() / mono->format().sampleRate;
    if (capacity != std::floor(capacity)) {
        const double rounded = std::max(1.0, std::nearbyint(capacity));
        quorbel::Logging::debug("Rounding buffer frame capacity from " + shortestDoubleText(capacity) + " to " + shortestDoubleText(rounded) +
                                " to better fit new sample rate");
        capacity = rounded;
    }
    auto converted = platform::SampleRateConverter::convertAll(mono->floatChannelData(0), mono->frameLength(),
                                                               mono->format().sampleRate, sampleRate);
    if (!converted) {
        quorbel::Logging::error("Failed to create audio converter");
        return std::nullopt;
    }
    // An empty input gives a capacity of exactly 0, which skips the rounding above; the lower
    // limit here still yields a buffer that can be made.
    auto output = PCMBuffer::make(*format, static_cast<std::uint32_t>(std::max(capacity, 1.0)));
    if (!output) {
        quorbel::Logging::error("Failed to resample buffer: Failed to create converted buffer");
        return std::nullopt;
    }
    // The converter's output need not match the estimate exactly. Samples beyond the buffer's
    // capacity are dropped, and a shorter result just gives a shorter frame length.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(converted->size(), output->frameCapacity()));
    if (count > 0) std::memcpy(output->floatChannelData(0), converted->data(), count * sizeof(float));
    output->setFrameLength(count);
    return output;
}

std::vector<float> AudioProcessor::convertBufferToArray(PCMBuffer& buffer, std::size_t chunkSize) {
    float* channel = buffer.floatChannelData(0);
    if (!channel) return {};
    // A step of 0 would keep the loop below from ever advancing.
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    std::vector<float> samples;
    samples.reserve(buffer.frameLength());
    // Copies a stretch and then zeroes it in place: 2500 frames at the default size go as 1024,
    // 1024 and 452. The buffer keeps its frame length, and the other channels are not written to.
    for (std::size_t offset = 0; offset < buffer.frameLength(); offset += chunkSize) {
        const std::size_t count = std::min<std::size_t>(chunkSize, buffer.frameLength() - offset);
        samples.insert(samples.end(), channel + offset, channel + offset + count);
        platform::dsp::fill(channel + offset, 0, count);
    }
    return samples;
}

MultiArrayRef AudioProcessor::padOrTrimAudio(const std::vector<float>& samples, std::int64_t startIndex, std::int64_t length) {
    const auto count = static_cast<std::int64_t>(samples.size());
    // Empty input is refused here too, as no start index lies below a count of 0.
    if (startIndex < 0 || startIndex >= count || length < 1) {
        quorbel::Logging::error("startIndex is outside the buffer size");
        return nullptr;
    }
    // Ten samples with start 6 and length 8 end at 10, so 4 are copied. The other 4 rely on the
    // new array being zeroed, because nothing here fills them.
    const std::int64_t end = std::min(startIndex + length, count);
    auto array = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{length}, platform::MLMultiArrayDataType::float32);
    std::memcpy(array->data<float>(), samples.data() + startIndex, static_cast<std::size_t>(end - startIndex) * sizeof(float));
    return array;
}

bool appendFrames(PCMBuffer& destination, const PCMBuffer& source, std::int64_t start, std::uint32_t count) {
    if (!(destination.format() == source.format())) {
        quorbel::Logging::debug("Format mismatch");
        return false;
    }
    // The sum is taken in 64 bits, so a large `count` cannot wrap around and pass as a small one.
    if (start < 0 || start + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(source.frameLength())) {
        quorbel::Logging::error("Insufficient audio in buffer");
        return false;
    }
    if (!destination.floatChannelData(0) || !source.floatChannelData(0)) {
        quorbel::Logging::error("Failed to access float channel data");
        return false;
    }
    if (destination.frameLength() + static_cast<std::uint64_t>(count) > destination.frameCapacity()) {
        quorbel::Logging::debug("Insufficient space in buffer, reducing frame count to fit");
        // With 900 of 1000 frames used, a request for 300 becomes 100; a full buffer takes none.
        // The result is still true, so a caller who needs to know how much was taken must compare
        // frame lengths.
        count = destination.frameCapacity() - destination.frameLength();
    }
    // The number of floats one frame takes in the first data block: 8 bytes make 2, so frame 100
    // begins at float 200. One value serves both buffers because their formats were found equal
    // above.
    const std::size_t perFrame = destination.format().bytesPerFrameInBuffer() / 4;
    std::memcpy(destination.floatChannelData(0) + destination.frameLength() * perFrame,
                source.floatChannelData(0) + static_cast<std::size_t>(start) * perFrame, count * perFrame * sizeof(float));
    // Only now do the copied frames count as content; the next append starts behind them.
    destination.setFrameLength(destination.frameLength() + count);
    return true;
}

} // namespace ostrivox
