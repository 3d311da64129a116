#pragma once
// The batch speech recognizer: holds a loaded Parakeet model set and turns a recording (a file,
// a PCM buffer or 16 kHz mono samples) into an `ASRResult`. Audio of at most one model window
// (240,000 samples) is decoded here in one pass; longer audio goes window by window through the
// long-audio road. A window that decodes to nothing although it holds speech is retried with
// other length policies (`decodeWindowWithRecovery`).
//
// The recognizer is an actor: its state sits behind one mutex that is never held across a model
// prediction, so several calls may run at once and each inference stage reads the model fields
// when it starts (a `cleanup()` during a transcription makes its next stage throw
// ASRError::notInitialized). A `TdtDecoderState` belongs to its caller for one call. Make
// recognizers with `std::make_shared`: the long-audio progress handler holds them weakly.

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoder.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Download/Progress.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
class PCMBuffer;
}

namespace halvenmoor {

/// What one window decode is told besides its samples and length policy.
struct WindowDecodeOptions {
    /// Samples of real audio at the window's start; none: the whole array.
    std::optional<std::int64_t> originalLength;
    /// Encoder frames of real audio; none: computed from the length.
    std::optional<int> validEncoderFrames;
    /// The decoder's context frame adjustment.
    int startFrameAdjustment = 0;
    bool isLastWindow = true;
    int globalFrameOffset = 0;
    std::optional<Language> language;
    /// Global frame before which tokens are only reported as suppressed; none: every token is emitted.
    std::optional<int> minimumEmitFrame;
    /// The decoder's start frame; none: from the adjustment and the state's carried time jump.
    std::optional<int> startFrameOverride;
};

struct WindowDecodeResult {
    TdtHypothesis hypothesis;
    /// Element 0 of the encoder's "encoder_length".
    int encoderSequenceLength = 0;
};

/// One streaming window merged at its seam with the tokens already accumulated.
struct WindowTranscription {
    std::vector<int> tokens;
    /// Window-relative frames, one per token.
    std::vector<int> timestamps;
    std::vector<float> confidences;
    int encoderSequenceLength = 0;
    /// Trailing accumulated tokens the caller removes before appending `tokens`.
    std::size_t droppedPreviousCount = 0;
    bool operator==(const WindowTranscription&) const = default;
};

class AsrManager : public std::enable_shared_from_this<AsrManager> {
public:
    using Vocabulary = std::unordered_map<int, std::string>;

    /// Prewarms the shared array cache with the window's arrays and opens a progress session.
    AsrManager(ASRConfig config, std::optional<AsrModels> models);
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    const ASRConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }

    /// Replaces the loaded set (models, vocabulary, punctuation ids).
    void loadModels(const AsrModels& models);
    bool isAvailable() const;
    /// The loaded version's decoder layers; 2 without models.
    int decoderLayerCount() const;
    /// The configuration's override, else true unless a v3-family set is loaded.
    bool usesMelChunkContext() const;
    /// The current progress stream; opens a session when there is none.
    std::shared_ptr<ProgressStream> transcriptionProgressStream();
    /// The loaded set, if any.
    std::optional<AsrModels> models() const;
    std::shared_ptr<const Vocabulary> vocabulary() const;
    std::unordered_set<int> punctuationTokenIds() const;

    ASRResult transcribe(const platform::PCMBuffer& buffer, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const platform::CancellationToken& token = {});
    /// Files longer than `config().streamingThreshold()` samples (when streaming is enabled) go
    /// disk-backed; the rest is converted in memory.
    ASRResult transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const platform::CancellationToken& token = {});
    /// Streams the file into a temporary sample file and decodes it window by window.
    ASRResult transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                   std::optional<Language> language = std::nullopt,
                                   const platform::CancellationToken& token = {});
    ASRResult transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const platform::CancellationToken& token = {});

    /// Empties the shared array cache; the models stay.
    void reset();
    /// Drops the models (vocabulary and punctuation ids stay) and empties the shared array cache.
    void cleanup();

    // Single-window inference and the batch route.

    /// Validates the samples and decodes them as one window (at most 240,000) or hands them to
    /// the long-audio road. Throws ASRError (notInitialized, invalidAudioData).
    ASRResult routeTranscription(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language = std::nullopt,
                                 const platform::CancellationToken& token = {});
    /// "audio_signal" [1, n] float32 (from the shared array cache) and "audio_length" [1] int32.
    platform::MLDictionaryFeatureProvider preparePreprocessorInput(const std::vector<float>& samples,
                                                                   std::int64_t actualLength, bool useFullLength);
    /// Preprocessor, encoder (unless fused) and decoder on one padded window, once.
    WindowDecodeResult decodeWindow(const std::vector<float>& samples, const WindowDecodeOptions& options,
                                    WindowLengthPolicy lengthPolicy, TdtDecoderState& decoderState,
                                    const platform::CancellationToken& token = {});
    /// `decodeWindow`, and for a v3-family set whose window holds speech but decoded to nothing,
    /// retries with the length policies in order on copies of the state; the first confident
    /// retry is kept and its state copied into `decoderState`.
    WindowDecodeResult decodeWindowWithRecovery(const std::vector<float>& samples, const WindowDecodeOptions& options,
                                                TdtDecoderState& decoderState,
                                                const platform::CancellationToken& token = {});
    /// One window of a live stream, merged at its seam with `previousTokens` (global frames in
    /// `previousTimestamps`); `windowStartFrame` is the window's first sample / 1280.
    WindowTranscription transcribeWindow(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                         const std::vector<int>& previousTokens,
                                         const std::optional<std::vector<int>>& previousTimestamps,
                                         int windowStartFrame, bool isLastWindow,
                                         std::optional<Language> language = std::nullopt,
                                         const platform::CancellationToken& token = {});

    /// Pieces joined, "▁" as a space, trimmed; unknown ids and empty pieces skipped.
    std::string convertTokensToText(const std::vector<int>& tokenIds) const;
    /// Start and end times of tokens sorted by frame, minus the emission delay
    /// (TDT_EMISSION_DELAY_FRAMES, default 1); empty when the lists disagree in length.
    std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& timestamps,
                                                const std::vector<float>& confidences,
                                                const std::vector<int>& durations) const;
    /// 0.1 for an empty text; 0.5 (with a warning) when the confidences are missing; else their
    /// mean within [0.1, 1].
    float calculateConfidence(std::size_t tokenCount, bool isEmpty, const std::vector<float>& tokenConfidences) const;

private:
    struct Loaded {
        std::shared_ptr<platform::MLModel> preprocessor;
        std::shared_ptr<platform::MLModel> encoder;
        std::shared_ptr<platform::MLModel> decoder;
        std::shared_ptr<platform::MLModel> joint;
        std::optional<AsrModels> models;
    };

    Loaded snapshot() const;
    void applyModels(const AsrModels& models);
    platform::MLPredictionOptions predictionOptionsFor(const platform::CancellationToken& token);
    ASRResult transcribeSamples(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                std::optional<Language> language, const platform::CancellationToken& token);
    /// The chunk processor over a sample source of any length: windows decoded in parallel on a
    /// pool of recognizers and joined at their seams.
    ASRResult processLongAudio(const AudioSampleSource& source, std::chrono::steady_clock::time_point startTime,
                               std::optional<Language> language, const platform::CancellationToken& token);
    /// Reports a long-audio fraction on the progress stream while the recognizer lives.
    std::function<void(double)> chunkProgressHandler();
    /// The result of one decoded batch window.
    ASRResult singleWindowResult(const TdtHypothesis& hypothesis, std::int64_t originalSampleCount,
                                 std::chrono::steady_clock::time_point startTime) const;

    const AppLogger logger_{"ASR"};
    const ASRConfig config_;
    const AudioConverter audioConverter_;
    ProgressEmitter progressEmitter_;

    mutable std::mutex mutex_;
    Loaded loaded_;
    std::shared_ptr<const Vocabulary> vocabulary_;
    std::unordered_set<int> punctuationTokenIds_;
    std::optional<platform::MLPredictionOptions> predictionOptions_;
};

} // namespace halvenmoor
