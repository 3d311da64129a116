/*
 * Runs a record-and-transcribe loop on the thread that calls startStreamTranscription, until
 * isRecording is cleared. Each pass snapshots the captured samples, decodes from the last
 * confirmed end time and splits the result into confirmed and unconfirmed segments. Audio and
 * decoding callbacks do not touch the state themselves: they post small tasks to the serial queue
 * hops_, which update it in order. State changes go through changeState, which holds stateLock_,
 * tells the observer and wakes a waiting loop. The lock is recursive because handleProgress and
 * the start sequence call changeState while already holding it.
 */
#include "Ostrivox/Streaming/AudioStreamTranscriber.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Ostrivox/Utilities/TextUtilities.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

// Turns sample counts into seconds, so the processor's samples must be at this rate for the
// one-second gate to hold.
constexpr float streamSampleRate = 16000;
constexpr auto streamIdleWait = std::chrono::milliseconds(100);
const char* const waitingForSpeechText = "Waiting for speech...";

/// Whether `run` appears in `list` as one contiguous stretch of equal segments.
bool containsSegmentRun(const std::vector<TranscriptionSegment>& list, const std::vector<TranscriptionSegment>& run) {
    // std::search finds an empty run at begin(), which equals end() when the list is empty too, so
    // this case is answered first.
    if (run.empty()) return true;
    return std::search(list.begin(), list.end(), run.begin(), run.end()) != list.end();
}

} // namespace

std::shared_ptr<AudioStreamTranscriber> AudioStreamTranscriber::make(
    std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
    std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
    std::shared_ptr<WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions,
    std::int64_t requiredSegmentsForConfirmation, float silenceThreshold, std::int64_t compressionCheckWindow, bool useVAD,
    StateChangeCallback stateChangeCallback) {
    // The constructor is protected, out of reach of std::make_shared, so the object is created
    // with new. Shared ownership must exist before streaming starts, as weak_from_this() gives an
    // empty pointer without it.
    return std::shared_ptr<AudioStreamTranscriber>(new AudioStreamTranscriber(
        std::move(audioEncoder), std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder),
        std::move(tokenizer), std::move(audioProcessor), std::move(decodingOptions), requiredSegmentsForConfirmation,
        silenceThreshold, compressionCheckWindow, useVAD, std::move(stateChangeCallback)));
}

AudioStreamTranscriber::AudioStreamTranscriber(std::shared_ptr<AudioEncoding> audioEncoder,
                                               std::shared_ptr<FeatureExtracting> featureExtractor,
                                               std::shared_ptr<SegmentSeeking> segmentSeeker,
                                               std::shared_ptr<TextDecoding> textDecoder,
                                               std::shared_ptr<WhisperTokenizer> tokenizer,
                                               std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions,
                                               std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
                                               std::int64_t compressionCheckWindow, bool useVAD,
                                               StateChangeCallback stateChangeCallback)
    : audioProcessor_(audioProcessor ? std::move(audioProcessor) : std::make_shared<AudioProcessor>()),
      decodingOptions_(std::move(decodingOptions)),
      requiredSegmentsForConfirmation_(requiredSegmentsForConfirmation),
      silenceThreshold_(silenceThreshold),
      compressionCheckWindow_(compressionCheckWindow),
      useVAD_(useVAD),
      stateChangeCallback_(std::move(stateChangeCallback)),
      hops_(std::make_shared<platform::SerialQueue>("com.quorbel.ostrivox.stream")) {
    // Later code relies on both limits: the count is cast to an unsigned size, where -1 would
    // become huge, and the window is subtracted from an end iterator.
    if (requiredSegmentsForConfirmation_ < 0) throw std::invalid_argument("requiredSegmentsForConfirmation must be 0 or more");
    if (compressionCheckWindow_ < 1) throw std::invalid_argument("compressionCheckWindow must be at least 1");
    // Built in the body, after the checks and after audioProcessor_ has its default, so that the
    // task and the recording loop share one processor even when the caller passed null.
    transcribeTask_ = std::make_unique<TranscribeTask>(TranscriptionTimings{}, platform::Progress::make(0), audioProcessor_,
                                                       std::move(audioEncoder), std::move(featureExtractor),
                                                       std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
}

AudioStreamTranscriber::~AudioStreamTranscriber() {
    // A transcriber that goes while recording releases the device.
    if (state().isRecording) audioProcessor_->stopRecording();
}

AudioStreamTranscriber::State AudioStreamTranscriber::state() const {
    std::lock_guard guard(stateLock_);
    return state_;
}

void AudioStreamTranscriber::setState(State state) {
    changeState([&](State& current) { current = std::move(state); });
}

// The observer runs with the lock held, so it sees the pairs in the order of the changes, and a
// slow observer holds up everyone who needs the state. It is called even when the change leaves
// the values equal. The notification is sent for any change; the waiter checks isRecording itself.
template <class Change>
void AudioStreamTranscriber::changeState(Change&& change) {
    std::lock_guard guard(stateLock_);
    const State old = state_;
    change(state_);
    if (stateChangeCallback_) stateChangeCallback_(old, state_);
    stopped_.notify_all();
}

void AudioStreamTranscriber::startStreamTranscription() {
    {
        // Check and set happen under one lock, so two threads calling at once cannot both start a
        // recording. The scope ends before the loop, which would otherwise keep
        // stopStreamTranscription() from ever getting the lock.
        std::lock_guard guard(stateLock_);
        if (state_.isRecording) return;
        if (!AudioProcessor::requestRecordPermission()) {
            quorbel::Logging::error("Microphone access was not granted.");
            return;
        }
        changeState([](State& state) { state.isRecording = true; });
    }

    const std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    // The callbacks own the queue but hold the transcriber weakly: they can still post after it
    // has gone, and the posted task then finds nothing to lock and does nothing.
    const std::shared_ptr<platform::SerialQueue> hops = hops_;
    try {
        audioProcessor_->startRecordingLive(std::nullopt, [weak, hops](const std::vector<float>&) {
            hops->async([weak] {
                if (const auto self = weak.lock()) {
                    const auto energy = self->audioProcessor_->relativeEnergy();
                    self->changeState([&](State& state) { state.bufferEnergy = energy; });
                }
            });
        });
    } catch (...) {
        endAfterFailure();
        throw;
    }
    quorbel::Logging::info("Realtime transcription has started");

    while (state().isRecording) {
        try {
            // Capture fails outside this thread, so its stored exception is picked up between
            // passes and rethrown here, taking the same clean-up path as a failed pass.
            if (const auto failure = audioProcessor_->captureFailure()) std::rethrow_exception(failure);
            transcribeCurrentBuffer();
        } catch (const std::exception& error) {
            quorbel::Logging::error(std::string("Error: ") + error.what());
            endAfterFailure();
            throw;
        }
    }
}

void AudioStreamTranscriber::endAfterFailure() {
    // Never left with the device open and nothing transcribing.
    audioProcessor_->stopRecording();
    changeState([](State& state) { state.isRecording = false; });
}

void AudioStreamTranscriber::stopStreamTranscription() {
    // Clearing the flag first wakes a loop that is idling in waitBeforeNextPass. A pass already
    // decoding runs to its end before the loop sees the flag.
    changeState([](State& state) { state.isRecording = false; });
    audioProcessor_->stopRecording();
    quorbel::Logging::info("Realtime transcription has ended");
}

// Call this without holding stateLock_: the wait gives up only one level of the recursive lock, so
// an outer hold would shut out the very change it waits for.
void AudioStreamTranscriber::waitBeforeNextPass() {
    std::unique_lock guard(stateLock_);
    stopped_.wait_for(guard, streamIdleWait, [&] { return !state_.isRecording; });
}

void AudioStreamTranscriber::transcribeCurrentBuffer() {
    // A local copy keeps the audio fixed for the pass while recording goes on, so that total
    // matches exactly what is decoded.
    const std::vector<float> samples = audioProcessor_->audioSamples();
    const auto total = static_cast<std::int64_t>(samples.size());
    // Measured from the last pass that reached decoding. Skipped passes leave lastBufferSize
    // alone, so the new stretch keeps growing: 16000 new samples give 1.0 and still wait, 16001 go
    // on.
    const float newSeconds = static_cast<float>(total - state().lastBufferSize) / streamSampleRate;
    const auto waitForSpeech = [&] {
        changeState([](State& state) {
            // Text from an earlier pass stays visible; the placeholder fills only an empty line.
            if (state.currentText.empty()) state.currentText = waitingForSpeechText;
        });
        waitBeforeNextPass();
    };
    if (!(newSeconds > 1.0f)) {
        waitForSpeech();
        return;
    }
    if (useVAD_ && !AudioProcessor::isVoiceDetected(audioProcessor_->relativeEnergy(), newSeconds, silenceThreshold_)) {
        quorbel::Logging::debug("No voice detected, skipping transcribe");
        waitForSpeech();
        return;
    }
    DecodingOptions options = decodingOptions_;
    // Decoding resumes at the confirmed end, although the full sample buffer is passed each time.
    options.clipTimestamps = {state().lastConfirmedSegmentEndSeconds};
    // A confirmed segment may end past what has been captured (a decoder's end time can overshoot
    // the audio): the pass waits for the audio to reach it, counting nothing as seen meanwhile.
    if (options.seekClips(total).front().first > total) {
        waitBeforeNextPass();
        return;
    }
    changeState([&](State& state) { state.lastBufferSize = total; });
    const std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    const std::shared_ptr<platform::SerialQueue> hops = hops_;
    const std::int64_t checkWindow = compressionCheckWindow_;
    // The decoder needs its stop answer at once, so that is worked out here from copies without
    // touching the transcriber, while the state update is queued.
    const DecodingCallback callback = [weak, hops, options, checkWindow](const TranscriptionProgress& progress) {
        hops->async([weak, progress] {
            if (const auto self = weak.lock()) self->handleProgress(progress);
        });
        return shouldStopEarly(progress, options, checkWindow);
    };
    const TranscriptionResult result = transcribeTask_->run(samples, options, callback);

    changeState([](State& state) { state.currentText.clear(); });
    changeState([](State& state) { state.unconfirmedText.clear(); });

    const std::vector<TranscriptionSegment> segments = result.segments();
    const auto required = static_cast<std::size_t>(requiredSegmentsForConfirmation_);
    // With 2 required and 5 segments, the first 3 become candidates and the last 2 stay
    // unconfirmed. With 2 or fewer, nothing is confirmed. The strict comparison also keeps
    // candidates non-empty for back().
    if (segments.size() > required) {
        const std::vector<TranscriptionSegment> candidates(segments.begin(), segments.end() - static_cast<std::ptrdiff_t>(required));
        std::vector<TranscriptionSegment> remaining(segments.end() - static_cast<std::ptrdiff_t>(required), segments.end());
        // The confirmed end only moves forward here. Candidates that do not pass it are dropped,
        // and a run already in the confirmed list is not added twice.
        if (candidates.back().end > state().lastConfirmedSegmentEndSeconds) {
            changeState([&](State& state) { state.lastConfirmedSegmentEndSeconds = candidates.back().end; });
            if (!containsSegmentRun(state().confirmedSegments, candidates)) {
                changeState([&](State& state) {
                    state.confirmedSegments.insert(state.confirmedSegments.end(), candidates.begin(), candidates.end());
                });
            }
        }
        changeState([&](State& state) { state.unconfirmedSegments = std::move(remaining); });
    } else {
        changeState([&](State& state) { state.unconfirmedSegments = segments; });
    }
}

void AudioStreamTranscriber::handleProgress(const TranscriptionProgress& progress) {
    // Held across the whole handler, so the comparison and the changes after it see the same text
    // and fallback count.
    std::lock_guard guard(stateLock_);
    const auto fallbacks = static_cast<std::int64_t>(progress.timings.totalDecodingFallbacks);
    // Text normally grows within a decoding attempt, so shorter text means decoding began afresh.
    // With an unchanged fallback count the old text is kept in unconfirmedText; with a new count
    // it was a rejected attempt and is only logged. This must come before currentText is
    // overwritten below.
    if (platform::characterCount(progress.text) < platform::characterCount(state_.currentText)) {
        if (fallbacks == state_.currentFallbacks) {
            changeState([](State& state) { state.unconfirmedText.push_back(state.currentText); });
        } else {
            quorbel::Logging::info("Fallback occured: " + std::to_string(fallbacks));
        }
    }
    changeState([&](State& state) { state.currentText = progress.text; });
    changeState([&](State& state) { state.currentFallbacks = fallbacks; });
}

void AudioStreamTranscriber::drainPendingTasks() {
    // The queue runs its tasks in order, so an empty synchronous task returns only once those
    // posted before it are done.
    hops_->sync([] {});
}

std::optional<bool> AudioStreamTranscriber::shouldStopEarly(const TranscriptionProgress& progress, const DecodingOptions& options,
                                                            std::int64_t checkWindow) {
    // Needs strictly more tokens than the window: with a window of 60, 60 tokens are not checked
    // and 61 have their last 60 measured. Highly compressible tokens point to repetition.
    if (checkWindow >= 0 && static_cast<std::int64_t>(progress.tokens.size()) > checkWindow) {
        const std::vector<std::int64_t> latest(progress.tokens.end() - checkWindow, progress.tokens.end());
        const float ratio = TextUtilities::compressionRatio(latest);
        if (ratio > options.compressionRatioThreshold.value_or(0.0f)) return false;
    }
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold) return false;
    return std::nullopt;
}

} // namespace ostrivox
