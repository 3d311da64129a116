/*
 * Transcribes a stream chunk by chunk: samples queue in a buffer, whole chunks are taken from its
 * front, turned into mel features, encoded and greedily decoded into token ids with timings.
 * Encoder caches, trailing mel frames, decoder state and the last token carry over, so chunks must
 * run in order. Models have to be loaded first; finishing pads the remaining audio and hands over
 * the transcript, while reset also renews the model state. operationMutex_ serialises model work
 * and stateMutex_ guards the buffer, transcript, config and tokenizer; where both are held,
 * operationMutex_ is taken first.
 */
#include "Halvenmoor/ASR/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ML/EncoderCacheManager.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>
#include <limits>

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

// One encoder frame is 80 ms; a frame yields at most this many tokens before decoding moves on.
constexpr double nemotronFrameSeconds = 0.08;
constexpr int nemotronMaxTokensPerFrame = 10;

// The metadata file and the fused decoder_joint are not listed, and loadModels treats both as
// optional.
const std::set<std::string>& nemotronDownloadFiles() {
    static const std::set<std::string> files{std::string(ModelNames::NemotronStreaming::encoderInt8File),
                                             std::string(ModelNames::NemotronStreaming::decoderFile),
                                             std::string(ModelNames::NemotronStreaming::jointFile),
                                             std::string(ModelNames::NemotronStreaming::tokenizer)};
    return files;
}

std::shared_ptr<MLMultiArray> nemotronInt32Array(std::vector<std::int64_t> shape, std::int32_t value) {
    auto array = std::make_shared<MLMultiArray>(std::move(shape), MLMultiArrayDataType::int32);
    std::fill_n(array->data<std::int32_t>(), array->count(), value);
    return array;
}

// The values of a [1, rows, columns] array, row-major.
struct NemotronMatrix {
    std::vector<float> values;
    std::int64_t rows = 0;
    std::int64_t columns = 0;

    // Copying the values into a dense vector lets at() compute row × columns + column without
    // regard to the source array's strides.
    explicit NemotronMatrix(const MLMultiArray& array) {
        const auto& shape = array.shape();
        if (shape.size() != 3) throw ASRError::processingFailed("Unexpected array shape " + MLMultiArray::shapeDescription(shape));
        rows = shape[1];
        columns = shape[2];
        values = denseFloatValues(array);
    }
    float at(std::int64_t row, std::int64_t column) const { return values[static_cast<std::size_t>(row * columns + column)]; }
};

// [1, rows, 1] holding one column of a [1, rows, columns] matrix.
std::shared_ptr<MLMultiArray> nemotronColumn(const NemotronMatrix& matrix, std::int64_t column) {
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, matrix.rows, 1}, MLMultiArrayDataType::float32);
    float* out = array->data<float>();
    // Neighbouring rows of one column lie matrix.columns apart in the source, so the column has to
    // be gathered value by value.
    for (std::int64_t row = 0; row < matrix.rows; ++row) out[row] = matrix.at(row, column);
    return array;
}

// Index of the largest logit over all elements in memory order; the first one wins ties.
std::int64_t nemotronBestLogit(const MLMultiArray& logits) {
    // Contiguous float32 logits are searched in place; other types or layouts are first copied to
    // dense floats. This runs once per decoding step, so the copy is worth avoiding.
    if (logits.dataType() == MLMultiArrayDataType::float32 && logits.isContiguous())
        return static_cast<std::int64_t>(platform::dsp::maximumWithIndex(logits.data<float>(), logits.count()).index);
    const auto values = denseFloatValues(logits);
    return static_cast<std::int64_t>(platform::dsp::maximumWithIndex(values.data(), values.size()).index);
}

std::string nemotronAllZeroMessage() {
    return "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program did not "
           "instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12). This is the known iPadOS "
           "cold-start failure of the int8 encoder; re-download or update the encoder model.";
}

} // namespace

StreamingNemotronAsrManager::StreamingNemotronAsrManager(std::optional<platform::MLModelConfiguration> configuration,
                                                         std::optional<NemotronChunkSize> requestedChunkSize)
    : requestedChunkSize_(requestedChunkSize),
      configuration_(configuration ? *configuration
                                   : MLModelConfigurationUtils::defaultConfiguration(
                                         platform::MLComputeUnits::cpuAndNeuralEngine)) {
    // Decoding starts from the blank token. This uses the default config; resetStatesLocked sets
    // it again from the loaded one.
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

StreamingNemotronAsrManager::~StreamingNemotronAsrManager() = default;

// Returns a copy, so a caller can work through a whole chunk on one consistent set of values
// without holding stateMutex_.
NemotronStreamingConfig StreamingNemotronAsrManager::config() const {
    std::lock_guard lock(stateMutex_);
    return config_;
}

platform::MLModelConfiguration StreamingNemotronAsrManager::mlConfiguration() const {
    std::lock_guard lock(stateMutex_);
    return configuration_;
}

void StreamingNemotronAsrManager::setPartialCallback(StreamingTranscriptCallback callback) {
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingNemotronAsrManager::setPartialTranscriptCallback(StreamingTranscriptCallback callback) {
    setPartialCallback(std::move(callback));
}

std::string StreamingNemotronAsrManager::displayName() const {
    std::lock_guard lock(stateMutex_);
    return "Nemotron 0.6B (" + std::to_string(config_.chunkMs) + "ms)";
}

// The caller must hold stateMutex_. All ids gathered since the last finish or reset are decoded
// afresh, so the result is the full running text and not just the newest piece; before a tokenizer
// is loaded it is empty.
std::string StreamingNemotronAsrManager::decodedTextLocked() const {
    return tokenizer_ ? StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_) : std::string();
}

std::string StreamingNemotronAsrManager::getPartialTranscript() {
    std::lock_guard lock(stateMutex_);
    return decodedTextLocked();
}

// Covers only tokens not yet handed over: finishing moves the timings out, after which this is
// empty until new tokens arrive.
std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings() {
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenTimings_;
}

// operationMutex_ is held throughout, so no chunk can run while the models are being exchanged one
// by one.
void StreamingNemotronAsrManager::loadModels(const fs::path& from) {
    std::lock_guard operation(operationMutex_);
    logger_.info("Loading Nemotron CoreML models from " + from.string() + "...");
    const fs::path metadata = from / std::string(ModelNames::NemotronStreaming::metadata);
    std::error_code error;
    NemotronStreamingConfig config = this->config();
    // Without a metadata file the current config stays in force, which on a first load means the
    // built-in 2240 ms values. The error_code form makes a failed file query count as "no file"
    // and not throw.
    if (fs::is_regular_file(metadata, error)) {
        config = NemotronStreamingConfig::fromFile(metadata);
        {
            std::lock_guard lock(stateMutex_);
            // The config has to be stored before resetStatesLocked and probeEncoder run, because
            // both read it back to size their arrays.
            config_ = config;
        }
        logger_.info("Loaded config: " + std::to_string(config.chunkMs) + "ms chunks, " +
                     std::to_string(config.chunkMelFrames) + " mel frames");
    }
    melExtractor_ = NemotronMelExtractor::make(config.melFeatures);
    const auto configuration = mlConfiguration();
    encoder_ = platform::MLModel::load(from / std::string(ModelNames::NemotronStreaming::encoderInt8File), configuration);
    decoder_ = platform::MLModel::load(from / std::string(ModelNames::NemotronStreaming::decoderFile), configuration);
    joint_ = platform::MLModel::load(from / std::string(ModelNames::NemotronStreaming::jointFile), configuration);
    const fs::path fused = from / std::string(ModelNames::NemotronStreaming::decoderJointFile);
    // When present, this model replaces the separate decoder and joint calls in processChunk.
    // Those two are loaded regardless, since requireModels and processChunk insist on them.
    if (fs::exists(fused, error)) {
        decoderJoint_ = platform::MLModel::load(fused, configuration);
        logger_.info("Loaded fused decoder_joint (B1) \u2014 merged inner-loop path enabled");
    }
    // The vocabulary is read before stateMutex_ is taken, so threads asking for the transcript do
    // not wait on file access.
    auto tokenizer = std::make_shared<const Tokenizer>(from / std::string(ModelNames::NemotronStreaming::tokenizer));
    {
        std::lock_guard lock(stateMutex_);
        tokenizer_ = std::move(tokenizer);
    }
    resetStatesLocked();
    // The probe needs the cache arrays made by the reset above. The reset after it replaces the
    // arrays the probe handed to the encoder, so the first real chunk starts with new ones.
    if (!probeEncoder()) throw ASRError::encoderInstantiationFailed(nemotronAllZeroMessage());
    resetStatesLocked();
    logger_.info("Nemotron models loaded successfully (" + std::to_string(config.chunkMs) + "ms chunks).");
}

void StreamingNemotronAsrManager::loadModels(const std::optional<fs::path>& to,
                                             const std::optional<platform::MLModelConfiguration>& configuration,
                                             const DownloadProgressHandler& progressHandler) {
    // Stored before any loading, because the folder overload fetches its configuration through
    // mlConfiguration.
    if (configuration) {
        std::lock_guard lock(stateMutex_);
        configuration_ = *configuration;
    }
    const fs::path base = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    // The requested size only selects the repository; the chunk length used later comes from that
    // folder's metadata.
    const Repo repo = repository(requestedChunkSize_.value_or(NemotronChunkSize::ms2240));
    const fs::path modelFolder = base / std::string(folderName(repo));
    // operationMutex_ is not taken here because the folder overload locks it itself. Its
    // exceptions, including a failed probe, pass through this callback to loadWithRecovery.
    ModelHub::loadWithRecovery(repo, base, nemotronDownloadFiles(), std::nullopt, DownloadConfig::defaultConfig(),
                               progressHandler, [&] {
                                   loadModels(modelFolder);
                                   return true;
                               });
}

void StreamingNemotronAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, nullptr); }

// Returns true as soon as one encoder output value is non-zero. The caller holds operationMutex_
// and has already created the caches; the encoder's cache outputs are not kept.
bool StreamingNemotronAsrManager::probeEncoder() {
    if (!encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_) throw ASRError::notInitialized();
    const auto config = this->config();
    auto mel = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, config.melFeatures, config.totalMelFrames},
                                              MLMultiArrayDataType::float32);
    float* values = mel->data<float>();
    // The pattern repeats from 0.10 to 0.26 and is nowhere zero, so an all-zero result cannot be
    // put down to an empty input. Element 20, for example, gets 20 % 17 = 3, hence 0.13.
    for (std::size_t i = 0; i < mel->count(); ++i) values[i] = static_cast<float>(i % 17) * 0.01f + 0.1f;
    platform::MLDictionaryFeatureProvider input;
    input.set("mel", MLFeatureValue(mel));
    input.set("mel_length", MLFeatureValue(nemotronInt32Array({1}, static_cast<std::int32_t>(config.totalMelFrames))));
    input.set("cache_channel", MLFeatureValue(cacheChannel_));
    input.set("cache_time", MLFeatureValue(cacheTime_));
    input.set("cache_len", MLFeatureValue(cacheLen_));
    const auto output = encoder_->prediction(input);
    const auto encoded = output.multiArray("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder probe produced no `encoded` output");
    const auto encodedValues = denseFloatValues(*encoded);
    // NaN compares unequal to zero, so an output of NaNs passes this test.
    return std::any_of(encodedValues.begin(), encodedValues.end(), [](float value) { return value != 0.0f; });
}

// "Locked" here means operationMutex_. stateMutex_ must be free, because config() locks it, which
// is the reverse of decodedTextLocked.
void StreamingNemotronAsrManager::resetStatesLocked() {
    const auto config = this->config();
    const auto caches = EncoderCacheManager::createInitialCaches({config.cacheChannelShape, config.cacheTimeShape, {1}});
    cacheChannel_ = caches.channel;
    cacheTime_ = caches.time;
    cacheLen_ = caches.len;
    cacheLen_->setValue(0, 1);
    // With no mel cache, buildMelInput copies nothing into the leading columns for the next chunk.
    melCache_.reset();
    hState_ = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden}, MLMultiArrayDataType::float32);
    cState_ = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden}, MLMultiArrayDataType::float32);
    lastToken_ = static_cast<std::int32_t>(config.blankIdx);
}

// Resampling comes before the lock, so other threads wait only for the append itself.
void StreamingNemotronAsrManager::appendAudio(const platform::PCMBuffer& buffer) {
    const auto samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

// The model pointers are read without stateMutex_, so the caller must hold operationMutex_. Chunks
// can be decoded without a tokenizer, but the final text cannot, hence the flag.
void StreamingNemotronAsrManager::requireModels(bool tokenizerToo) const {
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_) throw ASRError::notInitialized();
    if (tokenizerToo) {
        std::lock_guard lock(stateMutex_);
        if (!tokenizer_) throw ASRError::notInitialized();
    }
}

std::string StreamingNemotronAsrManager::process(const platform::PCMBuffer& audioBuffer) {
    {
        // Checking first keeps audio from being queued while no models are loaded. The lock is
        // released again because processBufferedAudio takes it itself.
        std::lock_guard operation(operationMutex_);
        requireModels(false);
    }
    appendAudio(audioBuffer);
    processBufferedAudio();
    // The result is always empty; text reaches the caller through the partial callback,
    // getPartialTranscript or finish.
    return "";
}

void StreamingNemotronAsrManager::processBufferedAudio() {
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) {
        requireModels(false);
        processWholeChunks(notifications);
    });
}

// With the default config a chunk is 224 × 160 = 35840 samples, so a buffer of 80000 yields two
// chunks and keeps 8320 samples. The caller holds operationMutex_.
void StreamingNemotronAsrManager::processWholeChunks(Notifications& notifications) {
    std::vector<float> samples;
    while (true) {
        std::size_t chunk = 0;
        {
            std::lock_guard lock(stateMutex_);
            chunk = static_cast<std::size_t>(config_.chunkSamples());
            if (audioBuffer_.size() < chunk) return;
            // The samples are copied so that stateMutex_ is free during inference and more audio
            // can be appended meanwhile.
            samples.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        processChunk(samples, notifications);
        std::lock_guard lock(stateMutex_);
        // Samples leave the buffer only after their chunk succeeded, so an exception from
        // processChunk keeps them queued. New audio goes to the end, so the front still holds the
        // chunk just processed.
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(chunk, audioBuffer_.size())));
    }
}

// With the default config, columns 0 to 8 take the previous chunk's last frames and columns 9 to
// 232 the new ones. Bands or frames beyond the target size are cut off.
std::shared_ptr<MLMultiArray> StreamingNemotronAsrManager::buildMelInput(const MLMultiArray* melCache,
                                                                        const MLMultiArray& mel,
                                                                        const NemotronStreamingConfig& config) {
    const std::int64_t bins = config.melFeatures;
    const std::int64_t total = config.totalMelFrames;
    auto input = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, bins, total}, MLMultiArrayDataType::float32);
    float* out = input->data<float>();
    if (melCache) {
        const NemotronMatrix cache(*melCache);
        const std::int64_t rows = std::min(bins, cache.rows);
        const std::int64_t columns = std::min(total, cache.columns);
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < columns; ++j) out[i * total + j] = cache.at(i, j);
    }
    const NemotronMatrix features(mel);
    const std::int64_t offset = std::clamp<std::int64_t>(config.preEncodeCache, 0, total);
    // Clamping the offset to the total keeps this count from going negative. With total 233 and
    // offset 9 there is room for 224 columns, so the last of 225 feature columns would be dropped.
    const std::int64_t count = std::min(total - offset, features.columns);
    const std::int64_t rows = std::min(bins, features.rows);
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < count; ++j) out[i * total + offset + j] = features.at(i, j);
    return input;
}

std::shared_ptr<MLMultiArray> StreamingNemotronAsrManager::extractMelCache(const MLMultiArray& mel,
                                                                          std::int64_t preEncodeCache) {
    const NemotronMatrix features(mel);
    // A chunk with fewer frames than requested keeps all it has. From 225 columns with 9 kept, the
    // copy below takes columns 216 to 224.
    const std::int64_t kept = std::clamp<std::int64_t>(preEncodeCache, 0, features.columns);
    auto cache = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, features.rows, kept}, MLMultiArrayDataType::float32);
    float* out = cache->data<float>();
    for (std::int64_t i = 0; i < features.rows; ++i)
        for (std::int64_t j = 0; j < kept; ++j) out[i * kept + j] = features.at(i, features.columns - kept + j);
    return cache;
}

// The caller holds operationMutex_ but not stateMutex_, which is locked here several times.
// Passing exactly one chunk of samples is up to the caller.
void StreamingNemotronAsrManager::processChunk(std::span<const float> samples, Notifications& notifications) {
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ || !hState_ ||
        !cState_)
        throw ASRError::notInitialized();
    const auto config = this->config();
    std::shared_ptr<const Tokenizer> tokenizer;
    {
        std::lock_guard lock(stateMutex_);
        // Holding a shared pointer of its own keeps the tokenizer alive for the whole chunk
        // without keeping the lock.
        tokenizer = tokenizer_;
    }

    // Encoder: the previous chunk's last mel frames in front of this chunk's.
    const auto mel = melExtractor_->melFeatureArray(samples);
    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("mel", MLFeatureValue(buildMelInput(melCache_.get(), *mel, config)));
    encoderInput.set("mel_length", MLFeatureValue(nemotronInt32Array({1}, static_cast<std::int32_t>(config.totalMelFrames))));
    encoderInput.set("cache_channel", MLFeatureValue(cacheChannel_));
    encoderInput.set("cache_time", MLFeatureValue(cacheTime_));
    encoderInput.set("cache_len", MLFeatureValue(cacheLen_));
    const auto encoderOutput = encoder_->prediction(encoderInput);
    // Each cache is replaced only if the encoder returned a new one; otherwise the previous array
    // serves the next chunk too.
    if (auto value = encoderOutput.multiArray("cache_channel_out")) cacheChannel_ = std::move(value);
    if (auto value = encoderOutput.multiArray("cache_time_out")) cacheTime_ = std::move(value);
    if (auto value = encoderOutput.multiArray("cache_len_out")) cacheLen_ = std::move(value);
    const auto encodedArray = encoderOutput.multiArray("encoded");
    if (!encodedArray) throw ASRError::processingFailed("Encoder failed to produce output");
    // Taken from this chunk's own features and not from the combined input, and only after
    // buildMelInput has used the old cache.
    melCache_ = extractMelCache(*mel, config.preEncodeCache);
    const NemotronMatrix encoded(*encodedArray);

    // Greedy decode: the decoder state moves on with each emitted token.
    std::int32_t token = lastToken_;
    auto h = hState_;
    auto c = cState_;
    bool emitted = false;
    for (std::int64_t t = 0; t < encoded.columns; ++t) {
        const auto frame = nemotronColumn(encoded, t);
        // The counter rises only when a token is emitted. A frame therefore ends at its first
        // blank or after ten tokens, which bounds the loop for a model that never predicts blank.
        for (int emittedAtFrame = 0; emittedAtFrame < nemotronMaxTokensPerFrame;) {
            platform::MLDictionaryFeatureProvider stepInput;
            stepInput.set("token", MLFeatureValue(nemotronInt32Array({1, 1}, token)));
            stepInput.set("token_length", MLFeatureValue(nemotronInt32Array({1}, 1)));
            stepInput.set("h_in", MLFeatureValue(h));
            stepInput.set("c_in", MLFeatureValue(c));
            std::shared_ptr<MLMultiArray> logits, hOut, cOut;
            // The fused model takes the encoder frame along with the token and returns logits in
            // one call; the separate path passes the decoder's output on to the joint model. Both
            // leave the same three arrays for the code below.
            if (decoderJoint_) {
                stepInput.set("encoder", MLFeatureValue(frame));
                const auto output = decoderJoint_->prediction(stepInput);
                logits = output.multiArray("logits");
                hOut = output.multiArray("h_out");
                cOut = output.multiArray("c_out");
                if (!logits || !hOut || !cOut) throw ASRError::processingFailed("Fused decoder_joint failed");
            } else {
                const auto decoderOutput = decoder_->prediction(stepInput);
                const auto decoderOut = decoderOutput.multiArray("decoder_out");
                hOut = decoderOutput.multiArray("h_out");
                cOut = decoderOutput.multiArray("c_out");
                if (!decoderOut || !hOut || !cOut) throw ASRError::processingFailed("Decoder failed");
                platform::MLDictionaryFeatureProvider jointInput;
                jointInput.set("encoder", MLFeatureValue(frame));
                // Each step feeds a single token, so only the first output column is used.
                jointInput.set("decoder", MLFeatureValue(nemotronColumn(NemotronMatrix(*decoderOut), 0)));
                logits = joint_->prediction(jointInput).multiArray("logits");
                if (!logits) throw ASRError::processingFailed("Joint failed");
            }
            const std::int64_t best = nemotronBestLogit(*logits);
            // On blank the new decoder state is discarded, so the next frame starts from the same
            // token and the same h and c as this one did.
            if (best == config.blankIdx) break;
            if (best > std::numeric_limits<std::int32_t>::max())
                throw ASRError::processingFailed("Token id " + std::to_string(best) + " does not fit a 32-bit id");
            const int id = static_cast<int>(best);
            TokenTiming timing;
            if (tokenizer) timing.token = tokenizer->rawToken(id).value_or("");
            timing.tokenId = id;
            // Frames are counted from the start of the stream. If earlier chunks gave 28 frames,
            // frame 3 of this one starts at 31 × 0.08 = 2.48 s and ends at 2.56 s.
            timing.startTime = static_cast<double>(t + absoluteFrameBase_) * nemotronFrameSeconds;
            timing.endTime = timing.startTime + nemotronFrameSeconds;
            // A fixed value, not derived from the logits.
            timing.confidence = 1.0f;
            {
                // Locking per token lets getPartialTranscript read the text while a chunk is still
                // being decoded.
                std::lock_guard lock(stateMutex_);
                accumulatedTokenIds_.push_back(id);
                accumulatedTokenTimings_.push_back(std::move(timing));
            }
            emitted = true;
            token = static_cast<std::int32_t>(id);
            h = std::move(hOut);
            c = std::move(cOut);
            ++emittedAtFrame;
        }
    }

    // Finishing does not set this back, so later timings run on; only reset returns it to 0.
    absoluteFrameBase_ += encoded.columns;
    // The decoder state is written back only after the last frame, so an exception inside the loop
    // leaves the previous chunk's token, h and c in the members.
    lastToken_ = token;
    hState_ = std::move(h);
    cState_ = std::move(c);
    {
        std::lock_guard lock(stateMutex_);
        // At most one notification is queued per chunk, and none if every frame gave blank.
        // Callback and text are captured now, so replacing the callback later does not affect it,
        // and it is not called while stateMutex_ is held here.
        if (emitted && partialCallback_ && tokenizer_)
            notifications.push_back([callback = partialCallback_, text = decodedTextLocked()] { callback(text); });
    }
    processedChunks_ += 1;
}

std::string StreamingNemotronAsrManager::finish() { return finishWithTokenTimings().text; }

StreamingNemotronAsrManager::FinishResult StreamingNemotronAsrManager::finishWithTokenTimings() {
    FinishResult result;
    notifier_.runLocked(operationMutex_, [&](Notifications& notifications) {
        requireModels(true);
        // Every whole chunk first, then the rest padded with zeros to one chunk.
        processWholeChunks(notifications);
        std::vector<float> rest;
        {
            std::lock_guard lock(stateMutex_);
            if (!audioBuffer_.empty()) {
                // The remainder is padded inside the buffer itself: 8320 leftover samples are
                // followed by 27520 zeros to reach 35840. An empty buffer skips this, so no chunk
                // of pure silence is run.
                audioBuffer_.resize(static_cast<std::size_t>(config_.chunkSamples()), 0.0f);
                rest = audioBuffer_;
            }
        }
        if (!rest.empty()) {
            processChunk(rest, notifications);
            std::lock_guard lock(stateMutex_);
            audioBuffer_.clear();
        }
        std::lock_guard lock(stateMutex_);
        // The text must be decoded before the ids are cleared below.
        result.text = decodedTextLocked();
        lastFinishTokenTimings_ = std::move(accumulatedTokenTimings_);
        // A moved-from vector has no guaranteed contents, so it is cleared explicitly before new
        // tokens are added.
        accumulatedTokenTimings_.clear();
        accumulatedTokenIds_.clear();
        result.timings = lastFinishTokenTimings_;
    });
    return result;
}

// Waits for a running chunk to end, since that chunk holds operationMutex_. Loaded models and
// tokenizer stay, so a new stream can start at once.
void StreamingNemotronAsrManager::reset() {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(stateMutex_);
        audioBuffer_.clear();
        accumulatedTokenIds_.clear();
        accumulatedTokenTimings_.clear();
        lastFinishTokenTimings_.clear();
    }
    processedChunks_ = 0;
    absoluteFrameBase_ = 0;
    try {
        // Must run outside the stateMutex_ block above, because it calls config(). A failure to
        // create the arrays is logged and not passed to the caller.
        resetStatesLocked();
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to reset states: ") + error.what());
    }
}

void StreamingNemotronAsrManager::cleanup() {
    // reset locks operationMutex_ itself, so it has to return before the lock below is taken.
    reset();
    {
        std::lock_guard operation(operationMutex_);
        melExtractor_.reset();
        encoder_.reset();
        decoder_.reset();
        joint_.reset();
        decoderJoint_.reset();
        cacheChannel_.reset();
        cacheTime_.reset();
        cacheLen_.reset();
        melCache_.reset();
        hState_.reset();
        cState_.reset();
        std::lock_guard lock(stateMutex_);
        // Config, model configuration and partial callback are kept. Processing now throws
        // notInitialized until models are loaded again.
        tokenizer_.reset();
    }
    logger_.info("StreamingNemotronAsrManager resources cleaned up");
}

} // namespace halvenmoor
