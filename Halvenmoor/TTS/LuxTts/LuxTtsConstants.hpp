#pragma once
// The LuxTTS engine's fixed values, its one error type and the result a request returns.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

struct LuxTtsConstants {
    static constexpr int melSampleRate = 24000;
    static constexpr int outputSampleRate = 48000;
    static constexpr int nFFT = 1024;
    static constexpr int hopLength = 256;
    static constexpr int nMels = 100;
    static constexpr float logMelFloor = 1e-7f;
    static constexpr float featScale = 0.1f;
    static constexpr int maxTokens = 256;
    static constexpr int maxFrames = 1024;
    static constexpr int featDim = 100;
    static constexpr int numSteps = 4;
    static constexpr double tShift = 0.5;
    static constexpr float guidanceScale = 3.0f;
    static constexpr float defaultSpeed = 1.0f;
    static constexpr float targetRms = 0.1f;
    static constexpr double maxPromptSeconds = 5.0;
    static constexpr int maxPromptSamples = 120000;
    static constexpr std::array<int, 2> vocoderBuckets{282, 555};
    static constexpr int hop48k = 512;
    static constexpr std::uint64_t defaultSeed = 42;
    static constexpr int continuationSpanTokens = 102;
    static constexpr int minimumSpanTokens = 8;
    static constexpr double maxPromptFramesPerToken = 12.0;
    static constexpr int spuriousPauseRetries = 3;
    static constexpr float pauseFloorDb = -45.0f;
    static constexpr double pauseMinimumSeconds = 0.08;
    static constexpr std::uint64_t continuationSeedStride = 64;
    static constexpr int continuationSpanFrameBudget = 468;
    static constexpr double continuationCrossfadeSeconds = 0.03;
};

struct LuxTtsSynthesisResult {
    /// Mono audio, every value within [-1, 1].
    std::vector<float> samples;
    int sampleRate = LuxTtsConstants::outputSampleRate;
    int promptFrames = 0;
    int generatedFrames = 0;
    /// promptFrames + generatedFrames.
    int featuresLength = 0;
    int redraws = 0;
    int residualPauses = 0;
    bool operator==(const LuxTtsSynthesisResult&) const = default;
};

class LuxTtsError : public std::runtime_error {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        tokenizerFailed,
        invalidPromptAudio,
        inputTooLong,
        degenerateDuration,
        inferenceFailed,
        notInitialized,
    };

    /// "LuxTTS model download failed: " + message.
    static LuxTtsError downloadFailed(std::string message);
    /// "LuxTTS model file not found: " + name.
    static LuxTtsError modelFileNotFound(std::string name);
    /// "LuxTTS model " + name + " failed to load: " + underlying.
    static LuxTtsError corruptedModel(std::string name, std::string underlying);
    /// "LuxTTS tokenizer failure: " + message.
    static LuxTtsError tokenizerFailed(std::string message);
    /// "LuxTTS prompt audio invalid: " + message.
    static LuxTtsError invalidPromptAudio(std::string message);
    /// "LuxTTS input exceeds the fixed CoreML shape bucket: " + message.
    static LuxTtsError inputTooLong(std::string message);
    static LuxTtsError degenerateDuration(long long featuresLength, long long tokensCount);
    /// "LuxTTS inference failed at " + stage + ": " + underlying.
    static LuxTtsError inferenceFailed(std::string stage, std::string underlying);
    /// "LuxTTS is not initialized. Call initialize() first."
    static LuxTtsError notInitialized();

    Kind kind() const { return kind_; }
    /// The message, name or stage of the case; empty for the others.
    const std::string& detail() const { return detail_; }
    /// The underlying text of corruptedModel and inferenceFailed.
    const std::string& underlying() const { return underlying_; }
    long long featuresLength() const { return featuresLength_; }
    long long tokensCount() const { return tokensCount_; }

private:
    LuxTtsError(Kind kind, const std::string& description);
    Kind kind_;
    std::string detail_;
    std::string underlying_;
    long long featuresLength_ = 0;
    long long tokensCount_ = 0;
};

} // namespace halvenmoor
