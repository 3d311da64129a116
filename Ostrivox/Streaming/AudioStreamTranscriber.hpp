#pragma once
// Live transcription of the default input device: while it records, everything captured so far
// is transcribed again and again, each pass starting where the confirmed text ends. All but the
// last few segments of a pass are confirmed and never transcribed again; the last few are shown
// as unconfirmed until a later pass settles them. Every change of the published state reaches an
// optional observer as an (old, new) pair.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Ostrivox/Pipeline/TranscribeTask.hpp"

namespace platform {
class SerialQueue;
}

namespace ostrivox {

class AudioStreamTranscriber : public std::enable_shared_from_this<AudioStreamTranscriber> {
public:
    struct State {
        bool isRecording = false;
        std::int64_t currentFallbacks = 0;
        /// Captured samples when the latest pass began.
        std::int64_t lastBufferSize = 0;
        /// Where every pass starts decoding (seconds).
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy{};
        std::string currentText{};
        std::vector<TranscriptionSegment> confirmedSegments{};
        std::vector<TranscriptionSegment> unconfirmedSegments{};
        std::vector<std::string> unconfirmedText{};

        bool operator==(const State&) const = default;
    };
    /// Called with the state before and after each change, inside the transcriber's serialised
    /// context (so it may read state() but must not start or stop the transcriber).
    using StateChangeCallback = std::function<void(const State& oldState, const State& newState)>;

    /// The transcriber is held by shared_ptr: the tasks it hands to other threads hold it weakly.
    static std::shared_ptr<AudioStreamTranscriber> make(
        std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
        std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
        std::shared_ptr<WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
        DecodingOptions decodingOptions, std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
        std::int64_t compressionCheckWindow, bool useVAD, StateChangeCallback stateChangeCallback = {});
    virtual ~AudioStreamTranscriber();
    AudioStreamTranscriber(const AudioStreamTranscriber&) = delete;
    AudioStreamTranscriber& operator=(const AudioStreamTranscriber&) = delete;

    /// Starts capture on the default input and transcribes pass after pass; returns once
    /// stopStreamTranscription() ended it. Returns at once when already recording. When the
    /// capture cannot start, a pass fails or the input device goes away, the capture is stopped,
    /// isRecording becomes false and the error is raised here.
    void startStreamTranscription();
    /// Ends recording (the device is released at once) and, after the pass under way, the loop.
    /// The state is kept.
    void stopStreamTranscription();

    State state() const;
    /// Replaces the whole state (one change).
    void setState(State state);

    std::int64_t requiredSegmentsForConfirmation() const { return requiredSegmentsForConfirmation_; }
    bool useVAD() const { return useVAD_; }
    float silenceThreshold() const { return silenceThreshold_; }
    std::int64_t compressionCheckWindow() const { return compressionCheckWindow_; }
    const DecodingOptions& decodingOptions() const { return decodingOptions_; }
    const std::shared_ptr<AudioProcessing>& audioProcessor() const { return audioProcessor_; }
    TranscribeTask& transcribeTask() { return *transcribeTask_; }

    /// The early-stop answer of a pass's progress callback: false (stop the window) when the
    /// last `checkWindow` tokens compress better than the options' threshold (than 0 without one)
    /// or the average log-probability is below the options' threshold; otherwise none.
    static std::optional<bool> shouldStopEarly(const TranscriptionProgress& progress, const DecodingOptions& options,
                                               std::int64_t checkWindow);

protected:
    AudioStreamTranscriber(std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
                           std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                           std::shared_ptr<WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
                           DecodingOptions decodingOptions, std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
                           std::int64_t compressionCheckWindow, bool useVAD, StateChangeCallback stateChangeCallback);

    /// One pass over what has been captured so far; throws what the transcription raises.
    /// Waits 100 ms (or until stopped) instead when less than a second is new, or when the voice
    /// gate finds nobody speaking.
    virtual void transcribeCurrentBuffer();
    /// Runs the progress handler for one progress record (what the callback's hop-over task does).
    void handleProgress(const TranscriptionProgress& progress);
    /// Runs every hop-over task handed over so far; for tests that look at the state after them.
    void drainPendingTasks();

private:
    // One change of the state under the transcriber's lock, reported to the observer.
    template <class Change>
    void changeState(Change&& change);
    void waitBeforeNextPass();
    // Stops capture and recording after a failure.
    void endAfterFailure();

    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::unique_ptr<TranscribeTask> transcribeTask_;
    DecodingOptions decodingOptions_;
    std::int64_t requiredSegmentsForConfirmation_;
    float silenceThreshold_;
    std::int64_t compressionCheckWindow_;
    bool useVAD_;
    StateChangeCallback stateChangeCallback_;

    mutable std::recursive_mutex stateLock_;
    State state_;
    std::condition_variable_any stopped_;
    std::shared_ptr<platform::SerialQueue> hops_;
};

} // namespace ostrivox
