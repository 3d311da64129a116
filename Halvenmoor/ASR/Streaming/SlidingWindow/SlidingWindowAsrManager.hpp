#pragma once
// Live transcription of one audio source with the batch Parakeet recognizer, which only decodes
// fixed stretches of audio. Callers push buffers of any format; the manager converts them to
// 16 kHz mono, collects them, and decodes a window (left context, chunk, right context) each time
// one is complete. Text lives in two strings: `confirmedTranscript`, which later windows change
// only to take back a re-decoded last word, and `volatileTranscript`, which may still change.
// Every decoded window is also delivered as an update on `transcriptionUpdates()`, and
// `finish()` drains the audio and returns the final text.
//
// The manager is an actor: its state sits behind one mutex, never held across a window's decode
// or its vocabulary rescoring. One recognition task (started by `startStreaming`) reads the
// input queue and decodes the windows strictly one after another; `reset()`, `cancel()` and the
// getters may run while a window decodes, and the window then finishes on the state it finds.
// The task holds the manager until it ends, so end every stream with `finish()`, `cancel()` or
// `cleanup()`. Make managers with `create`.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrConfig.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/FinishableQueue.hpp"
#include "Platform/Dispatch/UpdateStream.hpp"

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

class VocabularyBoostingSession;
struct CtcModels;

class SlidingWindowAsrManager : public std::enable_shared_from_this<SlidingWindowAsrManager> {
public:
    using Replacements = std::vector<VocabularyRescorer::RescoringResult>;

    /// Does not validate the configuration (`startStreaming` does).
    static std::shared_ptr<SlidingWindowAsrManager> create(
        SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig());
    SlidingWindowAsrManager(const SlidingWindowAsrManager&) = delete;
    SlidingWindowAsrManager& operator=(const SlidingWindowAsrManager&) = delete;
    ~SlidingWindowAsrManager();

    const SlidingWindowAsrConfig& config() const { return config_; }
    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;
    /// Windows decoded successfully since the start or the last reset.
    int processedChunks() const;
    /// Windows that failed (or were skipped for want of a recognizer or decoder state) since the
    /// stream started or was reset; still readable after `finish()` returned the text.
    int failedWindowCount() const;
    /// The error of the last failed window.
    std::optional<SlidingWindowAsrError> lastWindowError() const;

    /// Installs vocabulary boosting for the windows decoded from now on (the rescorer's default
    /// configuration when `config` is absent). A failure leaves earlier boosting in place.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    /// Downloads (when missing) and loads the v3 int8 Parakeet set, then uses it.
    void loadModels(const std::optional<std::filesystem::path>& to = std::nullopt,
                    const DownloadProgressHandler& progressHandler = {});
    /// Makes a new batch recognizer over an already loaded set.
    void loadModels(const AsrModels& models);

    /// Starts the recognition task. Throws SlidingWindowAsrError::invalidConfiguration for an
    /// over-long window, ASRError::notInitialized without a recognizer, and
    /// SlidingWindowAsrError::streamAlreadyExists while a recognition task is running.
    void startStreaming(AudioSource source = AudioSource::microphone);
    /// Queues the buffer and returns at once; buffers are dropped once the input has been
    /// finished by `finish()` or `cancel()`.
    void streamAudio(platform::PCMBuffer buffer);
    /// A new stream of updates, replacing the previous receiver (which gets nothing more and is
    /// not finished). `cancel()` ends it; `finish()` does not.
    platform::UpdateStream<SlidingWindowTranscriptionUpdate> transcriptionUpdates();

    /// Finishes the input, waits for the recognition task to decode what is queued and the rest
    /// of the audio, and returns the final text. Throws the last window's error when every
    /// window failed; when only some failed it returns the text (see `failedWindowCount`).
    std::string finish();
    /// Clears the text, the counters and the positions; a running stream goes on with the
    /// audio that arrives afterwards, counted again from sample 0.
    void reset();
    /// Finishes the input, cancels the recognition task without waiting for it, and ends the
    /// update stream.
    void cancel();
    /// `cancel()`, then releases the recognizer.
    void cleanup();

    // Window helpers.

    /// The word the previous window's text ended in, as written into the transcript.
    static std::optional<std::string> renderedLastWord(const std::string& originalText, const std::string& finalText,
                                                       const Replacements& replacements);
    /// From the last applied replacement backwards, the first whose original word equals `word`
    /// ignoring case and surrounding punctuation and spaces.
    static std::optional<std::size_t> matchingReplacementIndex(const std::string& word,
                                                               const Replacements& replacements);
    /// The non-empty texts joined with one space.
    static std::string joinedNonEmpty(const std::string& first, const std::string& second);
    /// Window-relative encoder frames made absolute.
    static std::vector<int> absoluteFrames(const std::vector<int>& frames, std::int64_t windowStartSample);

private:
    explicit SlidingWindowAsrManager(SlidingWindowAsrConfig config);

    void runRecognitionLoop(const platform::CancellationToken& token);
    void appendSamplesAndProcessWindows(const std::vector<float>& samples, const platform::CancellationToken& token);
    void flushRemainingAudio(const platform::CancellationToken& token);
    void processWindow(const std::vector<float>& samples, std::int64_t windowStartSample, bool isLastChunk,
                       const platform::CancellationToken& token);
    /// Moves the next window's chunk on by `length` and trims the buffer, unless a reset came
    /// while the window decoded (the positions then already belong to the new stream).
    void advanceAfterWindow(std::int64_t length, std::uint64_t generation);
    void updateTranscriptState(const ASRResult& result, bool isConfirmed);
    void takeBackRedecodedTokens(std::size_t dropped);
    void recordWindowFailure(std::exception_ptr error);
    void attemptErrorRecovery(const std::exception& error);
    void resetDecoderState();
    /// A fresh zero state for the recognizer's decoder (2 layers without one).
    TdtDecoderState freshDecoderState() const;
    double receivedSeconds() const;
    bool taskIsRunning() const;

    const AppLogger logger_{"SlidingWindowASR"};
    const AudioConverter audioConverter_;
    const SlidingWindowAsrConfig config_;
    platform::FinishableQueue<platform::PCMBuffer> input_;
    platform::UpdatePublisher<SlidingWindowTranscriptionUpdate> updates_;
    platform::SerialQueue taskQueue_{"com.halvenmoor.SlidingWindowASR"};

    mutable std::mutex mutex_;
    std::shared_ptr<AsrManager> asrManager_;
    std::optional<std::shared_future<void>> recognizerTask_;
    platform::CancellationSource taskCancellation_;
    AudioSource audioSource_ = AudioSource::microphone;
    std::optional<TdtDecoderState> decoderState_;
    std::vector<int> accumulatedTokens_;
    std::vector<int> accumulatedTokenTimestamps_;
    std::optional<std::string> lastWindowRenderedLastWord_;
    std::vector<float> sampleBuffer_;
    std::int64_t bufferStartIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    int processedChunks_ = 0;
    int failedWindowCount_ = 0;
    std::optional<SlidingWindowAsrError> lastWindowError_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    /// Moved on by every reset, so a window that was decoding then leaves the new positions alone.
    std::uint64_t resetGeneration_ = 0;
};

} // namespace halvenmoor
