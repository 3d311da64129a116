#pragma once
// Voice activity detection: the audio is cut into fixed frames and each frame is judged speech
// or silence. The base class owns the framing and the conversions between frame indices, sample
// indices and seconds; a detector supplies the per-frame decision. EnergyVAD decides by the
// frame's root-mean-square amplitude.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ostrivox {

/// A stretch of samples, end exclusive.
struct SampleRange {
    std::int64_t startIndex = 0;
    std::int64_t endIndex = 0;

    bool operator==(const SampleRange&) const = default;
};

class VoiceActivityDetector {
public:
    /// `frameLengthSamples` must be at least 1 (std::invalid_argument otherwise).
    VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples);
    virtual ~VoiceActivityDetector() = default;

    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t frameLengthSamples() const { return frameLengthSamples_; }
    std::int64_t frameOverlapSamples() const { return frameOverlapSamples_; }

    /// One entry per frame, true for speech.
    virtual std::vector<bool> voiceActivity(const std::vector<float>& samples) const = 0;
    /// The same decision where a detector works asynchronously; the base runs voiceActivity.
    virtual std::vector<bool> voiceActivityAsync(const std::vector<float>& samples) const { return voiceActivity(samples); }
    /// The same decision over samples that stay where they are (a stretch of a longer
    /// recording). The base copies them and runs voiceActivity; a detector that can read them
    /// in place overrides this.
    virtual std::vector<bool> voiceActivityInSpan(std::span<const float> samples) const;

    /// One range per run of speech frames, in sample indices; the last ends at the sample count.
    std::vector<SampleRange> calculateActiveChunks(const std::vector<float>& samples) const;
    std::int64_t voiceActivityIndexToAudioSampleIndex(std::int64_t frame) const { return frame * frameLengthSamples_; }
    float voiceActivityIndexToSeconds(std::int64_t frame) const {
        return static_cast<float>(frame * frameLengthSamples_) / static_cast<float>(sampleRate_);
    }
    /// The first of the longest runs of silent frames, as frame indices (end exclusive); none
    /// without a silent frame.
    static std::optional<SampleRange> findLongestSilence(const std::vector<bool>& activity);

private:
    std::int64_t sampleRate_;
    std::int64_t frameLengthSamples_;
    std::int64_t frameOverlapSamples_;
};

class EnergyVAD final : public VoiceActivityDetector {
public:
    /// Frame length and overlap in samples.
    EnergyVAD(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples, float energyThreshold);
    /// Frame length and overlap in seconds: rate × seconds in single precision, truncated.
    static EnergyVAD fromSeconds(std::int64_t sampleRate, float frameLength, float frameOverlap, float energyThreshold);
    /// 16000 Hz, frames of 1600 samples, no overlap, threshold 0.02.
    static std::shared_ptr<EnergyVAD> makeDefault();

    float energyThreshold() const { return energyThreshold_; }

    /// A frame is speech when its RMS is strictly above the threshold.
    std::vector<bool> voiceActivity(const std::vector<float>& samples) const override;
    std::vector<bool> voiceActivityInSpan(std::span<const float> samples) const override;

private:
    float energyThreshold_;
};

} // namespace ostrivox
