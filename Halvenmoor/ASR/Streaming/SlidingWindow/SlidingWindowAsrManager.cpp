/*
 * Recognizes a live stream by decoding overlapping windows on one background task. Callers queue
 * audio with streamAudio(); the task resamples it, appends it to a sample buffer, cuts a window
 * whenever enough audio has arrived, and merges each decode into the accumulated tokens and the
 * volatile and confirmed transcripts before publishing an update. Models must be loaded before
 * startStreaming(), and finish() closes the input, waits for the task and returns the text. One
 * mutex guards the shared state but is released during decoding and rescoring, so reset(),
 * cancel() and cleanup() can run in the middle of a window; a generation counter and repeated null
 * checks deal with that.
 */
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrManager.hpp"

#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <chrono>

namespace halvenmoor {
namespace {

constexpr std::int64_t slidingWindowFrameSamples = ASRConstants::samplesPerEncoderFrame;

/// Pieces between single spaces, empty ones dropped.
std::vector<std::string> slidingWindowWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // A run of spaces gives pieces of zero length, which the length test skips: " a  b " yields
    // "a" and "b".
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start) words.push_back(text.substr(start, end - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}

/// Lower-cased, without punctuation and spaces (other than line breaks) at either end.
std::string replacementKey(const std::string& word) {
    // Trimming works on whole code points, so a multi-byte punctuation mark is never cut in half.
    // "Hello," becomes "hello", marks inside the word stay, and a word of punctuation alone gives
    // an empty key.
    const auto scalars = platform::scalars(platform::lowercased(word));
    const auto trimmed = [](char32_t scalar) {
        return platform::isPunctuationScalar(scalar) || platform::isHorizontalWhitespaceScalar(scalar);
    };
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && trimmed(scalars[begin])) ++begin;
    while (end > begin && trimmed(scalars[end - 1])) --end;
    return platform::utf8FromScalars(std::vector<char32_t>(scalars.begin() + static_cast<std::ptrdiff_t>(begin),
                                                           scalars.begin() + static_cast<std::ptrdiff_t>(end)));
}

/// Cuts `candidate` off `text` when the text is exactly it or ends in a space and it.
bool cutTrailingWord(std::string& text, const std::string& candidate) {
    if (text == candidate) {
        text.clear();
        return true;
    }
    // The leading space keeps the cut on a word boundary: "cat" comes off "a cat" and leaves "a",
    // but "art" does not come off "start".
    const std::string suffix = " " + candidate;
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.erase(text.size() - suffix.size());
        return true;
    }
    return false;
}

} // namespace

// startStreaming() calls shared_from_this(), which needs an instance already owned by a
// shared_ptr; this factory provides one.
std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrManager::create(SlidingWindowAsrConfig config) {
    return std::shared_ptr<SlidingWindowAsrManager>(new SlidingWindowAsrManager(std::move(config)));
}

SlidingWindowAsrManager::SlidingWindowAsrManager(SlidingWindowAsrConfig config) : config_(std::move(config)) {
    logger_.info("Initialized SlidingWindowAsrManager with config: chunk=" + decimalText(config_.chunkSeconds) +
                 "s left=" + decimalText(config_.leftContextSeconds) + "s right=" +
                 decimalText(config_.rightContextSeconds) + "s");
}

SlidingWindowAsrManager::~SlidingWindowAsrManager() {
    // The recognition task holds the manager, so it has ended by now; end a receiver's loop.
    updates_.finish();
}

// Returns a copy made under the lock, as the recognition task may rewrite the string at any
// moment.
std::string SlidingWindowAsrManager::volatileTranscript() const {
    std::lock_guard lock(mutex_);
    return volatileTranscript_;
}

std::string SlidingWindowAsrManager::confirmedTranscript() const {
    std::lock_guard lock(mutex_);
    return confirmedTranscript_;
}

AudioSource SlidingWindowAsrManager::source() const {
    std::lock_guard lock(mutex_);
    return audioSource_;
}

// Counts windows that were decoded and merged; failed ones go to failedWindowCount_ instead.
// finish() relies on the difference.
int SlidingWindowAsrManager::processedChunks() const {
    std::lock_guard lock(mutex_);
    return processedChunks_;
}

int SlidingWindowAsrManager::failedWindowCount() const {
    std::lock_guard lock(mutex_);
    return failedWindowCount_;
}

std::optional<SlidingWindowAsrError> SlidingWindowAsrManager::lastWindowError() const {
    std::lock_guard lock(mutex_);
    return lastWindowError_;
}

void SlidingWindowAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                          const CtcModels& ctcModels,
                                                          const std::optional<VocabularyRescorer::Config>& config) {
    // Built before the lock is taken, so a constructor that throws leaves the former session in
    // place. A window already being rescored holds its own pointer and ends with the session it
    // started with.
    auto session = std::make_shared<const VocabularyBoostingSession>(vocabulary, ctcModels, config);
    {
        std::lock_guard lock(mutex_);
        vocabularyBoosting_ = std::move(session);
    }
    const auto terms = vocabulary.terms.size();
    logger_.info("Vocabulary boosting configured with " + std::to_string(terms) +
                 " terms (isLargeVocab: " + (terms > 10 ? "true" : "false") + ")");
}

void SlidingWindowAsrManager::loadModels(const std::optional<std::filesystem::path>& to,
                                         const DownloadProgressHandler& progressHandler) {
    logger_.info("Loading ASR models...");
    const auto folder = AsrModels::download(to, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                            progressHandler);
    const auto models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                        std::nullopt, progressHandler);
    loadModels(models);
}

void SlidingWindowAsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading SlidingWindowAsrManager with provided models");
    auto recognizer = std::make_shared<AsrManager>(config_.recognizerConfig(), std::nullopt);
    {
        std::lock_guard lock(mutex_);
        asrManager_ = recognizer;
    }
    // Runs outside the lock, so the getters and other callers aren't held up while the models
    // load.
    recognizer->loadModels(models);
    logger_.info("SlidingWindowAsrManager loaded successfully");
}

bool SlidingWindowAsrManager::taskIsRunning() const {
    // A wait of zero seconds only polls the future. Without a first start there is no future and
    // the answer is false. Takes no lock itself; startStreaming() calls it with mutex_ held.
    return recognizerTask_ && recognizerTask_->wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

TdtDecoderState SlidingWindowAsrManager::freshDecoderState() const {
    // Reads asrManager_ without locking, so callers must hold mutex_, as all three of them here
    // do. Without a recognizer it falls back to two layers.
    return TdtDecoderState(asrManager_ ? asrManager_->decoderLayerCount() : 2);
}

void SlidingWindowAsrManager::startStreaming(AudioSource source) {
    // Checked before any state changes. A chunk of zero samples would otherwise keep the window
    // loop on the same spot forever.
    config_.validate();
    std::lock_guard lock(mutex_);
    if (!asrManager_) throw ASRError::notInitialized();
    // The error names the source of the stream that is running, not the one just asked for.
    if (taskIsRunning()) throw SlidingWindowAsrError::streamAlreadyExists(audioSource_);
    logger_.info(std::string("Starting sliding-window ASR engine for source: ") + audioSourceName(source) + "...");
    audioSource_ = source;
    decoderState_.emplace(freshDecoderState());
    // Clears what belongs to decoding and failure counting. Transcripts, buffered samples, stream
    // positions and processedChunks_ stay as they are; reset() is what clears those.
    accumulatedTokens_.clear();
    accumulatedTokenTimestamps_.clear();
    lastWindowRenderedLastWord_.reset();
    failedWindowCount_ = 0;
    lastWindowError_.reset();

    // A new source for each start, because a token cancelled by an earlier cancel() would end the
    // new loop at once. It is replaced under the same lock that cancel() takes.
    taskCancellation_ = platform::CancellationSource();
    const auto token = taskCancellation_.token();
    // The loop holds the manager while it runs and lets it go when it ends: the task's shared
    // state, which the manager keeps, must not keep the manager in turn.
    auto task = std::make_shared<std::packaged_task<void()>>([self = shared_from_this(), token]() mutable {
        const auto owner = std::move(self);
        owner->runRecognitionLoop(token);
    });
    // Shared, so that finish() can take a copy and wait on it while the member stays available to
    // taskIsRunning(). An exception leaving the loop is stored here and rethrown by finish().
    recognizerTask_ = task->get_future().share();
    taskQueue_.async([task] { (*task)(); });
    logger_.info("Sliding-window ASR engine started successfully");
}

// Only queues the buffer; resampling and decoding happen on the recognition task, so the caller
// isn't held up by them.
void SlidingWindowAsrManager::streamAudio(platform::PCMBuffer buffer) { input_.push(std::move(buffer)); }

platform::UpdateStream<SlidingWindowTranscriptionUpdate> SlidingWindowAsrManager::transcriptionUpdates() {
    return updates_.makeStream();
}

// Body of the background task. It runs until the input yields no further buffer, then decodes what
// is left unless it was cancelled. Window failures are recorded inside processWindow() and don't
// end the loop.
void SlidingWindowAsrManager::runRecognitionLoop(const platform::CancellationToken& token) {
    logger_.info("Recognition task started, waiting for audio...");
    while (const auto buffer = input_.next(token)) {
        std::vector<float> samples;
        try {
            samples = audioConverter_.resampleBuffer(*buffer);
        } catch (...) {
            const auto error = std::current_exception();
            // Cancellation isn't an audio error, so it leaves without logging a failure or
            // attempting recovery.
            if (RetryPolicy::isCancellation(error) || token.isCancelled()) return;
            const auto wrapped = SlidingWindowAsrError::audioBufferProcessingFailed(error);
            logger_.error(std::string("Audio buffer processing error: ") + wrapped.what());
            attemptErrorRecovery(wrapped);
            // A buffer that can't be converted is skipped and adds no samples; the loop goes on
            // with the next one.
            continue;
        }
        appendSamplesAndProcessWindows(samples, token);
    }
    // A cancelled task leaves at once: a decode would only be cancelled too.
    if (!token.isCancelled()) flushRemainingAudio(token);
    logger_.info("Recognition task completed");
}

// Cuts as many full windows as the buffer allows. Positions are sample indexes in the whole
// stream: bufferStartIndex_ belongs to the first buffered sample, nextWindowCenterStart_ to the
// start of the next chunk. With the defaults the first window covers samples 0 to 208000 (13 s,
// there is no left context yet) and the second 144000 to 384000, the full 240000.
void SlidingWindowAsrManager::appendSamplesAndProcessWindows(const std::vector<float>& samples,
                                                             const platform::CancellationToken& token) {
    const std::int64_t chunk = config_.chunkSamples();
    const std::int64_t left = config_.leftContextSamples();
    const std::int64_t right = config_.rightContextSamples();
    {
        std::lock_guard lock(mutex_);
        sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
    }
    while (!token.isCancelled()) {
        std::vector<float> window;
        std::int64_t windowStart = 0;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            const auto bufferLength = static_cast<std::int64_t>(sampleBuffer_.size());
            const std::int64_t availableEnd = bufferStartIndex_ + bufferLength;
            const std::int64_t windowEnd = nextWindowCenterStart_ + chunk + right;
            // The right context must be there too, so the rest waits in the buffer for more audio
            // or for flushRemainingAudio().
            if (availableEnd < windowEnd) return;
            windowStart = std::max<std::int64_t>(nextWindowCenterStart_ - left, 0);
            const std::int64_t from = std::max<std::int64_t>(windowStart - bufferStartIndex_, 0);
            const std::int64_t to = windowEnd - bufferStartIndex_;
            if (from >= to || to > bufferLength) return;
            // Copied out so that decoding can run without the lock while other threads use the
            // state.
            window.assign(sampleBuffer_.begin() + from, sampleBuffer_.begin() + to);
            // Taken in the same locked block as the window, so advanceAfterWindow() can tell
            // whether a reset() came in between.
            generation = resetGeneration_;
        }
        processWindow(window, windowStart, false, token);
        // Advances after a failed window too: it is not decoded again, and the loop can't get
        // stuck on it.
        advanceAfterWindow(chunk, generation);
    }
}

// Decodes the audio left at the end of the input, without waiting for right context. If 200000
// samples remain with the default chunk of 176000, the first pass takes 176000 and the second the
// last 24000, marked as the last window.
void SlidingWindowAsrManager::flushRemainingAudio(const platform::CancellationToken& token) {
    const std::int64_t chunk = config_.chunkSamples();
    const std::int64_t left = config_.leftContextSamples();
    while (!token.isCancelled()) {
        std::vector<float> window;
        std::int64_t windowStart = 0;
        std::int64_t length = 0;
        bool isLast = false;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            const auto bufferLength = static_cast<std::int64_t>(sampleBuffer_.size());
            const std::int64_t availableEnd = bufferStartIndex_ + bufferLength;
            if (nextWindowCenterStart_ >= availableEnd) return;
            length = std::min(availableEnd - nextWindowCenterStart_, chunk);
            const std::int64_t chunkEnd = nextWindowCenterStart_ + length;
            isLast = chunkEnd >= availableEnd;
            windowStart = std::max<std::int64_t>(nextWindowCenterStart_ - left, 0);
            // A short last chunk is given more audio before it, back to a full chunk plus left
            // context from its end. With the defaults, a stream of 400000 samples and the next
            // chunk at 352000, the start moves from 320000 back to 192000, so the window holds
            // 208000 samples rather than 80000.
            if (isLast) windowStart = std::min(windowStart, std::max<std::int64_t>(chunkEnd - chunk - left, 0));
            const std::int64_t from = std::max<std::int64_t>(windowStart - bufferStartIndex_, 0);
            const std::int64_t to = chunkEnd - bufferStartIndex_;
            if (from >= to || to > bufferLength) return;
            window.assign(sampleBuffer_.begin() + from, sampleBuffer_.begin() + to);
            generation = resetGeneration_;
        }
        processWindow(window, windowStart, isLast, token);
        advanceAfterWindow(length, generation);
    }
}

void SlidingWindowAsrManager::advanceAfterWindow(std::int64_t length, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // After a reset() the positions have begun again at zero; adding the old window's length would
    // skip new audio.
    if (generation != resetGeneration_) return;
    nextWindowCenterStart_ += length;
    // Keeps one chunk more than the next window's left context needs, because the last window in
    // flushRemainingAudio() may reach back that far. With the defaults and the next chunk at
    // 352000, samples from 144000 on are kept.
    const std::int64_t keepFrom =
        std::max<std::int64_t>(nextWindowCenterStart_ - config_.leftContextSamples() - config_.chunkSamples(), 0);
    const std::int64_t drop = keepFrom - bufferStartIndex_;
    if (drop >= 1 && drop <= static_cast<std::int64_t>(sampleBuffer_.size())) {
        sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
        // Moves with the erase, so that buffer index plus bufferStartIndex_ still gives the stream
        // position.
        bufferStartIndex_ += drop;
    }
}

// Counts the dropped samples as well as the buffered ones: 144000 dropped and 240000 held make 24
// s. Callers must hold mutex_.
double SlidingWindowAsrManager::receivedSeconds() const {
    return static_cast<double>(bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size())) /
           static_cast<double>(SlidingWindowAsrConfig::sampleRate);
}

// Takes one window through alternating locked and unlocked steps: copy the decoder state and
// tokens under the lock, decode without it, merge tokens under it, rescore without it, then update
// the transcript and publish under it. Whatever is read in one locked step may have changed by the
// next.
void SlidingWindowAsrManager::processWindow(const std::vector<float>& samples, std::int64_t windowStartSample,
                                            bool isLastChunk, const platform::CancellationToken& token) {
    const auto startTime = std::chrono::steady_clock::now();
    std::shared_ptr<AsrManager> recognizer;
    std::optional<TdtDecoderState> state;
    std::vector<int> previousTokens;
    std::vector<int> previousTimestamps;
    {
        std::lock_guard lock(mutex_);
        if (!decoderState_) {
            logger_.error("Decoder state not initialized");
        } else if (asrManager_) {
            recognizer = asrManager_;
            // The decode works on a copy, so one that is cancelled halfway leaves the stored state
            // as it was.
            state.emplace(TdtDecoderState::copying(*decoderState_));
            previousTokens = accumulatedTokens_;
            previousTimestamps = accumulatedTokenTimestamps_;
        }
    }
    if (!recognizer) {
        // Skipped for want of a recognizer or a decoder state: a failed window, not a silent gap.
        recordWindowFailure(std::make_exception_ptr(ASRError::notInitialized()));
        return;
    }

    WindowTranscription decoded;
    try {
        decoded = recognizer->transcribeWindow(samples, *state, previousTokens, previousTimestamps,
                                               static_cast<int>(windowStartSample / slidingWindowFrameSamples),
                                               isLastChunk, config_.language, token);
    } catch (...) {
        const auto error = std::current_exception();
        // A cancelled decode is no window failure; counting it could make finish() throw after a
        // plain cancel().
        if (RetryPolicy::isCancellation(error) || token.isCancelled()) return;
        recordWindowFailure(error);
        return;
    }

    std::vector<TokenTiming> timings;
    std::string windowText;
    float confidence = 0;
    bool isConfirmed = false;
    std::shared_ptr<const VocabularyBoostingSession> boosting;
    {
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(state);
        // Must come before the new tokens are appended, since it removes from the end of the list
        // and would otherwise cut the new ones.
        takeBackRedecodedTokens(decoded.droppedPreviousCount);
        const auto frames = absoluteFrames(decoded.timestamps, windowStartSample);
        const double processingTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
        if (!asrManager_) return; // released while the window decoded
        // Read again because loadModels() may have put another recognizer in place during the
        // decode.
        recognizer = asrManager_;

        windowText = recognizer->convertTokensToText(decoded.tokens);
        // Uses stream-wide frames, so the timings count from the start of the stream rather than
        // of the window.
        timings = recognizer->createTokenTimings(decoded.tokens, frames, decoded.confidences, {});
        confidence = recognizer->calculateConfidence(
            decoded.tokens.size(), platform::trimmingWhitespaceAndNewlines(windowText).empty(), decoded.confidences);

        accumulatedTokens_.insert(accumulatedTokens_.end(), decoded.tokens.begin(), decoded.tokens.end());
        // Fills up with -1 when frames are missing, so both lists grow alike: five tokens with
        // three frames add three frames and two -1. takeBackRedecodedTokens() cuts the same count
        // off both.
        for (std::size_t index = 0; index < decoded.tokens.size(); ++index)
            accumulatedTokenTimestamps_.push_back(index < frames.size() ? frames[index] : -1);

        ++processedChunks_;
        logger_.debug("Chunk " + std::to_string(processedChunks_) + ": '" + windowText +
                      "', time: " + fixedFloatText(processingTime, 3) + "s)");
        // Needs both enough audio and enough confidence. With the defaults, a stream of only 8 s
        // stays unconfirmed however confident the decode is.
        isConfirmed = receivedSeconds() >= config_.minContextForConfirmation &&
                      static_cast<double>(confidence) >= config_.confirmationThreshold;
        boosting = vocabularyBoosting_;
    }

    ASRResult result;
    result.text = windowText;
    result.confidence = confidence;
    result.duration = static_cast<double>(samples.size()) / static_cast<double>(recognizer->config().sampleRate());
    result.tokenTimings = timings;
    Replacements applied;
    if (boosting) {
        // Rescoring runs outside the lock: it may take a while.
        const auto output = boosting->rescore(windowText, timings, samples);
        if (output) {
            result.text = output->text;
            for (const auto& replacement : output->replacements)
                if (replacement.shouldReplace) applied.push_back(replacement);
        }
        // With boosting on, a rescoring without output still sets an empty list, which listeners
        // can tell apart from no boosting at all.
        result.ctcDetectedTerms = output ? output->detectedTerms : std::vector<std::string>{};
        std::vector<std::string> appliedWords;
        for (const auto& replacement : applied)
            if (replacement.replacementWord) appliedWords.push_back(*replacement.replacementWord);
        if (!appliedWords.empty()) result.ctcAppliedTerms = std::move(appliedWords);
    }

    // The text may have been rescored, while the token ids and timings stay those of the decode;
    // the two need not spell the same words.
    SlidingWindowTranscriptionUpdate update{result.text,
                                            isConfirmed,
                                            confidence,
                                            std::chrono::system_clock::now(),
                                            decoded.tokens,
                                            timings,
                                            result.ctcDetectedTerms,
                                            result.ctcAppliedTerms};
    std::lock_guard lock(mutex_);
    updateTranscriptState(result, isConfirmed);
    // Kept for the next window: if that one decodes the last word again, takeBackRedecodedTokens()
    // needs the form in which it was written to the transcript.
    lastWindowRenderedLastWord_ = renderedLastWord(windowText, result.text, applied);
    updates_.publish(std::move(update));
}

// Removes the last tokens, which the new window has decoded again, and their text from the
// transcript, so that they don't appear twice. A count of zero, or one that covers the whole list,
// changes nothing. Callers must hold mutex_.
void SlidingWindowAsrManager::takeBackRedecodedTokens(std::size_t dropped) {
    if (dropped < 1 || dropped >= accumulatedTokens_.size()) return;
    // Saved before the lists shrink, because their text is needed below to find the word in the
    // transcript.
    const std::vector<int> keptAside(accumulatedTokens_.end() - static_cast<std::ptrdiff_t>(dropped),
                                     accumulatedTokens_.end());
    accumulatedTokens_.resize(accumulatedTokens_.size() - dropped);
    accumulatedTokenTimestamps_.resize(accumulatedTokenTimestamps_.size() -
                                       std::min(dropped, accumulatedTokenTimestamps_.size()));
    if (!asrManager_) return;
    const std::string text = asrManager_->convertTokensToText(keptAside);
    if (text.empty()) return;
    // The decoded text is tried first, then the form boosting may have put in its place: "kat" may
    // stand in the transcript as "Cat".
    std::vector<std::string> candidates{text};
    if (lastWindowRenderedLastWord_) candidates.push_back(*lastWindowRenderedLastWord_);
    for (const auto& candidate : candidates) {
        // The volatile text is the end of the transcript, so it is tried before the confirmed
        // text. The first hit ends the search, so at most one candidate is cut.
        if (cutTrailingWord(volatileTranscript_, candidate) || cutTrailingWord(confirmedTranscript_, candidate)) return;
    }
}

// A confirmed window promotes the text before it, not its own. With "x" confirmed and "a b"
// volatile, a confirmed "c" gives "x a b" and "c"; an unconfirmed "c" leaves "x" and makes the
// volatile text "a b c". Callers must hold mutex_.
void SlidingWindowAsrManager::updateTranscriptState(const ASRResult& result, bool isConfirmed) {
    const double received = receivedSeconds();
    if (isConfirmed) {
        if (!volatileTranscript_.empty()) {
            confirmedTranscript_ = joinedNonEmpty(confirmedTranscript_, volatileTranscript_);
        }
        volatileTranscript_ = result.text;
        logger_.debug("CONFIRMED (" + shortestFloatText(result.confidence) + ", " + fixedFloatText(received, 1) +
                      "s context): promoted to confirmed; new volatile '" + result.text + "'");
    } else {
        volatileTranscript_ = joinedNonEmpty(volatileTranscript_, result.text);
        const std::string reason = received >= config_.minContextForConfirmation
                                       ? std::string("low confidence")
                                       : "insufficient context (" + fixedFloatText(received, 1) + "s)";
        logger_.debug("VOLATILE (" + shortestFloatText(result.confidence) + "): " + reason +
                      " - updated volatile '" + result.text + "'");
    }
}

void SlidingWindowAsrManager::recordWindowFailure(std::exception_ptr error) {
    const auto wrapped = SlidingWindowAsrError::modelProcessingFailed(std::move(error));
    {
        std::lock_guard lock(mutex_);
        ++failedWindowCount_;
        lastWindowError_ = wrapped;
        logger_.error("Model processing error (window failure #" + std::to_string(failedWindowCount_) +
                      "): " + wrapped.what());
    }
    // Outside the locked block, because resetDecoderState() takes mutex_ itself.
    attemptErrorRecovery(wrapped);
}

// Of the known kinds only a model failure changes anything, by giving the decoder a new state; the
// others are just logged. An exception of another type is treated like a model failure.
void SlidingWindowAsrManager::attemptErrorRecovery(const std::exception& error) {
    logger_.warning(std::string("Attempting error recovery for: ") + error.what());
    const auto* known = dynamic_cast<const SlidingWindowAsrError*>(&error);
    if (!known) {
        resetDecoderState();
        return;
    }
    switch (known->kind()) {
    case SlidingWindowAsrError::Kind::streamAlreadyExists:
        logger_.error("Stream already exists - cannot recover automatically");
        break;
    case SlidingWindowAsrError::Kind::audioBufferProcessingFailed:
        logger_.info("Recovering from audio buffer error");
        break;
    case SlidingWindowAsrError::Kind::audioConversionFailed:
        logger_.info("Recovering from audio conversion error");
        break;
    case SlidingWindowAsrError::Kind::modelProcessingFailed:
        logger_.info("Recovering from model processing error - resetting decoder state");
        resetDecoderState();
        break;
    case SlidingWindowAsrError::Kind::invalidConfiguration:
        logger_.error("Configuration error cannot be recovered automatically");
        break;
    case SlidingWindowAsrError::Kind::modelsNotLoaded:
        logger_.error("Models not loaded - cannot recover automatically");
        break;
    case SlidingWindowAsrError::Kind::bufferOverflow:
        logger_.info("Buffer overflow handled automatically");
        break;
    }
}

void SlidingWindowAsrManager::resetDecoderState() {
    std::lock_guard lock(mutex_);
    if (!asrManager_) return;
    try {
        // The new state is built before emplace() replaces the old one, so if building it throws,
        // the old state remains. Accumulated tokens and transcripts are kept either way.
        decoderState_.emplace(freshDecoderState());
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to allocate decoder state: ") + error.what());
        return;
    }
    logger_.info("Successfully reset decoder state during error recovery");
}

// Closes the input, waits until the task has worked through the queued audio and the flush, and
// returns the whole text. It doesn't end the update streams; cancel() and the destructor do.
std::string SlidingWindowAsrManager::finish() {
    logger_.info("Finishing sliding-window ASR...");
    input_.finish();
    std::optional<std::shared_future<void>> task;
    {
        // Only copies the future under the lock. Waiting with the lock held would deadlock, as the
        // task needs mutex_ for each window.
        std::lock_guard lock(mutex_);
        task = recognizerTask_;
    }
    if (task) {
        try {
            task->get();
        } catch (const std::exception& error) {
            logger_.error(std::string("Recognition task failed: ") + error.what());
            throw;
        }
    }

    std::lock_guard lock(mutex_);
    // Throws only if no window at all succeeded and at least one failed. A stream without audio
    // has no error and returns an empty text.
    if (processedChunks_ == 0 && lastWindowError_) {
        logger_.error("All " + std::to_string(failedWindowCount_) +
                      " window(s) failed to process; throwing last error instead of returning an empty transcript");
        throw *lastWindowError_;
    }
    if (failedWindowCount_ > 0) {
        logger_.warning(std::to_string(failedWindowCount_) +
                        " window(s) failed during streaming; transcript may be missing segments");
    }
    // Without boosting, all tokens are converted in one go. With boosting the tokens lack the
    // replaced words, so the transcript strings are joined instead; the same happens when there
    // are no tokens or the recognizer has been released.
    const std::string text = !vocabularyBoosting_ && !accumulatedTokens_.empty() && asrManager_
                                 ? asrManager_->convertTokensToText(accumulatedTokens_)
                                 : joinedNonEmpty(confirmedTranscript_, volatileTranscript_);
    logger_.info("Final transcription: " + std::to_string(platform::characterCount(text)) + " characters");
    return text;
}

// Clears the results and starts the stream positions at zero without stopping a running task.
// Queued input, the source and the boosting session stay.
void SlidingWindowAsrManager::reset() {
    std::lock_guard lock(mutex_);
    volatileTranscript_.clear();
    confirmedTranscript_.clear();
    processedChunks_ = 0;
    failedWindowCount_ = 0;
    lastWindowError_.reset();
    sampleBuffer_.clear();
    bufferStartIndex_ = 0;
    nextWindowCenterStart_ = 0;
    // Tells a window still being decoded that its position is out of date, so advanceAfterWindow()
    // ignores it.
    ++resetGeneration_;
    if (asrManager_) decoderState_.emplace(freshDecoderState());
    accumulatedTokens_.clear();
    accumulatedTokenTimestamps_.clear();
    lastWindowRenderedLastWord_.reset();
    logger_.info(std::string("SlidingWindowAsrManager reset for source: ") + audioSourceName(audioSource_));
}

// Returns without waiting for the task, which sees the cancelled token at its next check.
// Transcripts so far stay readable.
void SlidingWindowAsrManager::cancel() {
    input_.finish();
    {
        std::lock_guard lock(mutex_);
        taskCancellation_.cancel();
    }
    updates_.finish();
    logger_.info("SlidingWindowAsrManager cancelled");
}

void SlidingWindowAsrManager::cleanup() {
    cancel();
    std::shared_ptr<AsrManager> recognizer;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and cleaned up outside it. A window that finishes decoding
        // afterwards finds asrManager_ null and drops its result, and startStreaming() throws
        // until models are loaded again.
        recognizer = std::exchange(asrManager_, nullptr);
    }
    if (recognizer) recognizer->cleanup();
    logger_.info("SlidingWindowAsrManager resources cleaned up");
}

std::optional<std::size_t> SlidingWindowAsrManager::matchingReplacementIndex(const std::string& word,
                                                                             const Replacements& replacements) {
    const std::string key = replacementKey(word);
    // Searches from the end, so the latest of several replacements for the same word wins. Testing
    // before the decrement lets the unsigned index stop at 0 and skips an empty list.
    for (std::size_t index = replacements.size(); index-- > 0;) {
        const auto& replacement = replacements[index];
        if (replacement.shouldReplace && replacementKey(replacement.originalWord) == key) return index;
    }
    return std::nullopt;
}

// Finds how the window's last word was written in the final text: the replacement if one applied
// to it, otherwise the last word of that text. For "meet kat" with "kat" replaced by "Cat" it
// returns "Cat". A replacement of several words is returned whole, which cutTrailingWord() can
// still cut. A window without words gives none.
std::optional<std::string> SlidingWindowAsrManager::renderedLastWord(const std::string& originalText,
                                                                     const std::string& finalText,
                                                                     const Replacements& replacements) {
    const auto words = slidingWindowWords(originalText);
    if (words.empty()) return std::nullopt;
    if (const auto index = matchingReplacementIndex(words.back(), replacements)) {
        const auto& replacementWord = replacements[*index].replacementWord;
        if (replacementWord && !replacementWord->empty()) return *replacementWord;
    }
    const auto finalWords = slidingWindowWords(finalText);
    if (finalWords.empty()) return std::nullopt;
    return finalWords.back();
}

// An empty side adds no space, so the transcript never gains a stray one that would upset the word
// cuts.
std::string SlidingWindowAsrManager::joinedNonEmpty(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " " + second;
}

std::vector<int> SlidingWindowAsrManager::absoluteFrames(const std::vector<int>& frames,
                                                         std::int64_t windowStartSample) {
    // The same whole-number division as the one passed to transcribeWindow(), so both place the
    // window at the same frame. With an offset of 25, frames 0 and 3 become 25 and 28.
    const auto offset = static_cast<int>(windowStartSample / slidingWindowFrameSamples);
    std::vector<int> absolute;
    absolute.reserve(frames.size());
    for (const int frame : frames) absolute.push_back(frame + offset);
    return absolute;
}

} // namespace halvenmoor
