/*
 * Audio is resampled into a shared buffer, cut into chunks that may overlap, and sent through mel
 * features, encoder and decoder; the resulting tokens, times and text pile up until finish or
 * reset. One mutex serialises the model work and a second guards the buffer and results, held only
 * briefly so that appending and reading go on during a prediction. Callbacks are queued as
 * closures that own their text and are handed to the notifier. Models must be loaded before a
 * chunk is processed, and reset starts a new stream with the same models.
 */
#include "Halvenmoor/ASR/Streaming/Eou/StreamingEouAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ML/EncoderCacheManager.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/Environment.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

constexpr std::string_view eouFusedFile = "decoder_joint_decision_fused.mlmodelc";

std::shared_ptr<platform::MLModel> loadEouModel(const fs::path& folder, std::string_view file,
                                                const platform::MLModelConfiguration& configuration) {
    return platform::MLModel::load(folder / std::string(file), configuration);
}

} // namespace

StreamingEouAsrManager::StreamingEouAsrManager(std::optional<platform::MLModelConfiguration> configuration,
                                               StreamingChunkSize chunkSize, std::int64_t eouDebounceMs,
                                               bool debugFeatures)
    : chunkSize_(chunkSize), debugFeatures_(debugFeatures),
      melProcessor_(std::make_unique<AudioMelSpectrogram>()),
      configuration_(configuration ? *configuration
                                   : MLModelConfigurationUtils::defaultConfiguration(
                                         platform::MLComputeUnits::cpuAndNeuralEngine)),
      eouDebounceMs_(eouDebounceMs) {
    logger_.info("Initialized with chunk size: " + std::to_string(durationMs(chunkSize)) +
                 "ms, EOU debounce: " + std::to_string(eouDebounceMs) + "ms");
}

StreamingEouAsrManager::~StreamingEouAsrManager() = default;

// Stays true once an end of utterance is confirmed, until reset() clears it; finish() leaves it
// set.
bool StreamingEouAsrManager::eouDetected() const {
    std::lock_guard lock(stateMutex_);
    return eouDetected_;
}

std::int64_t StreamingEouAsrManager::eouDebounceMs() const {
    std::lock_guard lock(stateMutex_);
    return eouDebounceMs_;
}

// Takes effect at the next chunk, also for an end of utterance already being timed, since
// processChunk reads the value at each comparison.
void StreamingEouAsrManager::setEouDebounceMs(std::int64_t milliseconds) {
    std::lock_guard lock(stateMutex_);
    eouDebounceMs_ = milliseconds;
}

platform::MLModelConfiguration StreamingEouAsrManager::configuration() const {
    std::lock_guard lock(stateMutex_);
    return configuration_;
}

void StreamingEouAsrManager::setEouCallback(StreamingTranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(StreamingTranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialTranscriptCallback(StreamingTranscriptCallback callback) {
    setPartialCallback(std::move(callback));
}

std::vector<std::int64_t> StreamingEouAsrManager::getTokenTimestampsMs() {
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenTimestampsMs_;
}

std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings() {
    std::lock_guard lock(stateMutex_);
    return accumulatedRawTokenStrings_;
}

std::vector<std::int64_t> StreamingEouAsrManager::getEouTimestampsMs() {
    std::lock_guard lock(stateMutex_);
    return accumulatedEouTimestampsMs_;
}

// The caller must hold stateMutex_. The text is decoded anew from all accumulated ids on each
// call, and is empty while no tokenizer is loaded.
std::string StreamingEouAsrManager::decodedTextLocked() const {
    return tokenizer_ ? StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_) : std::string();
}

std::string StreamingEouAsrManager::getPartialTranscript() {
    std::lock_guard lock(stateMutex_);
    return decodedTextLocked();
}

std::string StreamingEouAsrManager::displayName() const {
    return "Parakeet EOU 120M (" + std::to_string(durationMs(chunkSize_)) + "ms)";
}

void StreamingEouAsrManager::loadModels(const fs::path& from) {
    std::lock_guard operation(operationMutex_);
    logger_.info("Loading CoreML models from " + from.string() + "...");
    // configuration() locks stateMutex_ only to copy the value, so the slow loads below run
    // without blocking readers.
    const auto configuration = this->configuration();
    streamingEncoder_ = loadEouModel(from, ModelNames::ParakeetEOU::encoderFile, configuration);
    decoder_ = loadEouModel(from, ModelNames::ParakeetEOU::decoderFile, configuration);
    joint_ = loadEouModel(from, ModelNames::ParakeetEOU::jointFile, configuration);
    // Built before the lock is taken, so readers wait only for the pointer swap and never for the
    // vocabulary to be parsed.
    auto tokenizer = std::make_shared<const Tokenizer>(from / std::string(ModelNames::ParakeetEOU::vocab));
    {
        std::lock_guard lock(stateMutex_);
        tokenizer_ = std::move(tokenizer);
    }

    std::shared_ptr<platform::MLModel> fused;
    if (EnvironmentReader().string("HALVEN_EOU_FUSED") == "1") {
        const fs::path fusedPath = from / std::string(eouFusedFile);
        std::error_code error;
        // With the error_code overload, a path that cannot be checked counts as not found and
        // takes the fallback instead of throwing.
        if (fs::exists(fusedPath, error)) {
            fused = platform::MLModel::load(fusedPath, configuration);
            logger_.info("HALVEN_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
        } else {
            logger_.warning("HALVEN_EOU_FUSED=1 set but " + std::string(eouFusedFile) + " not found in " +
                            from.string() + "; using reference decoder+joint path");
        }
    }
    // A new decoder starts from zero state and the blank token. A null fused model selects the
    // separate decoder and joint calls.
    rnntDecoder_ = std::make_unique<RnntDecoder>(decoder_, joint_, fused);

    // Caches left by an earlier model or stream must not feed the new encoder. Audio buffered
    // before the load is dropped as well.
    resetEncoderCachesLocked();
    {
        std::lock_guard lock(stateMutex_);
        audioBuffer_.clear();
    }
    logger_.info("Models loaded successfully.");
}

void StreamingEouAsrManager::loadModels(const std::optional<fs::path>& to,
                                        const std::optional<platform::MLModelConfiguration>& configuration,
                                        const DownloadProgressHandler& progressHandler) {
    // Stored before loading because the folder overload called below reads its configuration from
    // this member.
    if (configuration) {
        std::lock_guard lock(stateMutex_);
        configuration_ = *configuration;
    }
    const fs::path parent = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory() / "parakeet-eou-streaming";
    const Repo repo = repository(chunkSize_);
    const fs::path modelFolder = parent / std::string(folderName(repo));
    // The lambda's loadModels takes operationMutex_ itself. That mutex is not recursive, so this
    // method must not hold it here.
    ModelHub::loadWithRecovery(repo, parent, ModelNames::ParakeetEOU::requiredModels(), std::nullopt,
                               DownloadConfig::defaultConfig(), progressHandler, [&] {
                                   loadModels(modelFolder);
                                   return true;
                               });
}

void StreamingEouAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, nullptr); }

void StreamingEouAsrManager::resetEncoderCaches() {
    std::lock_guard operation(operationMutex_);
    resetEncoderCachesLocked();
}

// The caller holds operationMutex_. All-zero caches stand for a stream with no past. The last
// pre-cache dimension follows the chunk size, for example 1 x 128 x 9 for ms320, while the other
// shapes are the same for every size.
void StreamingEouAsrManager::resetEncoderCachesLocked() {
    preCache_ = EncoderCacheManager::createZeroArray({1, 128, preCacheSize(chunkSize_)}, MLMultiArrayDataType::float32);
    const auto caches = EncoderCacheManager::createInitialCaches({{17, 1, 70, 512}, {17, 1, 512, 8}, {1}});
    cacheLastChannel_ = caches.channel;
    cacheLastTime_ = caches.time;
    cacheLastChannelLen_ = caches.len;
}

void StreamingEouAsrManager::appendAudio(const platform::PCMBuffer& buffer) {
    // Resampling runs before the lock, which then covers only the copy into the buffer.
    const auto samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

void StreamingEouAsrManager::injectSilence(double seconds) {
    if (!std::isfinite(seconds)) throw std::invalid_argument("Silence duration must be finite");
    // Truncation goes toward zero, so -0.00005 s becomes -0.8 and then -0, which passes the check
    // below and adds nothing. At the upper limit 57,600,000 samples are added.
    const double samples = std::trunc(seconds * 16000.0);
    // An hour of silence is far beyond any use and keeps the buffer's size sane.
    if (samples < 0 || samples > 3600.0 * 16000.0)
        throw std::invalid_argument("Silence duration out of range: " + std::to_string(seconds) + " s");
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), static_cast<std::size_t>(samples), 0.0f);
}

std::string StreamingEouAsrManager::process(const platform::PCMBuffer& audioBuffer) {
    appendAudio(audioBuffer);
    processBufferedAudio();
    return "";
}

// The notifier runs the lambda with operationMutex_ held and takes over the callbacks it queued,
// so user code is not called from inside chunk processing.
void StreamingEouAsrManager::processBufferedAudio() {
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) { processWholeChunks(notifications); });
}

// Takes a full chunk but advances only by the shift, so neighbouring chunks can overlap. For ms160
// with 5000 samples buffered, the first pass leaves 3720 and the second 2440, which is below 2560
// and ends the loop. The samples are copied out so that stateMutex_ is free during the model run.
void StreamingEouAsrManager::processWholeChunks(Notifications& notifications) {
    const auto chunk = static_cast<std::size_t>(chunkSamples(chunkSize_));
    const auto shift = static_cast<std::size_t>(shiftSamples(chunkSize_));
    std::vector<float> samples;
    while (true) {
        {
            std::lock_guard lock(stateMutex_);
            if (audioBuffer_.size() < chunk) return;
            samples.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        processChunk(samples, notifications);
        std::lock_guard lock(stateMutex_);
        // Erased only after processChunk returns, so an exception leaves this chunk's audio in the
        // buffer. Samples appended meanwhile sit at the end and are not affected.
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(shift, audioBuffer_.size())));
    }
}

// The caller holds operationMutex_ but not stateMutex_, which is locked in here. Encoder and
// decoder state move forward with each call, so chunks must come in stream order.
void StreamingEouAsrManager::processChunk(std::span<const float> samples, Notifications& notifications) {
    if (!streamingEncoder_ || !preCache_ || !cacheLastChannel_ || !cacheLastTime_ || !cacheLastChannelLen_ ||
        !rnntDecoder_)
        throw ASRError::notInitialized();

    const auto features = melProcessor_->computeFlat(samples, 0);
    // The flat copy below relies on the mel values already being in 128 x numFrames order and
    // fitting that size.
    auto audioSignal = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 128, features.numFrames},
                                                      MLMultiArrayDataType::float32);
    std::copy(features.mel.begin(), features.mel.end(), audioSignal->data<float>());
    auto audioLength = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    audioLength->data<std::int32_t>()[0] = features.melLength;
    if (debugFeatures_) {
        std::lock_guard lock(stateMutex_);
        debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), features.mel.begin(), features.mel.end());
    }

    platform::MLDictionaryFeatureProvider input;
    input.set("audio_signal", MLFeatureValue(audioSignal));
    input.set("audio_length", MLFeatureValue(audioLength));
    input.set("pre_cache", MLFeatureValue(preCache_));
    input.set("cache_last_channel", MLFeatureValue(cacheLastChannel_));
    input.set("cache_last_time", MLFeatureValue(cacheLastTime_));
    input.set("cache_last_channel_len", MLFeatureValue(cacheLastChannelLen_));
    const auto output = streamingEncoder_->prediction(input);
    // Each returned cache replaces the one just used and becomes input for the next chunk. An
    // output the model does not return leaves the previous cache in place.
    if (auto value = output.multiArray("new_pre_cache")) preCache_ = std::move(value);
    if (auto value = output.multiArray("new_cache_last_channel")) cacheLastChannel_ = std::move(value);
    if (auto value = output.multiArray("new_cache_last_time")) cacheLastTime_ = std::move(value);
    if (auto value = output.multiArray("new_cache_last_channel_len")) cacheLastChannelLen_ = std::move(value);
    const auto encoded = output.multiArray("encoded_output");
    if (!encoded) throw ASRError::processingFailed("Missing encoder output");

    const std::int64_t valid = validOutputLen(chunkSize_);
    // The limit keeps overlapping audio from being decoded twice: for ms160 the 2 frames cover 80
    // ms, exactly the 1280 samples the stream advances. Frame indices in the result count from the
    // start of this chunk.
    const auto decoded = rnntDecoder_->decodeWithEOU(encoded, 0, 0, valid);

    // Held to the end of the method, so a reader sees either none or all of this chunk's results.
    std::lock_guard lock(stateMutex_);
    const bool producedTokens = !decoded.tokenIds.empty();
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), decoded.tokenIds.begin(), decoded.tokenIds.end());
    if (tokenizer_ && producedTokens) {
        for (const int id : decoded.tokenIds) {
            const auto piece = tokenizer_->piece(id);
            // An id without a piece still gets an entry, for example "<id:1030>", so the strings
            // stay in step with the tokens.
            accumulatedRawTokenStrings_.push_back(piece ? *piece : "<id:" + std::to_string(id) + ">");
        }
    }
    // processedChunks_ is still the zero-based index of this chunk. For ms320, frame 2 of chunk 3
    // gives (3 * 4 + 2) * 80 = 1120 ms.
    for (const int frame : decoded.tokenFrames)
        accumulatedTokenTimestampsMs_.push_back((processedChunks_ * valid + frame) * msPerEncoderFrame(chunkSize_));
    // The text is built now and moved into the closure, because later chunks or finish() may
    // change the token list before the callback runs.
    if (partialCallback_ && tokenizer_ && producedTokens)
        notifications.push_back([callback = partialCallback_, text = decodedTextLocked()] { callback(text); });
    // Adds the shift rather than the chunk length, so overlapping samples count once. It must
    // precede the debounce, which uses this total as the current time.
    totalSamplesProcessed_ += shiftSamples(chunkSize_);

    // End-of-utterance debounce: measured from the chunk where the model first signalled it.
    if (producedTokens) {
        // New tokens mean speech went on, so a pending end of utterance is dropped and must be
        // signalled again.
        eouFirstDetectedAt_.reset();
    } else {
        // The first signal starts the timer at the current total, giving an elapsed time of 0; a
        // debounce of 0 therefore confirms at once. Later chunks without tokens need no further
        // signal. With ms160 each adds 80 ms, so a debounce of 1280 ms is met 16 chunks after the
        // first. Once eouDetected_ is set, the block is skipped until reset().
        const std::int64_t start = eouFirstDetectedAt_.value_or(totalSamplesProcessed_);
        if (!eouDetected_ && (eouFirstDetectedAt_ || decoded.eouDetected)) {
            eouFirstDetectedAt_ = start;
            const std::int64_t elapsed = (totalSamplesProcessed_ - start) * 1000 / 16000;
            if (elapsed >= eouDebounceMs_) {
                eouDetected_ = true;
                const std::int64_t time = totalSamplesProcessed_ * 1000 / 16000;
                logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " (" +
                             std::to_string(time) + "ms)");
                accumulatedEouTimestampsMs_.push_back(time);
                if (eouCallback_ && tokenizer_)
                    notifications.push_back([callback = eouCallback_, text = decodedTextLocked()] { callback(text); });
            }
        }
    }
    // Incremented last because the timestamps and the log line above need this chunk's own index.
    processedChunks_ += 1;
}

std::string StreamingEouAsrManager::finish() {
    std::string text;
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) {
        // Every whole chunk first, then the rest padded to one chunk.
        processWholeChunks(notifications);
        const auto chunk = static_cast<std::size_t>(chunkSamples(chunkSize_));
        std::vector<float> rest;
        {
            std::lock_guard lock(stateMutex_);
            if (!audioBuffer_.empty()) {
                // The buffer can hold more than a chunk here if audio was appended after
                // processWholeChunks let go of the lock, so only a short one is padded. With
                // ms160, 2440 leftover samples get 120 zeros. Overlap kept from the last chunk
                // also counts as leftover, so 2560 samples in total still lead to a second, padded
                // chunk.
                if (audioBuffer_.size() < chunk) audioBuffer_.resize(chunk, 0.0f);
                rest.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
            }
        }
        if (!rest.empty()) {
            processChunk(rest, notifications);
            std::lock_guard lock(stateMutex_);
            // Drops the full chunk rather than the shift, as no overlap is needed after the last
            // one. The buffer holds at least that many samples, since appending can only lengthen
            // it while operationMutex_ is held.
            audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        std::lock_guard lock(stateMutex_);
        // The text is read before the lists are cleared, and under one lock, so no reader sees a
        // mix. Without a tokenizer the lists are kept and the result is empty. Encoder caches,
        // decoder state and the chunk and sample counters carry on; reset() is what clears those.
        if (tokenizer_) {
            text = decodedTextLocked();
            accumulatedTokenIds_.clear();
            accumulatedTokenTimestampsMs_.clear();
            accumulatedRawTokenStrings_.clear();
            accumulatedEouTimestampsMs_.clear();
        }
    });
    return text;
}

// Waits for a running operation, then clears buffer, results, counters and debounce state
// together. Models, tokenizer, callbacks, configuration and the debounce time stay, so the next
// stream can start without loading again.
void StreamingEouAsrManager::reset() {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(stateMutex_);
        StreamingAsrUtils::resetSharedState(audioBuffer_, accumulatedTokenIds_, processedChunks_);
        accumulatedTokenTimestampsMs_.clear();
        accumulatedRawTokenStrings_.clear();
        accumulatedEouTimestampsMs_.clear();
        debugFeatureBuffer_.clear();
        eouDetected_ = false;
        eouFirstDetectedAt_.reset();
        totalSamplesProcessed_ = 0;
    }
    try {
        resetEncoderCachesLocked();
    } catch (const std::exception&) {
        // The next chunk reports the missing caches.
    }
    // No decoder exists before loading or after cleanup(). Otherwise its last token and state must
    // go too, or the new stream would decode as a continuation of the old one.
    if (rnntDecoder_) rnntDecoder_->resetState();
}

void StreamingEouAsrManager::cleanup() {
    // Called before the lock below because reset() takes operationMutex_ itself.
    reset();
    {
        std::lock_guard operation(operationMutex_);
        streamingEncoder_.reset();
        decoder_.reset();
        joint_.reset();
        rnntDecoder_.reset();
        preCache_.reset();
        cacheLastChannel_.reset();
        cacheLastTime_.reset();
        cacheLastChannelLen_.reset();
        // Taken second, in the order used throughout: operationMutex_ first, then stateMutex_.
        // With the tokenizer gone, transcripts read as empty, and processing a chunk throws
        // notInitialized until models are loaded again.
        std::lock_guard lock(stateMutex_);
        tokenizer_.reset();
    }
    logger_.info("StreamingEouAsrManager resources cleaned up");
}

// Copies the features under the lock, then checks and writes the copy without it, so a slow disk
// does not hold up the stream. The count is the number of single values, not of frames. If nothing
// was collected, the file holds an empty array and 0.
void StreamingEouAsrManager::saveDebugFeatures(const fs::path& file) {
    nlohmann::json object;
    {
        std::lock_guard lock(stateMutex_);
        object["mel_features"] = debugFeatureBuffer_;
        object["count"] = debugFeatureBuffer_.size();
    }
    // The JSON library writes NaN and infinity as null, so such values are refused before any file
    // is written.
    for (const auto& value : object["mel_features"])
        if (!std::isfinite(value.get<double>())) throw std::runtime_error("Debug features hold a non-finite value");
    const std::size_t count = object["count"].get<std::size_t>();
    platform::writeFileAtomically(file, object.dump(2));
    logger_.info("Dumped " + std::to_string(count) + " features to " + file.string());
}

} // namespace halvenmoor
