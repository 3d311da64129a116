/*
 * Holds one loaded model set behind a mutex and routes recordings to the code that decodes them.
 * Buffers, sample arrays and shorter files are brought into memory and pass through
 * transcribeSamples to routeTranscription; a long file with streaming enabled is read through a
 * disk-backed source and goes straight to processLongAudio. Work on the models starts from a copy
 * taken under the lock, so loading or cleaning up does not pull a model away from a stage already
 * using it. Recordings longer than one model window also open a progress session, which ends as
 * finished or failed together with the call.
 */
#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ML/MLArrayCache.hpp"
#include "Platform/Audio/AudioFile.hpp"

#include <cmath>
#include <exception>
#include <utility>

namespace halvenmoor {

namespace {

void clearSharedArrayCache() { MLArrayCache::shared().clear(); }

} // namespace

AsrManager::AsrManager(ASRConfig config, std::optional<AsrModels> models)
    : config_(std::move(config)), vocabulary_(std::make_shared<const Vocabulary>()) {
    // These built-in ids serve until a model set arrives; applyModels then replaces them with ids
    // found in that set's vocabulary instead of adding to them.
    punctuationTokenIds_.insert(ASRConstants::punctuationTokens.begin(), ASRConstants::punctuationTokens.end());
    if (models) applyModels(*models);
    // The arrays every window needs: its audio, its length and the decoder state.
    using platform::MLMultiArrayDataType;
    // Prewarming is optional: a standard exception here is logged and construction goes on.
    try {
        MLArrayCache::shared().prewarm({{{1, ASRConstants::maxModelSamples}, MLMultiArrayDataType::float32},
                                        {{1}, MLMultiArrayDataType::int32},
                                        {{2, 1, ASRConstants::decoderHiddenSize}, MLMultiArrayDataType::float32}});
    } catch (const std::exception& error) {
        logger_.warning(std::string("Array cache prewarm failed: ") + error.what());
    }
    progressEmitter_.ensureSession();
}

void AsrManager::applyModels(const AsrModels& models) {
    // Both are built before the lock is taken, so scanning the vocabulary does not hold up other
    // callers.
    auto vocabulary = std::make_shared<const Vocabulary>(models.vocabulary);
    auto punctuation = ASRConstants::punctuationTokenIds(models.vocabulary);
    std::lock_guard lock(mutex_);
    loaded_ = Loaded{models.preprocessor, models.encoder, models.decoder, models.joint, models};
    vocabulary_ = std::move(vocabulary);
    punctuationTokenIds_ = std::move(punctuation);
}

void AsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading AsrManager with provided models");
    applyModels(models);
    logger_.info("AsrManager loaded successfully with provided models");
}

AsrManager::Loaded AsrManager::snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy shares ownership of the models, so a model taken from it outlives a cleanup() that
    // runs meanwhile.
    return loaded_;
}

bool AsrManager::isAvailable() const {
    const auto loaded = snapshot();
    if (!loaded.decoder || !loaded.joint) return false;
    // A tdtCtc110m set can do without a separate encoder: decodeWindow then reads the encoder
    // output straight from the preprocessor's result. For other versions the encoder must be
    // present too.
    if (!loaded.models || loaded.models->version == AsrModelVersion::tdtCtc110m) return loaded.preprocessor != nullptr;
    return loaded.preprocessor && loaded.encoder;
}

int AsrManager::decoderLayerCount() const {
    const auto loaded = snapshot();
    return loaded.models ? decoderLayers(loaded.models->version) : 2;
}

bool AsrManager::usesMelChunkContext() const {
    // The test is whether an override exists, not whether it is true, so an explicit false also
    // wins over the loaded version.
    if (const auto override = config_.melChunkContextOverride()) return *override;
    const auto loaded = snapshot();
    return !loaded.models || !isV3Family(loaded.models->version);
}

std::shared_ptr<ProgressStream> AsrManager::transcriptionProgressStream() { return progressEmitter_.ensureSession(); }

std::optional<AsrModels> AsrManager::models() const { return snapshot().models; }

std::shared_ptr<const AsrManager::Vocabulary> AsrManager::vocabulary() const {
    std::lock_guard lock(mutex_);
    return vocabulary_;
}

std::unordered_set<int> AsrManager::punctuationTokenIds() const {
    std::lock_guard lock(mutex_);
    return punctuationTokenIds_;
}

platform::MLPredictionOptions AsrManager::predictionOptionsFor(const platform::CancellationToken& token) {
    platform::MLPredictionOptions options;
    {
        std::lock_guard lock(mutex_);
        // The options are built on first use and kept. Each call gets its own copy and sets its
        // stop token on that copy, so cancelling one transcription does not reach another that
        // runs at the same time.
        if (!predictionOptions_) predictionOptions_ = AsrModels::optimizedPredictionOptions();
        options = *predictionOptions_;
    }
    options.cancellation = token.stopToken();
    return options;
}

void AsrManager::reset() { clearSharedArrayCache(); }

void AsrManager::cleanup() {
    {
        std::lock_guard lock(mutex_);
        // The inner block releases the mutex before the cache is cleared. Because the vocabulary
        // stays, a hypothesis that is already decoded can still be turned into text.
        loaded_ = Loaded{};
    }
    clearSharedArrayCache();
    logger_.info("AsrManager resources cleaned up");
}

ASRResult AsrManager::transcribe(const platform::PCMBuffer& buffer, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const platform::CancellationToken& token) {
    return transcribeSamples(audioConverter_.resampleBuffer(buffer), decoderState, language, token);
}

ASRResult AsrManager::transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const platform::CancellationToken& token) {
    if (config_.streamingEnabled()) {
        const platform::AudioFile file(url);
        const double fileRate = file.processingFormat().sampleRate;
        // The file's length is converted to the configured rate because the threshold counts
        // resampled samples. With a configured rate of 16000, a file of 100,000 frames at 8000 Hz
        // counts as 200,000.
        const double length =
            std::ceil(static_cast<double>(config_.sampleRate()) / fileRate * static_cast<double>(file.length()));
        // A format without a rate gives no usable length: such a file is converted in memory.
        if (std::isfinite(length) && length > static_cast<double>(config_.streamingThreshold()))
            return transcribeDiskBacked(url, decoderState, language, token);
    }
    return transcribeSamples(audioConverter_.resampleAudioFile(url), decoderState, language, token);
}

ASRResult AsrManager::transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const platform::CancellationToken& token) {
    return transcribeSamples(samples, decoderState, language, token);
}

ASRResult AsrManager::transcribeSamples(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                        std::optional<Language> language, const platform::CancellationToken& token) {
    const bool long_ = samples.size() > static_cast<std::size_t>(ASRConstants::maxModelSamples);
    // The session is opened before decoding starts, so that the progress reports of the long-audio
    // road have a stream to go to.
    if (long_) progressEmitter_.ensureSession();
    try {
        auto result = routeTranscription(samples, decoderState, language, token);
        if (long_) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        // The stream is ended with the same exception the caller receives; without this, a
        // listener would not learn that the work had stopped.
        if (long_) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

// The caller's decoder state is neither read nor changed here, since processLongAudio takes none.
ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState&,
                                           std::optional<Language> language, const platform::CancellationToken& token) {
    // Checked before the conversion, so that a recognizer without models fails before the file is
    // processed.
    if (!isAvailable()) throw ASRError::notInitialized();
    const AudioSourceFactory factory;
    const auto made = factory.makeDiskBackedSource(url, static_cast<int>(config_.sampleRate()), token);
    const auto& source = made.source;
    const std::int64_t count = source.sampleCount();
    if (count < ASRConstants::minimumRequiredSamples(config_.sampleRate())) {
        // This exit lies before the try block, so the source has to be cleaned up by hand.
        source.cleanup();
        throw ASRError::invalidAudioData();
    }
    const bool long_ = count > ASRConstants::maxModelSamples;
    if (long_) progressEmitter_.ensureSession();
    try {
        // The clock starts after the file has been converted, so the conversion is not part of the
        // measured time. A file that fits in one window also takes this road, but without a
        // progress session.
        auto result = processLongAudio(source, std::chrono::steady_clock::now(), language, token);
        source.cleanup();
        if (long_) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        source.cleanup();
        if (long_) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

std::function<void(double)> AsrManager::chunkProgressHandler() {
    // A strong pointer here would let a stored handler keep the recognizer alive. For a recognizer
    // that no shared_ptr owns, the weak pointer is empty and reports are dropped.
    std::weak_ptr<AsrManager> weak = weak_from_this();
    return [weak](double progress) {
        if (const auto manager = weak.lock()) manager->progressEmitter_.report(progress);
    };
}

} // namespace halvenmoor
