#pragma once
// How the sliding-window recognizer cuts a live 16 kHz stream into overlapping windows (left
// context, chunk, right context) and when a window's text counts as confirmed; the update it
// delivers for every decoded window; and the error of the recognizer, its configuration and its
// session.

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/TDT/TdtConfig.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

struct SlidingWindowAsrConfig {
    /// The model's largest input: 15 s at 16 kHz.
    static constexpr std::int64_t maxWindowSamples = 240000;
    static constexpr std::int64_t sampleRate = 16000;

    /// Length of the chunk, which is also the distance between two windows' chunks.
    double chunkSeconds = 11.0;
    /// Carried for callers; the recognizer does not read it.
    double hypothesisChunkSeconds = 2.0;
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    /// Audio the recognizer must have received before any window can be confirmed.
    double minContextForConfirmation = 10.0;
    /// Lowest window confidence (0 to 1) that can be confirmed.
    double confirmationThreshold = 0.85;
    /// None: TdtConfig::defaultConfig().
    std::optional<TdtConfig> tdtConfig;
    /// Language hint handed to every window decode.
    std::optional<Language> language;

    /// 11 s chunks, 2 s of context on each side, 10 s before confirming, threshold 0.85.
    static const SlidingWindowAsrConfig& defaultConfig();
    /// As the default, with a 1 s hypothesis chunk and threshold 0.8.
    static const SlidingWindowAsrConfig& streaming();
    /// The chunk duration and threshold given, a hypothesis chunk of min(chunk / 2, 1) s and the
    /// default contexts; nothing is checked.
    static SlidingWindowAsrConfig custom(double chunkDuration, double confirmationThreshold);

    SlidingWindowAsrConfig applying(const TdtConfig& config) const;
    /// None removes the hint.
    SlidingWindowAsrConfig applying(std::optional<Language> hint) const;

    /// Seconds × 16000 with the fraction dropped, per stretch (a count too large for 64 bits is
    /// held at a quarter of the 64-bit range, and a stretch that is not a number counts 0).
    std::int64_t chunkSamples() const;
    std::int64_t leftContextSamples() const;
    std::int64_t rightContextSamples() const;
    /// Left context + chunk + right context samples, each converted on its own.
    std::int64_t windowSamples() const;

    /// Throws SlidingWindowAsrError::invalidConfiguration when the window exceeds the model's
    /// input, or when the chunk is not at least one sample long (no window could ever advance).
    void validate() const;

    /// The batch recognizer's settings for decoding windows: the defaults with this
    /// configuration's decoding settings.
    ASRConfig recognizerConfig() const;

    bool operator==(const SlidingWindowAsrConfig&) const = default;
};

/// One decoded window as the recognizer's listeners receive it.
struct SlidingWindowTranscriptionUpdate {
    /// The window's text as it went into the transcript (after vocabulary boosting).
    std::string text;
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    /// The token ids this window added to the accumulated tokens, in order.
    std::vector<int> tokenIds;
    /// One timing per added token (empty when the decode's frames or confidences did not pair
    /// up with the tokens); seconds from the start of the stream or the last reset.
    std::vector<TokenTiming> tokenTimings;
    /// None without vocabulary boosting; otherwise the terms the spotter detected.
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    /// None without boosting or without an applied replacement; otherwise the replacement words.
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    /// The `token` of each timing, in order.
    std::vector<std::string> tokens() const;

    bool operator==(const SlidingWindowTranscriptionUpdate&) const = default;
};

class SlidingWindowAsrError : public std::runtime_error {
public:
    enum class Kind {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow,
    };

    /// "A stream already exists for source: " + the source.
    static SlidingWindowAsrError streamAlreadyExists(AudioSource source);
    /// "Audio buffer processing failed: " + the error's description.
    static SlidingWindowAsrError audioBufferProcessingFailed(std::exception_ptr underlying);
    /// "Audio conversion failed: " + the error's description.
    static SlidingWindowAsrError audioConversionFailed(std::exception_ptr underlying);
    /// "Model processing failed: " + the error's description.
    static SlidingWindowAsrError modelProcessingFailed(std::exception_ptr underlying);
    /// "Invalid configuration: " + the text.
    static SlidingWindowAsrError invalidConfiguration(const std::string& text);
    /// "ASR models have not been loaded".
    static SlidingWindowAsrError modelsNotLoaded();
    /// "Audio buffer overflow occurred".
    static SlidingWindowAsrError bufferOverflow();

    Kind kind() const { return kind_; }
    std::optional<AudioSource> source() const { return source_; }
    const std::exception_ptr& underlying() const { return underlying_; }
    /// The text of invalidConfiguration.
    const std::string& text() const { return text_; }

private:
    SlidingWindowAsrError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
    std::optional<AudioSource> source_;
    std::exception_ptr underlying_;
    std::string text_;
};

} // namespace halvenmoor
