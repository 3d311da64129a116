#pragma once
// The values of the Silero voice activity detector: its configuration, the recurrent state
// carried from chunk to chunk, per-chunk results, segmentation settings and segments, the
// streaming state and events, and the detector's error.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

struct VadConfig {
    /// A chunk whose probability is at or above it is voice.
    float defaultThreshold = 0.85f;
    /// Kept and returned; no operation reads it.
    bool debugMode = false;
    platform::MLComputeUnits computeUnits = platform::MLComputeUnits::cpuAndNeuralEngine;

    static VadConfig defaultConfig() { return {}; }
    bool operator==(const VadConfig&) const = default;
};

struct VadState {
    static constexpr std::size_t contextLength = 64;
    static constexpr std::size_t stateLength = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    /// The last samples of the previous chunk as the model saw them.
    std::vector<float> context;

    /// Zeros: 128 hidden, 128 cell, 64 context values.
    static VadState initial();
    bool operator==(const VadState&) const = default;
};

struct VadResult {
    float probability = 0;
    bool isVoiceActive = false;
    /// Seconds spent on the chunk (preparation and inference).
    double processingTime = 0;
    /// The state to feed with the next chunk.
    VadState outputState;
    bool operator==(const VadResult&) const = default;
};

class VadError : public std::runtime_error {
public:
    enum class Kind { modelProcessingFailed, notInitialized, modelLoadingFailed };

    /// "Model processing failed: " + message.
    static VadError modelProcessingFailed(const std::string& message);
    /// "VAD system not initialized".
    static VadError notInitialized();
    /// "Failed to load VAD model".
    static VadError modelLoadingFailed();

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    VadError(Kind kind, std::string message, const std::string& description);
    Kind kind_;
    std::string message_;
};

/// How per-chunk probabilities become speech segments (and, for streams, events).
struct VadSegmentationConfig {
    double minSpeechDuration = 0.15;
    double minSilenceDuration = 0.75;
    /// Infinity: segments are never split.
    double maxSpeechDuration = 14.0;
    double speechPadding = 0.1;
    float silenceThresholdForSplit = 0.3f;
    std::optional<float> negativeThreshold;
    float negativeThresholdOffset = 0.15f;
    double minSilenceAtMaxSpeech = 0.098;
    bool useMaxPossibleSilenceAtMaxSpeech = true;

    /// The defaults.
    VadSegmentationConfig() = default;
    /// Throws std::invalid_argument naming the first field outside its range: durations, the
    /// padding and the offset at least 0, the maximum duration above 0, the split threshold and
    /// the negative threshold from 0 to 1.
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                          double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                          bool useMaxPossibleSilenceAtMaxSpeech);

    static VadSegmentationConfig defaultConfig() { return {}; }

    /// `negativeThreshold`, or max(baseThreshold − offset, 0.01).
    float effectiveNegativeThreshold(float baseThreshold) const;
    bool operator==(const VadSegmentationConfig&) const = default;
};

struct VadSegment {
    double startTime = 0;
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    std::int64_t startSample(double sampleRate) const { return static_cast<std::int64_t>(startTime * sampleRate); }
    std::int64_t endSample(double sampleRate) const { return static_cast<std::int64_t>(endTime * sampleRate); }
    std::int64_t sampleCount(double sampleRate) const { return endSample(sampleRate) - startSample(sampleRate); }
    bool operator==(const VadSegment&) const = default;
};

/// A pause met inside speech, remembered as a place to split an over-long segment.
struct CandidateSilence {
    std::int64_t start = 0;
    std::int64_t duration = 0;
    float minProbability = 0;
    bool operator==(const CandidateSilence&) const = default;
};

struct VadStreamState {
    VadState modelState = VadState::initial();
    /// Inside speech: after a start event and before its end event.
    bool triggered = false;
    /// While a pause inside speech is timed: the stream position after its first quiet chunk.
    std::optional<std::int64_t> tempEndSample;
    /// Samples of every chunk handed in so far, as given.
    std::int64_t processedSamples = 0;

    static VadStreamState initial() { return {}; }
    bool operator==(const VadStreamState&) const = default;
};

struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };
    Kind kind = Kind::speechStart;
    /// Stream position in samples at 16 kHz, never negative.
    std::int64_t sampleIndex = 0;
    /// The same in seconds, when asked for.
    std::optional<double> time;

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }
    bool operator==(const VadStreamEvent&) const = default;
};

struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0;
    bool operator==(const VadStreamResult&) const = default;
};

} // namespace halvenmoor
