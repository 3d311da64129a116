/*
 * Recognizes speech from a growing audio stream by encoding overlapping windows and decoding just
 * the frames not decoded before. appendAudio adds samples at any time; processing then takes
 * windows until none is ready, turns emissions into text and timings, and trims old samples. With
 * vocabulary boosting, tokens and audio are also held back and rescored in segments.
 * operationMutex_ guards the models and windower and is taken before stateMutex_, which guards the
 * buffers and transcript. Models must be loaded before processing, and partial callbacks run after
 * operationMutex_ is released.
 */
#include "Halvenmoor/ASR/Streaming/Unified/StreamingUnifiedAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace halvenmoor {

namespace fs = std::filesystem;

StreamingUnifiedAsrManager::StreamingUnifiedAsrManager(std::optional<platform::MLModelConfiguration> configuration,
                                                       UnifiedConfig config, UnifiedEncoderPrecision encoderPrecision)
    : config_(config), encoderPrecision_(encoderPrecision), windower_{config},
      mlConfiguration_(configuration ? *configuration
                                     : MLModelConfigurationUtils::defaultConfiguration(
                                           platform::MLComputeUnits::cpuAndNeuralEngine)) {
    config_.validate();
}

StreamingUnifiedAsrManager::~StreamingUnifiedAsrManager() = default;

platform::MLModelConfiguration StreamingUnifiedAsrManager::mlConfiguration() const {
    std::lock_guard lock(stateMutex_);
    return mlConfiguration_;
}

// Waits for a running operation, since models_ is guarded by operationMutex_.
std::shared_ptr<platform::MLModel> StreamingUnifiedAsrManager::encoder() const {
    std::lock_guard operation(operationMutex_);
    return models_.encoder;
}

std::string StreamingUnifiedAsrManager::displayName() const {
    return "Parakeet Unified 0.6B (" + std::to_string(config_.latencyMs()) + "ms)";
}

// Holds operationMutex_ for the whole load, so no window can be processed against half-replaced
// models. mlConfiguration() takes stateMutex_ inside it, which follows the lock order.
void StreamingUnifiedAsrManager::loadModels(const fs::path& from) {
    std::lock_guard operation(operationMutex_);
    logger_.info("Loading Parakeet Unified CoreML models from " + from.string() + "...");
    const auto encoderFile = ModelNames::ParakeetUnified::streamingEncoderFile(encoderPrecision_, config_.contextSuffix());
    models_.load(from, encoderFile, encoderPrecision_, mlConfiguration(), config_, config_.windowSamples(), logger_);
    logger_.info("Parakeet Unified models loaded (latency " + std::to_string(config_.latencyMs()) + "ms).");
}

void StreamingUnifiedAsrManager::loadModels(const std::optional<fs::path>& to,
                                            const std::optional<platform::MLModelConfiguration>& configuration,
                                            const DownloadProgressHandler& progressHandler) {
    // Stored before loading because the folder overload reads the configuration back from the
    // member. operationMutex_ must not be held here: that overload locks it itself, and a
    // std::mutex cannot be locked twice by one thread.
    if (configuration) {
        std::lock_guard lock(stateMutex_);
        mlConfiguration_ = *configuration;
    }
    const auto variant = encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? std::optional<std::string>("fp16")
                                                                             : std::nullopt;
    loadUnifiedModelsWithRecovery(
        to, ModelNames::ParakeetUnified::streamingEncoderFile(encoderPrecision_, config_.contextSuffix()), variant,
        progressHandler, [this](const fs::path& folder) { loadModels(folder); });
}

void StreamingUnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, nullptr); }

void StreamingUnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                             const CtcModels& ctcModels,
                                                             const std::optional<VocabularyRescorer::Config>& config) {
    configureVocabularyBoosting(makeUnifiedBoostingSession(vocabulary, ctcModels, config));
}

// May be called in mid-stream, also while a window is being processed, because it needs just
// stateMutex_. Tokens already waiting in vocabTimings_ are kept.
void StreamingUnifiedAsrManager::configureVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session) {
    const auto terms = unifiedBoostingTermCount(session);
    std::lock_guard lock(stateMutex_);
    vocabularyBoosting_ = std::move(session);
    vocabAudio_.clear();
    // Boosting audio starts at the next sample to arrive. With 16000 samples trimmed and 8000
    // held, that is stream position 24000.
    vocabAudioGlobalStart_ = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
    // While a session is set, the transcript is built without transcriptCache_, so the text
    // recognized so far has to move to rescoredTranscript_ to stay visible.
    rescoredTranscript_ += transcriptCache_;
    transcriptCache_.clear();
    logger_.info("Vocabulary boosting configured with " + std::to_string(terms) + " terms");
}

// Conversion runs before the lock is taken, so it does not hold up other users of the state. Both
// buffers grow under one lock, which keeps their ends at the same stream position while boosting
// is on.
void StreamingUnifiedAsrManager::appendAudio(const platform::PCMBuffer& buffer) {
    const auto converted = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(stateMutex_);
    samples_.insert(samples_.end(), converted.begin(), converted.end());
    if (vocabularyBoosting_) vocabAudio_.insert(vocabAudio_.end(), converted.begin(), converted.end());
}

void StreamingUnifiedAsrManager::processBufferedAudio() {
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) { process(false, notifications); });
}

std::string StreamingUnifiedAsrManager::finish() {
    std::string text;
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) {
        if (!models_.tokenizer) throw ASRError::notInitialized();
        // The final pass and the reading of the transcript share one hold of operationMutex_, so
        // no reset or other pass can come between them. The transcript stays in place afterwards
        // until reset().
        process(true, notifications);
        std::lock_guard lock(stateMutex_);
        text = currentTranscriptLocked();
    });
    return text;
}

// Must run with operationMutex_ held. stateMutex_ is taken just for short steps, so audio can
// still be appended while a window is encoded.
void StreamingUnifiedAsrManager::process(bool isFinal, Notifications& notifications) {
    if (!models_.melExtractor || !models_.encoder || !models_.decoder || !models_.jointDecision)
        throw ASRError::notInitialized();
    while (true) {
        std::int64_t available = 0;
        {
            std::lock_guard lock(stateMutex_);
            // Counted from the start of the stream, not of the buffer: 32000 trimmed plus 8000
            // held gives 40000. It is read again on each pass to include audio that arrived during
            // the last window.
            available = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        }
        const auto window = windower_.nextWindow(available, isFinal);
        if (!window) break;
        processWindow(*window, notifications);
        trimConsumedSamples();
    }
    flushVocabularySegment(isFinal, notifications);
}

void StreamingUnifiedAsrManager::processWindow(const UnifiedStreamingWindower::Window& window,
                                               Notifications& notifications) {
    if (!models_.melExtractor || !models_.encoder) throw ASRError::notInitialized();
    std::vector<float> audio;
    {
        std::lock_guard lock(stateMutex_);
        // Windows use stream positions, so the trimmed length is subtracted to index the buffer.
        // The samples are copied out so that encoding can run without the lock.
        const std::int64_t from = window.startSample - samplesGlobalStart_;
        const std::int64_t to = window.endSample - samplesGlobalStart_;
        if (from < 0 || to > static_cast<std::int64_t>(samples_.size()))
            throw ASRError::processingFailed("Streaming window out of range (trimmed too aggressively)");
        audio.assign(samples_.begin() + from, samples_.begin() + to);
    }
    const auto encoded = encodeUnifiedWindow(*models_.encoder, *models_.melExtractor, audio);
    // Frames of the right context only inform the earlier ones and are left for a later window.
    // Example: a window starting at frame 20 with 83 valid frames and 7 right frames has end 76.
    // If 90 stream frames are decoded, first is 70, so window frames 70 to 75 are decoded and the
    // count becomes 96.
    const std::int64_t end = encoded.validFrames - window.rightContextFrames;
    const std::int64_t first = windower_.decodedFrames - window.startFrame;
    std::vector<UnifiedRnntDecoder::Emission> emissions;
    if (first >= 0 && first < end) {
        windower_.decodedFrames = window.startFrame + end;
        if (models_.rnntDecoder) emissions = models_.rnntDecoder->decode(encoded.encoder, first, end, window.startFrame);
    }

    std::lock_guard lock(stateMutex_);
    if (models_.tokenizer) {
        // Stream time is the frame number times this value. With 1280 samples a frame at 16000 Hz
        // it is 0.08 s, so frame 25 spans 2.00 to 2.08 s.
        const double secondsPerFrame = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
        for (const auto& emission : emissions) {
            const auto piece = models_.tokenizer->piece(emission.token);
            if (!piece) continue;
            const double start = static_cast<double>(emission.frame) * secondsPerFrame;
            const TokenTiming timing{unifiedTokenText(*piece), emission.token, start, start + secondsPerFrame, emission.prob};
            appendTokenTiming(pendingTokenTimings_, timing);
            // The text goes to one place: held for rescoring with a session, straight into the
            // transcript without one. pendingTokenTimings_ receives the token either way, so
            // consumed timings show it as decoded, before rescoring.
            if (vocabularyBoosting_)
                appendTokenTiming(vocabTimings_, timing);
            else
                transcriptCache_ += timing.token;
        }
    }
    // Callback and text are captured by value because delivery happens later, without the locks,
    // when the members may have changed.
    if (!emissions.empty() && partialCallback_)
        notifications.push_back([callback = partialCallback_, text = currentTranscriptLocked()] { callback(text); });
}

void StreamingUnifiedAsrManager::trimConsumedSamples() {
    std::lock_guard lock(stateMutex_);
    // One full window before the consumed position is kept, since the next window overlaps old
    // audio. With 100000 samples consumed and a window of 80000, keepFrom is 20000; if the buffer
    // starts at 5000, 15000 samples go. Early in the stream keepFrom is negative and nothing is
    // trimmed.
    const std::int64_t keepFrom = windower_.consumedSamples - config_.windowSamples();
    if (samplesGlobalStart_ < keepFrom &&
        static_cast<std::int64_t>(samples_.size()) >= keepFrom - samplesGlobalStart_) {
        samples_.erase(samples_.begin(), samples_.begin() + (keepFrom - samplesGlobalStart_));
        samplesGlobalStart_ = keepFrom;
    }
}

// The caller must hold stateMutex_. With boosting, tokens not yet rescored are shown as decoded,
// after the rescored text.
std::string StreamingUnifiedAsrManager::currentTranscriptLocked() const {
    if (!vocabularyBoosting_) return trimSpacesAndTabs(transcriptCache_);
    std::string text = rescoredTranscript_;
    for (const auto& timing : vocabTimings_) text += timing.token;
    return trimSpacesAndTabs(text);
}

std::string StreamingUnifiedAsrManager::getPartialTranscript() {
    std::lock_guard lock(stateMutex_);
    return currentTranscriptLocked();
}

// The caller must hold stateMutex_ and pass a count no larger than the buffer, because the start
// position moves by the full count while the erase is capped.
void StreamingUnifiedAsrManager::dropVocabAudioLocked(std::int64_t count) {
    if (count < 1) return;
    const auto dropped = std::min<std::int64_t>(count, static_cast<std::int64_t>(vocabAudio_.size()));
    vocabAudio_.erase(vocabAudio_.begin(), vocabAudio_.begin() + dropped);
    vocabAudioGlobalStart_ += count;
}

// Works in three steps: choose and copy a segment under stateMutex_, rescore it without that lock,
// then lock again to commit it. operationMutex_ must be held throughout.
void StreamingUnifiedAsrManager::flushVocabularySegment(bool isFinal, Notifications& notifications) {
    std::shared_ptr<const VocabularyBoostingSession> session;
    std::string segmentText;
    std::vector<TokenTiming> localTimings;
    std::vector<float> audio;
    std::size_t cut = 0;
    bool dropped = false;
    {
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
        if (!session) return;
        // Without waiting tokens, as in a long silence, the audio is cut to its newest window so
        // it cannot grow without bound.
        if (vocabTimings_.empty()) {
            const auto excess = static_cast<std::int64_t>(vocabAudio_.size()) - config_.windowSamples();
            if (excess > 0) dropVocabAudioLocked(excess);
            return;
        }
        if (!isFinal && static_cast<std::int64_t>(vocabAudio_.size()) < config_.sampleRate * vocabSegmentSeconds) return;
        if (isFinal) {
            cut = vocabTimings_.size();
        } else {
            // Cut before the last word start so the last, perhaps unfinished, word stays pending.
            std::optional<std::size_t> lastWordStart;
            // A leading space marks the start of a word. For " hello", " wor", "ld" the last start
            // is index 1, so " hello" is flushed and the other two wait. A last start of 0 means a
            // single word, which keeps waiting.
            for (std::size_t i = 0; i < vocabTimings_.size(); ++i)
                if (!vocabTimings_[i].token.empty() && vocabTimings_[i].token.front() == ' ') lastWordStart = i;
            if (!lastWordStart || *lastWordStart < 1) return;
            cut = *lastWordStart;
        }
        // The rescorer receives audio that starts at vocabAudioGlobalStart_, so token times must
        // be shifted to match. With a start of 48000 at 16000 Hz the offset is 3.0 s, and a token
        // at 3.4 s becomes 0.4 s.
        const double offset = static_cast<double>(vocabAudioGlobalStart_) / static_cast<double>(config_.sampleRate);
        for (std::size_t i = 0; i < cut; ++i) {
            const auto& timing = vocabTimings_[i];
            segmentText += timing.token;
            // The audio for this token is already gone. Its text is kept, but the whole segment
            // then skips rescoring, as audio and tokens would no longer match.
            if (timing.startTime < offset) {
                dropped = true;
                continue;
            }
            TokenTiming local = timing;
            local.startTime -= offset;
            local.endTime = std::max(0.0, local.endTime - offset);
            localTimings.push_back(std::move(local));
        }
        audio = vocabAudio_;
    }

    std::string finalText = segmentText;
    if (!dropped) {
        // Without a result the decoded text stands. The segment's leading space is put back before
        // the rescored text, or it would run into the previous word.
        if (const auto output = session->rescore(segmentText, localTimings, audio))
            finalText = (!segmentText.empty() && segmentText.front() == ' ' ? " " : "") + output->text;
    }

    std::lock_guard lock(stateMutex_);
    rescoredTranscript_ += finalText;
    // The cut is still valid after the unlocked rescoring, because vocabTimings_ is changed just
    // by code that holds operationMutex_. Audio appended meanwhile sits at the end of the buffer
    // and is not disturbed.
    vocabTimings_.erase(vocabTimings_.begin(), vocabTimings_.begin() + static_cast<std::ptrdiff_t>(cut));
    if (!vocabTimings_.empty()) {
        // Audio is kept from a little before the first waiting token. With a pre-roll of 1 s, a
        // token at 12.0 s and 16000 Hz, keepFrom is 176000.
        const auto keepFrom = static_cast<std::int64_t>(
            std::floor((vocabTimings_.front().startTime - static_cast<double>(vocabPreRollSeconds)) *
                       static_cast<double>(config_.sampleRate)));
        if (vocabAudioGlobalStart_ < keepFrom)
            dropVocabAudioLocked(std::min<std::int64_t>(static_cast<std::int64_t>(vocabAudio_.size()),
                                                        keepFrom - vocabAudioGlobalStart_));
    } else {
        // Reached after a final flush, as a cut in mid-stream leaves at least the last word
        // waiting.
        dropVocabAudioLocked(static_cast<std::int64_t>(vocabAudio_.size()));
    }
    // Unchanged text was already reported when its window was processed, so a callback is due just
    // when rescoring altered it.
    if (finalText != segmentText && partialCallback_)
        notifications.push_back([callback = partialCallback_, text = currentTranscriptLocked()] { callback(text); });
}

std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings() {
    std::lock_guard lock(stateMutex_);
    std::vector<TokenTiming> taken(pendingTokenTimings_.begin(), pendingTokenTimings_.end());
    pendingTokenTimings_.clear();
    return taken;
}

// Drains the same queue as consumeTokenTimings, so a timing taken by one is not returned by the
// other.
std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings() { return buildWordTimings(consumeTokenTimings()); }

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(StreamingTranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

// Clears the stream but keeps the models, the boosting session and the callback. Buffers, windower
// and decoder must go back to the start together, since their positions all count from the same
// stream origin.
void StreamingUnifiedAsrManager::reset() {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(stateMutex_);
        samples_.clear();
        samplesGlobalStart_ = 0;
        pendingTokenTimings_.clear();
        vocabTimings_.clear();
        vocabAudio_.clear();
        transcriptCache_.clear();
        rescoredTranscript_.clear();
        vocabAudioGlobalStart_ = 0;
    }
    windower_.consumedSamples = 0;
    windower_.decodedFrames = 0;
    windower_.finalFlushEmitted = false;
    if (models_.rnntDecoder) models_.rnntDecoder->reset();
}

void StreamingUnifiedAsrManager::cleanup() {
    try {
        reset();
    } catch (const std::exception&) {
        // The models are released all the same.
    }
    {
        // reset() has released operationMutex_ by now, so it can be locked again. Taking it
        // ensures that no operation is still using the models being released.
        std::lock_guard operation(operationMutex_);
        models_ = UnifiedModels{};
    }
    logger_.info("StreamingUnifiedAsrManager resources cleaned up");
}

} // namespace halvenmoor
