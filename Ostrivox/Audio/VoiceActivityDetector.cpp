/*
 * Judges audio frame by frame as speech or silence and turns runs of equal frames into ranges. The
 * base class holds the framing arithmetic, while EnergyVAD has AudioProcessor work out the flags
 * from its threshold. calculateActiveChunks answers in sample indices but findLongestSilence in
 * frame indices, so its callers must multiply by the frame length.
 */
#include "Ostrivox/Audio/VoiceActivityDetector.hpp"

#include <cmath>
#include <stdexcept>

#include "Ostrivox/Audio/AudioProcessor.hpp"

namespace ostrivox {

VoiceActivityDetector::VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples,
                                             std::int64_t frameOverlapSamples)
    : sampleRate_(sampleRate), frameLengthSamples_(frameLengthSamples), frameOverlapSamples_(frameOverlapSamples) {
    // EnergyVAD divides by this length, and a length of zero would collapse the sample ranges to
    // nothing.
    if (frameLengthSamples < 1) throw std::invalid_argument("A voice activity frame must hold at least one sample");
}

std::vector<bool> VoiceActivityDetector::voiceActivityInSpan(std::span<const float> samples) const {
    return voiceActivity(std::vector<float>(samples.begin(), samples.end()));
}

std::vector<SampleRange> VoiceActivityDetector::calculateActiveChunks(const std::vector<float>& samples) const {
    const auto activity = voiceActivity(samples);
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<SampleRange> chunks;
    bool previousSpeech = false;
    for (std::size_t frame = 0; frame < activity.size(); ++frame) {
        const auto index = static_cast<std::int64_t>(frame);
        if (activity[frame]) {
            // The end of 0 is a placeholder that the next line overwrites at once.
            if (!previousSpeech) chunks.push_back({index * frameLengthSamples_, 0});
            // Each further speech frame pushes the end on, and the clamp handles a partial last
            // frame: 4000 samples in 1600-sample frames, all speech, end at 1600, 3200 and then
            // 4000 instead of 4800.
            chunks.back().endIndex = std::min((index + 1) * frameLengthSamples_, count);
        }
        previousSpeech = activity[frame];
    }
    return chunks;
}

std::optional<SampleRange> VoiceActivityDetector::findLongestSilence(const std::vector<bool>& activity) {
    std::optional<SampleRange> longest;
    std::size_t index = 0;
    while (index < activity.size()) {
        if (activity[index]) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < activity.size() && !activity[index]) ++index;
        // Strictly longer is required, so the earlier of two equal runs wins: silent frames 0 to 2
        // and 3 to 5 (ends exclusive) give 0 to 2.
        if (!longest || static_cast<std::int64_t>(index - start) > longest->endIndex - longest->startIndex)
            longest = SampleRange{static_cast<std::int64_t>(start), static_cast<std::int64_t>(index)};
    }
    return longest;
}

EnergyVAD::EnergyVAD(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples, float energyThreshold)
    : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples), energyThreshold_(energyThreshold) {}

// A length that truncates to zero samples, such as 0.00001 seconds at 16000 Hz, makes the base
// constructor throw.
EnergyVAD EnergyVAD::fromSeconds(std::int64_t sampleRate, float frameLength, float frameOverlap, float energyThreshold) {
    const float rate = static_cast<float>(sampleRate);
    return EnergyVAD(sampleRate, static_cast<std::int64_t>(rate * frameLength), static_cast<std::int64_t>(rate * frameOverlap),
                     energyThreshold);
}

std::shared_ptr<EnergyVAD> EnergyVAD::makeDefault() { return std::make_shared<EnergyVAD>(16000, 1600, 0, 0.02f); }

// This forwards the opposite way from the base class, whose voiceActivityInSpan calls
// voiceActivity. Both overrides must stay together: without the span one, the two would call each
// other endlessly.
std::vector<bool> EnergyVAD::voiceActivity(const std::vector<float>& samples) const {
    return voiceActivityInSpan(samples);
}

std::vector<bool> EnergyVAD::voiceActivityInSpan(std::span<const float> samples) const {
    // Rounding up gives a partial last frame its own entry: 4000 samples in 1600-sample frames
    // make 3 frames. Empty input makes none.
    const auto frames = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(samples.size()) / static_cast<double>(frameLengthSamples())));
    return AudioProcessor::calculateVoiceActivityInChunks(samples.data(), samples.size(), frames, frameLengthSamples(),
                                                          frameOverlapSamples(), energyThreshold_);
}

} // namespace ostrivox
