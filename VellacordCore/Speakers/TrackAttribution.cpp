/*
 * Finds the user's own words in a two-track call by comparing how loud the two tracks are while
 * each word is spoken. Samples are first reduced to one root-mean-square level per short frame,
 * either from memory or block by block from a file. The assignment then turns a word's times into
 * a range of frames, measures both tracks over it in decibels and relabels the word when the
 * microphone wins. Levels and assignment must use the same frame length, or words are measured at
 * the wrong place.
 */
#include "VellacordCore/Speakers/TrackAttribution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Audio/AudioFile.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"

namespace vellacord {
namespace {

// Samples per frame: 16000 Hz and 0.02 s give 320. The result is at least 1, also for zero,
// negative or NaN input, because the loop over frames steps by it and would not end with 0.
std::size_t frameLengthFor(double sampleRate, double frameSeconds) {
    const double rounded = std::round(sampleRate * frameSeconds);
    if (!(rounded >= 1)) return 1;
    // Converting a double beyond the integer's range is undefined, so huge values are capped
    // before the cast.
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::size_t>(rounded);
}

// Appends one level per frame and divides by the samples really there: 700 samples in frames of
// 320 give three levels, the last from 60 samples.
void appendFrameLevels(const float* samples, std::size_t count, std::size_t frame, std::vector<float>& levels) {
    for (std::size_t start = 0; start < count; start += frame) {
        const std::size_t end = std::min(count, start + frame);
        // In single precision, as the levels are defined: the floor and the margin then decide
        // alike on every machine, also at their edges.
        float sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += samples[i] * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<float>(end - start)));
    }
}

/// 10 × log10 of the mean squared level over [first, last), at least −120 dB; none when the
/// range is empty.
std::optional<double> rangeDecibels(const std::vector<float>& levels, std::size_t first, std::size_t last) {
    last = std::min(last, levels.size());
    if (first >= last) return std::nullopt;
    double sum = 0;
    // Averages the squares and not the levels, so a loud frame counts by its energy. The sum is in
    // double, unlike the frame levels.
    for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(levels[i]) * static_cast<double>(levels[i]);
    const double mean = sum / static_cast<double>(last - first);
    // The lower bound keeps silence from becoming the logarithm of zero: 1e-12 gives −120 dB,
    // while a steady level of 0.01 gives −40 dB.
    return 10 * std::log10(std::max(mean, 1e-12));
}

} // namespace

std::vector<float> TrackAttribution::frameRMS(const std::vector<float>& samples, double sampleRate,
                                              double frameSeconds) {
    const std::size_t frame = frameLengthFor(sampleRate, frameSeconds);
    std::vector<float> levels;
    levels.reserve(samples.size() / frame + 1);
    appendFrameLevels(samples.data(), samples.size(), frame, levels);
    return levels;
}

std::vector<float> TrackAttribution::frameRMS(const std::filesystem::path& wavAt, double frameSeconds) {
    platform::AudioFile file(wavAt);
    const auto& format = file.processingFormat();
    // Only a file already in the target rate and in mono can be read in blocks here; others need
    // the decoder's conversion first.
    if (format.sampleRate != AudioSamples::sampleRate || format.channelCount != 1)
        return frameRMS(AudioSamples::decode(wavAt), AudioSamples::sampleRate, frameSeconds);

    // Whole frames per block, so the levels equal those of one pass over the file.
    const std::size_t frame = frameLengthFor(AudioSamples::sampleRate, frameSeconds);
    // At 16 kHz and 0.02 s this is 320 × 500 = 160000 samples, ten seconds, so memory for samples
    // does not grow with the recording.
    const std::size_t blockSamples = frame * 500;
    std::vector<float> levels;
    // The buffer's capacity is a 32-bit count; a block beyond it gives no levels, and assign then
    // leaves the words as they are.
    if (blockSamples > std::numeric_limits<std::uint32_t>::max()) return levels;
    auto buffer = platform::PCMBuffer::make(format, static_cast<std::uint32_t>(blockSamples));
    if (!buffer) return levels;
    for (;;) {
        file.read(*buffer);
        const float* data = buffer->floatChannelData(0);
        if (buffer->frameLength() == 0 || !data) break;
        appendFrameLevels(data, buffer->frameLength(), frame, levels);
    }
    return levels;
}

std::vector<Segment> TrackAttribution::assign(const std::vector<Segment>& words, const std::vector<float>& micRMS,
                                              const std::vector<float>& callRMS, double frameSeconds,
                                              double marginDB, double micFloorDB) {
    std::vector<Segment> result = words;
    if (!(frameSeconds > 0) || micRMS.empty()) return result;
    for (auto& word : result) {
        // Rounds outward so that partly covered frames count: a word from 1.01 to 1.05 s with 0.02
        // s frames covers frames 50, 51 and 52.
        const double firstFrame = std::max(0.0, std::floor(word.start / frameSeconds));
        double lastFrame = std::ceil(word.end / frameSeconds);
        // A word with no length, or with an end before its start, is still measured over one
        // frame.
        if (!(lastFrame >= firstFrame + 1)) lastFrame = firstFrame + 1;
        // Words whose times are not finite or lie past any track measure nothing.
        if (!std::isfinite(firstFrame) || firstFrame >= static_cast<double>(micRMS.size())) continue;
        const auto first = static_cast<std::size_t>(firstFrame);
        // Compared as doubles before the cast, since an end far past the track would not fit the
        // integer.
        const std::size_t last =
            lastFrame >= static_cast<double>(micRMS.size()) ? micRMS.size() : static_cast<std::size_t>(lastFrame);
        const auto mic = rangeDecibels(micRMS, first, last);
        // The floor is strict: a word exactly at it keeps its speaker, however quiet the call is.
        if (!mic || !(*mic > micFloorDB)) continue;
        // The call track may be shorter than the microphone's. Where it has no frames it counts as
        // silent, −120 dB, so there the floor practically decides alone.
        const double call = rangeDecibels(callRMS, first, lastFrame >= static_cast<double>(callRMS.size())
                                                             ? callRMS.size()
                                                             : static_cast<std::size_t>(lastFrame))
                                .value_or(-120.0);
        // With a margin of 8 dB, −30 on the microphone against −40 on the call becomes "You";
        // against −35 the word keeps its speaker.
        if (*mic - call >= marginDB) word.speaker = std::string(youLabel);
    }
    return result;
}

} // namespace vellacord
