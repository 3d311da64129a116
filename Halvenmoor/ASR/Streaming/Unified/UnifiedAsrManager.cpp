/*
 * Turns a complete recording into text, with token times if asked for. The samples are cut at the
 * starts layout_ plans, each window passes through encoder and decoder, and the token lists are
 * merged, sorted by frame and cleared of words repeated at the seams before the tokenizer turns
 * the ids into text. If a boosting session is installed, it may then replace that text.
 * operationMutex_ is held for a whole transcription, load or reset, while stateMutex_ is held only
 * for short copies and updates, so audio can be appended during model work. Models must be loaded
 * before a transcription starts.
 */
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>
#include <stdexcept>

namespace halvenmoor {

namespace fs = std::filesystem;

UnifiedAsrManager::UnifiedAsrManager(std::optional<platform::MLModelConfiguration> configuration, UnifiedConfig config,
                                     UnifiedEncoderPrecision encoderPrecision)
    : config_(config), encoderPrecision_(encoderPrecision), layout_{config},
      mlConfiguration_(configuration ? *configuration
                                     : MLModelConfigurationUtils::defaultConfiguration(
                                           platform::MLComputeUnits::cpuAndNeuralEngine)) {
    // Checking after the initialiser list is early enough because layout_ only stores a copy of
    // the configuration; its divisions by the frame size run later, when windows are planned.
    config_.validate();
}

UnifiedAsrManager::~UnifiedAsrManager() = default;

platform::MLModelConfiguration UnifiedAsrManager::mlConfiguration() const {
    std::lock_guard lock(stateMutex_);
    return mlConfiguration_;
}

// Takes effect at the next load, which reads the stored value; models already loaded keep the
// configuration they were loaded with.
void UnifiedAsrManager::setMlConfiguration(platform::MLModelConfiguration configuration) {
    std::lock_guard lock(stateMutex_);
    mlConfiguration_ = configuration;
}

// Waits for a running load or transcription to end. The shared pointer keeps the encoder alive for
// the caller even if cleanup() drops the models afterwards.
std::shared_ptr<platform::MLModel> UnifiedAsrManager::encoder() const {
    std::lock_guard operation(operationMutex_);
    return models_.encoder;
}

std::string UnifiedAsrManager::displayName() const { return "Parakeet Unified 0.6B (offline 15s batch)"; }

void UnifiedAsrManager::loadModels(const fs::path& from) {
    std::lock_guard operation(operationMutex_);
    logger_.info("Loading Parakeet Unified offline CoreML models from " + from.string() + "...");
    // The size passed is the full 15 s, 240000 samples at 16 kHz, slightly more than the 239360 of
    // the longest window layout_ plans in whole frames. mlConfiguration() locks stateMutex_ here,
    // inside operationMutex_, which is the permitted order.
    models_.load(from, std::string(ModelNames::ParakeetUnified::offlineEncoderFile(encoderPrecision_)), encoderPrecision_,
                 mlConfiguration(), config_, 15 * config_.sampleRate, logger_);
    logger_.info("Parakeet Unified offline models loaded (15 s window, 2 s overlap).");
}

void UnifiedAsrManager::loadModels(const std::optional<fs::path>& to,
                                   const std::optional<platform::MLModelConfiguration>& configuration,
                                   const DownloadProgressHandler& progressHandler) {
    // Stored before the load starts, because the folder overload called below takes its
    // configuration from the member. Without a value the earlier configuration stays in force.
    if (configuration) setMlConfiguration(*configuration);
    // No lock may be held at this call: the lambda enters the folder overload, which locks the
    // non-recursive operationMutex_ itself.
    loadUnifiedModelsWithRecovery(to, std::string(ModelNames::ParakeetUnified::offlineEncoderFile(encoderPrecision_)),
                                  encoderPrecision_ == UnifiedEncoderPrecision::int8 ? "offline" : "offline-fp16",
                                  progressHandler, [this](const fs::path& folder) { loadModels(folder); });
}

void UnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, nullptr); }

void UnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                    const CtcModels& ctcModels,
                                                    const std::optional<VocabularyRescorer::Config>& config) {
    configureVocabularyBoosting(makeUnifiedBoostingSession(vocabulary, ctcModels, config));
}

void UnifiedAsrManager::configureVocabularyBoosting(std::shared_ptr<const VocabularyBoostingSession> session) {
    // Counted before the pointer is moved into the member below, after which `session` would be
    // empty.
    const auto terms = unifiedBoostingTermCount(session);
    // A transcription that has already copied the old pointer finishes with the old session; the
    // new one applies from the next copy.
    std::lock_guard lock(stateMutex_);
    vocabularyBoosting_ = std::move(session);
    logger_.info("Vocabulary boosting configured with " + std::to_string(terms) + " terms");
}

// The caller holds operationMutex_ and passes a range inside `samples`, since subspan does not
// check its bounds. The tokens carry frame numbers counted from the start of the recording, so
// lists from different windows can be compared.
std::vector<TokenTuple> UnifiedAsrManager::decodeWindow(const std::vector<float>& samples, std::int64_t start,
                                                        std::int64_t end) {
    if (!models_.melExtractor || !models_.encoder || !models_.rnntDecoder) throw ASRError::notInitialized();
    const auto encoded = encodeUnifiedWindow(
        *models_.encoder, *models_.melExtractor,
        std::span<const float>(samples).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Each window is decoded from a fresh state. The next window starts before the previous one
    // ended, so carried-over state would already include the audio it is about to hear again.
    models_.rnntDecoder->reset();
    // Exact, because window starts are multiples of the frame size. With the standard
    // configuration the second window starts at sample 207360, giving offset 162, or 12.96 s.
    const std::int64_t frameOffset = start / config_.frameSamples;
    std::vector<TokenTuple> tokens;
    for (const auto& emission : models_.rnntDecoder->decode(encoded.encoder, 0, encoded.validFrames, frameOffset))
        tokens.push_back({emission.token, static_cast<int>(emission.frame), emission.prob, 0});
    return tokens;
}

std::vector<TokenTuple> UnifiedAsrManager::decodeWindows(const std::vector<float>& samples, const Tokenizer& tokenizer) {
    const auto total = static_cast<std::int64_t>(samples.size());
    const ArrayAudioSampleSource source(samples);
    const ChunkProcessor seams(source, total, 2.0, 1280, 0);
    const auto& vocabulary = tokenizer.vocabulary();
    const auto boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
    const auto canonical = ChunkProcessor::canonicalTokenIds(vocabulary);
    std::vector<TokenTuple> merged;
    // An empty recording has no starts, so no model runs. 20 s at 16 kHz, 320000 samples, gives
    // two windows: 0 to 239360 and 207360 to 320000.
    for (const std::int64_t start : layout_.windowStarts(total)) {
        const std::int64_t end = std::min(total, start + layout_.batchWindowSamples());
        auto tokens = decodeWindow(samples, start, end);
        // The list is taken over as it is until some window has produced tokens, so silent windows
        // at the beginning need no merge.
        merged = merged.empty() ? std::move(tokens) : seams.mergeChunks(merged, tokens, boundaries, canonical);
    }
    // Later steps read the tokens in time order. The sort has to be stable because several tokens
    // can share a frame, and swapping them would scramble the pieces of a word.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TokenTuple& a, const TokenTuple& b) { return a.timestamp < b.timestamp; });
    return seams.removeRepeatedSeamWords(merged, vocabulary);
}

// Works without the models or any lock. Tokens whose id is missing from the vocabulary are
// skipped, so the result can be shorter than `tokens`, and an empty vocabulary gives no timings at
// all.
std::vector<TokenTiming> UnifiedAsrManager::buildTokenTimings(const std::vector<TokenTuple>& tokens,
                                                              const ChunkProcessor::Vocabulary& vocabulary,
                                                              double audioDuration, double frameSeconds) {
    std::vector<TokenTiming> timings;
    if (vocabulary.empty()) return timings;
    for (const auto& token : tokens) {
        const auto piece = vocabulary.find(token.token);
        if (piece == vocabulary.end()) continue;
        // Each token is first given a length of one frame: at 0.08 s per frame, timestamp 162
        // becomes 12.96 to 13.04 s.
        const double start = static_cast<double>(token.timestamp) * frameSeconds;
        appendTokenTiming(timings, {unifiedTokenText(piece->second), token.token, start, start + frameSeconds,
                                    token.confidence});
    }
    // The last frame can reach past the audio. For 1.0 s of audio, a last token at frame 12 spans
    // 0.96 to 1.04 s and is cut to 1.0; one starting after the audio's end gets zero length
    // instead of a negative one.
    if (!timings.empty() && timings.back().endTime > audioDuration)
        timings.back().endTime = std::max(audioDuration, timings.back().startTime);
    return timings;
}

std::string UnifiedAsrManager::applyVocabularyBoosting(const std::string& text, const std::vector<TokenTuple>& tokens,
                                                       const std::vector<float>& samples, const Tokenizer& tokenizer) {
    std::shared_ptr<const VocabularyBoostingSession> session;
    {
        // Only the pointer is copied under the lock. The copy keeps the session alive through the
        // rescoring, which can then run without holding up appendAudio().
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
    }
    if (!session) return text;
    const auto timings = buildTokenTimings(tokens, tokenizer.vocabulary(),
                                           static_cast<double>(samples.size()) / static_cast<double>(config_.sampleRate),
                                           static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate));
    const auto output = session->rescore(text, timings, samples);
    // No output from the session means the decoded text stands.
    return output ? output->text : text;
}

// The caller must already hold operationMutex_; locking it here would deadlock, as the mutex is
// not recursive.
std::string UnifiedAsrManager::transcribeLocked(const std::vector<float>& samples) {
    if (!models_.tokenizer) throw ASRError::notInitialized();
    const auto tokenizer = models_.tokenizer;
    const auto tokens = decodeWindows(samples, *tokenizer);
    std::vector<int> ids;
    for (const auto& token : tokens) ids.push_back(token.token);
    return applyVocabularyBoosting(tokenizer->decode(ids), tokens, samples, *tokenizer);
}

std::string UnifiedAsrManager::transcribe(const std::vector<float>& samples) {
    std::lock_guard operation(operationMutex_);
    return transcribeLocked(samples);
}

// Follows the same path as transcribeLocked() but keeps the timings. They describe the tokens as
// decoded and are not adjusted after rescoring, so a replaced word in the text can differ from the
// pieces in the timings.
UnifiedAsrManager::TranscriptionWithTimings UnifiedAsrManager::transcribeWithTimings(const std::vector<float>& samples) {
    std::lock_guard operation(operationMutex_);
    if (!models_.tokenizer) throw ASRError::notInitialized();
    const auto tokenizer = models_.tokenizer;
    const auto tokens = decodeWindows(samples, *tokenizer);
    auto timings = buildTokenTimings(tokens, tokenizer->vocabulary(),
                                     static_cast<double>(samples.size()) / static_cast<double>(config_.sampleRate),
                                     static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate));
    std::vector<int> ids;
    for (const auto& token : tokens) ids.push_back(token.token);
    std::string text = tokenizer->decode(ids);
    std::shared_ptr<const VocabularyBoostingSession> session;
    {
        std::lock_guard lock(stateMutex_);
        session = vocabularyBoosting_;
    }
    if (session)
        if (const auto output = session->rescore(text, timings, samples)) text = output->text;
    return {std::move(text), std::move(timings)};
}

std::string UnifiedAsrManager::transcribe(const platform::PCMBuffer& buffer) {
    return transcribe(audioConverter_.resampleBuffer(buffer));
}

void UnifiedAsrManager::appendAudio(const platform::PCMBuffer& buffer) {
    // Resampled before locking, so the lock covers only the insertion.
    const auto samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(stateMutex_);
    bufferedSamples_.insert(bufferedSamples_.end(), samples.begin(), samples.end());
}

// If transcription throws, the buffer, the last transcript and the callback are untouched, so the
// same audio can be finished again.
std::string UnifiedAsrManager::finish() {
    std::string text;
    StreamingTranscriptCallback callback;
    {
        std::lock_guard operation(operationMutex_);
        std::vector<float> samples;
        std::size_t taken = 0;
        {
            std::lock_guard lock(stateMutex_);
            // Copied, not moved out, so that a failure below loses no audio. The copy also lets
            // stateMutex_ go while the models run.
            samples = bufferedSamples_;
            taken = samples.size();
        }
        text = transcribeLocked(samples);
        // The first `taken` samples are still the ones just transcribed: appending only adds at
        // the end, and reset(), which empties the buffer, needs the operationMutex_ held here.
        std::lock_guard lock(stateMutex_);
        // Audio appended while the buffer was transcribed stays for the next stream.
        bufferedSamples_.erase(bufferedSamples_.begin(), bufferedSamples_.begin() + static_cast<std::ptrdiff_t>(taken));
        lastTranscript_ = text;
        callback = partialCallback_;
    }
    // Posted once both locks are released, so a callback that calls back into this object does not
    // run into a lock held by finish().
    if (callback) notifier_.post([callback, text] { callback(text); });
    return text;
}

void UnifiedAsrManager::setPartialTranscriptCallback(StreamingTranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

// Holds the text of the last successful finish(), or nothing after reset(); it does not grow while
// audio is being buffered. Reading it does not wait for model work.
std::string UnifiedAsrManager::getPartialTranscript() {
    std::lock_guard lock(stateMutex_);
    return lastTranscript_;
}

// Waits for a running transcription, then drops audio and text. Models, configuration, callback
// and boosting session stay.
void UnifiedAsrManager::reset() {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(stateMutex_);
        bufferedSamples_.clear();
        lastTranscript_.clear();
    }
    // There is no decoder before the models are loaded or after cleanup().
    if (models_.rnntDecoder) models_.rnntDecoder->reset();
}

void UnifiedAsrManager::cleanup() {
    try {
        // Runs before operationMutex_ is taken below, because reset() locks it itself.
        reset();
    } catch (const std::exception&) {
        // The models are released all the same.
    }
    {
        std::lock_guard operation(operationMutex_);
        models_ = UnifiedModels{};
    }
    logger_.info("UnifiedAsrManager resources cleaned up");
}

} // namespace halvenmoor
