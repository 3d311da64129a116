/*
 * Loads the network, reads and checks the configuration stored with it, and runs it one chunk at a
 * time with its recurrent state carried between calls. The configuration sizes all buffers: two
 * sets of state arrays, the features, the mask and the probabilities. For each chunk loadInputs
 * must fill the input first; predict then lets the model read one state set and write the other,
 * swaps the two and returns the probabilities past the warm-up frames. State arrays are matched to
 * model names by position, so their order is the same throughout.
 */
#include "Halvenmoor/Diarizer/LSEEND/LSEENDModel.hpp"

#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// MARK: - Errors

LSEENDError::LSEENDError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

// The message is used twice: as the stored detail and as the text of what().
LSEENDError LSEENDError::initializationFailed(const std::string& message) {
    return LSEENDError(Kind::initializationFailed, message, message);
}
LSEENDError LSEENDError::inferenceFailed(const std::string& message) {
    return LSEENDError(Kind::inferenceFailed, message, message);
}
LSEENDError LSEENDError::invalidInputSize(const std::string& message) {
    return LSEENDError(Kind::invalidInputSize, message, message);
}
// Leaves the stored message empty; only what() carries the text.
LSEENDError LSEENDError::notInitialized() {
    return LSEENDError(Kind::notInitialized, {}, "The LS-EEND diarizer has no model loaded.");
}

// MARK: - Metadata

LSEENDMetadata::DecodingError::DecodingError(Kind kind, std::string key, const std::string& description)
    : std::runtime_error(description), kind_(kind), key_(std::move(key)) {}

// The smallest power of two that is not below winLength: 200 gives 256, 256 stays 256, and 1 or
// less gives 1.
std::int64_t LSEENDMetadata::nFFT() const {
    std::int64_t size = 1;
    while (size < winLength) size *= 2;
    return size;
}

// Must equal the padded chunk of the provider's mel queue, or loadInputs throws. With chunkSize
// 10, subsampling 10 and contextSize 7 this is 9 × 10 + 14 + 1 = 105; the queue has 100 frames
// plus a context of 7 - 2, also 105.
std::int64_t LSEENDMetadata::melFrames() const { return (chunkSize - 1) * subsampling + 2 * contextSize + 1; }

// Zero heads give 0 instead of a division by zero; otherwise a remainder is discarded, so nUnits
// should be a multiple of nHeads.
std::int64_t LSEENDMetadata::headDim() const { return nHeads != 0 ? nUnits / nHeads : 0; }

namespace {

/// "enc_n_layers" → "encNLayers": every underscore goes and the letter after it is capitalised.
std::string camelFromSnake(const std::string& key) {
    std::string result;
    bool upper = false;
    for (const char c : key) {
        if (c == '_') {
            // The flag stays set over repeated underscores, so "chunk__size" also gives
            // "chunkSize", and a trailing underscore simply disappears.
            upper = true;
            continue;
        }
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return result;
}

// The one list of configuration fields, used for both reading and writing. A field added here is
// required by fromJSON and written by toJSON; its name must be the camel-case form, since that is
// what the lookup uses.
template <typename Visit> void forEachField(LSEENDMetadata& m, Visit visit) {
    visit("chunkSize", m.chunkSize);
    visit("frameDurationSeconds", m.frameDurationSeconds);
    visit("maxSpeakers", m.maxSpeakers);
    visit("sampleRate", m.sampleRate);
    visit("maxNspks", m.maxNspks);
    visit("hopLength", m.hopLength);
    visit("winLength", m.winLength);
    visit("nMels", m.nMels);
    visit("contextSize", m.contextSize);
    visit("subsampling", m.subsampling);
    visit("convDelay", m.convDelay);
    visit("nUnits", m.nUnits);
    visit("nHeads", m.nHeads);
    visit("encNLayers", m.encNLayers);
    visit("decNLayers", m.decNLayers);
    visit("convKernelSize", m.convKernelSize);
}

using DecodingError = LSEENDMetadata::DecodingError;

} // namespace

LSEENDMetadata LSEENDMetadata::fromJSON(const std::string& text) {
    // Parsing with exceptions off yields a discarded value for bad text, so malformed JSON and
    // JSON of another kind end in the same DecodingError.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The model configuration is not a JSON object.");
    // Holds pointers into json, which therefore has to outlive the map. If both spellings of a key
    // are present, the snake-case one wins: keys come in sorted order, a capital sorts before an
    // underscore, and the later entry overwrites the earlier. Keys that match no field are
    // ignored.
    std::map<std::string, const nlohmann::json*> byField;
    for (const auto& [key, value] : json.items())
        byField[key.find('_') == std::string::npos ? key : camelFromSnake(key)] = &value;

    LSEENDMetadata metadata;
    forEachField(metadata, [&](const char* field, auto& target) {
        const auto found = byField.find(field);
        if (found == byField.end())
            throw DecodingError(DecodingError::Kind::keyNotFound, field,
                                std::string("The model configuration has no value for \"") + field + "\".");
        const auto& value = *found->second;
        using Target = std::decay_t<decltype(target)>;
        // Integer fields refuse any number written with a fraction, even 8000.0, while a
        // floating-point field also accepts a plain 1.
        const bool fits = std::is_integral_v<Target> ? value.is_number_integer() : value.is_number();
        if (!fits)
            throw DecodingError(DecodingError::Kind::typeMismatch, field,
                                std::string("The model configuration's \"") + field + "\" is not " +
                                    (std::is_integral_v<Target> ? "an integer." : "a number."));
        target = value.get<Target>();
    });
    return metadata;
}

std::string LSEENDMetadata::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    // forEachField takes a mutable reference, which a const method cannot give for itself, hence
    // the copy. The camel-case keys written here are read back unchanged by fromJSON.
    auto copy = *this;
    forEachField(copy, [&](const char* field, const auto& value) { json[field] = value; });
    return json.dump();
}

// MARK: - State

namespace {
LSEENDState::Array zeroedAligned(const std::vector<std::int64_t>& shape) {
    return ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
}
// Copies by strides rather than as one block, because an aligned array may space its rows further
// apart than their length.
LSEENDState::Array alignedCopy(const MLMultiArray& source) {
    auto copy = ANEMemoryUtils::createAlignedArray(source.shape(), source.dataType(), true);
    ANEMemoryUtils::strideAwareCopy(source, *copy);
    return copy;
}
} // namespace

// The decoder's encoder-like cache has a row for each of maxNspks slots, whereas the probabilities
// are sized by maxSpeakers; the two must not be exchanged. A head dimension appears twice because
// each head keeps a square matrix.
LSEENDState::LSEENDState(const LSEENDMetadata& m)
    : encRetKv(zeroedAligned({m.encNLayers, 1, m.nHeads, m.headDim(), m.headDim()})),
      encRetScale(zeroedAligned({m.encNLayers, 1})),
      encConvCache(zeroedAligned({m.encNLayers, 1, m.convKernelSize, m.nUnits})),
      cnnWindow(zeroedAligned({1, m.nUnits, 2 * m.convDelay})),
      decRetKv(zeroedAligned({m.decNLayers, m.maxNspks, m.nHeads, m.headDim(), m.headDim()})),
      decRetScale(zeroedAligned({m.decNLayers, 1})) {}

// Takes over the handles without copying the contents, so the caller's arrays become this state's
// storage.
LSEENDState::LSEENDState(Array encRetKv, Array encRetScale, Array encConvCache, Array cnnWindow, Array decRetKv,
                         Array decRetScale)
    : encRetKv(std::move(encRetKv)), encRetScale(std::move(encRetScale)), encConvCache(std::move(encConvCache)),
      cnnWindow(std::move(cnnWindow)), decRetKv(std::move(decRetKv)), decRetScale(std::move(decRetScale)) {}

// Position i here belongs to inputNames()[i] and outputNames()[i]; a change of order has to be
// made in all three. The handles are shared, so writing through them changes this state, as reset
// and copy(to) rely on.
std::array<LSEENDState::Array, 6> LSEENDState::arrays() const {
    return {encRetKv, encRetScale, encConvCache, cnnWindow, decRetKv, decRetScale};
}

const std::array<std::string, 6>& LSEENDState::inputNames() {
    static const std::array<std::string, 6> names{"enc_kv", "enc_scale", "enc_conv_cache",
                                                  "cnn_window", "dec_kv", "dec_scale"};
    return names;
}

// Entry i is the updated form of the array that inputNames()[i] feeds in.
const std::array<std::string, 6>& LSEENDState::outputNames() {
    static const std::array<std::string, 6> names{"enc_kv_new", "enc_scale_new", "enc_conv_cache_new",
                                                  "cnn_window_new", "dec_kv_new", "dec_scale_new"};
    return names;
}

// Allocates separate buffers. A snapshot needs this, since later predictions keep overwriting the
// two sets the input holds, and a plain copy of the object would share them.
LSEENDState LSEENDState::copy() const {
    return LSEENDState(alignedCopy(*encRetKv), alignedCopy(*encRetScale), alignedCopy(*encConvCache),
                       alignedCopy(*cnnWindow), alignedCopy(*decRetKv), alignedCopy(*decRetScale));
}

// Writes into the arrays `to` already has, so handles to them held elsewhere, such as output
// backings, stay valid.
void LSEENDState::copy(LSEENDState& to) const {
    const auto from = arrays();
    const auto into = to.arrays();
    for (std::size_t i = 0; i < from.size(); ++i) ANEMemoryUtils::strideAwareCopy(*from[i], *into[i]);
}

void LSEENDState::reset() {
    for (const auto& array : arrays()) fill(*array, 0);
}

// MARK: - Input

LSEENDInput::LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state)
    : state_(state ? std::move(*state) : LSEENDState(metadata)), spare_(LSEENDState(metadata)),
      melFeatures_(std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, metadata.melFrames(), metadata.nMels},
                                                  MLMultiArrayDataType::float32)),
      decoderMask_(std::make_shared<MLMultiArray>(std::vector<std::int64_t>{metadata.chunkSize},
                                                  MLMultiArrayDataType::float32)),
      outputProbs_(ANEMemoryUtils::createAlignedArray({1, metadata.chunkSize, metadata.maxSpeakers},
                                                      MLMultiArrayDataType::float32, false)) {
    // The first prediction already needs the spare arrays as its output targets.
    bindOutputBackings();
}

void LSEENDInput::setState(LSEENDState state) {
    // The spare buffers must have the new state's shapes.
    const auto current = spare_.arrays();
    const auto incoming = state.arrays();
    for (std::size_t i = 0; i < current.size(); ++i) {
        // One differing shape is enough to replace the whole spare set. The copy is made for its
        // shapes; its values do not matter, as the model overwrites them before they are read.
        if (current[i]->shape() != incoming[i]->shape()) {
            spare_ = state.copy();
            break;
        }
    }
    state_ = std::move(state);
    // Needed even when the spare set was kept out of caution: after a replacement the options
    // would still point at the old arrays.
    bindOutputBackings();
}

// Only the set the model reads next is zeroed. The spare set is written by the next prediction
// before it becomes the state.
void LSEENDInput::resetState() { state_.reset(); }

// Output backings make the model write its results straight into these arrays instead of
// allocating new ones. The bindings must follow every change of spare_.
void LSEENDInput::bindOutputBackings() {
    predictionOptions_.outputBackings.clear();
    predictionOptions_.outputBackings["probs"] = outputProbs_;
    const auto spare = spare_.arrays();
    for (std::size_t i = 0; i < spare.size(); ++i)
        predictionOptions_.outputBackings[LSEENDState::outputNames()[i]] = spare[i];
}

// Swaps handles, not data. If the model read A and wrote B, the next call reads B and writes A;
// without the new binding it would write into the B it is reading.
void LSEENDInput::adoptWrittenState() {
    std::swap(state_, spare_);
    bindOutputBackings();
}

namespace {
void copyInto(MLMultiArray& array, std::span<const float> values) {
    // The count has to match exactly, so a short chunk is refused rather than leaving values of
    // the previous one in place.
    if (values.size() != array.count())
        throw LSEENDError::invalidInputSize("Input size mismatch: new=" + std::to_string(values.size()) +
                                            " expected=" + std::to_string(array.count()));
    // A block copy is right only for gap-free float arrays; any other layout or type goes value by
    // value.
    if (array.isContiguous() && array.dataType() == MLMultiArrayDataType::float32) {
        std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
    }
}
} // namespace

void LSEENDInput::loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                             std::optional<std::int64_t> warmup) {
    copyInto(*decoderMask_, decoderMask);
    copyInto(*melFeatures_, melFeatures);
    // Set after both copies, so a size error leaves the old count. Without a given count the zeros
    // of the mask are counted: 0, 0, 0, 0, 1 gives 4.
    warmupFrames = warmup ? *warmup
                          : static_cast<std::int64_t>(std::count(decoderMask.begin(), decoderMask.end(), 0.0f));
}

std::set<std::string> LSEENDInput::featureNames() const {
    std::set<std::string> names{"features", "valid_mask"};
    names.insert(LSEENDState::inputNames().begin(), LSEENDState::inputNames().end());
    return names;
}

// Looks the arrays up at each request, so after a swap the model receives the new state without
// further steps. An unknown name gives no value.
std::optional<platform::MLFeatureValue> LSEENDInput::featureValue(const std::string& name) const {
    if (name == "features") return platform::MLFeatureValue(melFeatures_);
    if (name == "valid_mask") return platform::MLFeatureValue(decoderMask_);
    const auto arrays = state_.arrays();
    for (std::size_t i = 0; i < arrays.size(); ++i)
        if (LSEENDState::inputNames()[i] == name) return platform::MLFeatureValue(arrays[i]);
    return std::nullopt;
}

// MARK: - Model

namespace {
const AppLogger& modelLogger() {
    static const AppLogger logger("LS-EEND Model");
    return logger;
}
} // namespace

LSEENDModel::LSEENDModel(const fs::path& modelURL, platform::MLComputeUnits computeUnits) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    model_ = platform::MLModel::load(modelURL, configuration);
    const auto& metadata = model_->modelDescription().metadata;
    const auto config = metadata.find("config");
    if (config == metadata.end()) throw LSEENDError::initializationFailed("No `config` found in model metadata");
    // A missing or mistyped field throws DecodingError from here, so no model object comes into
    // being with a partial configuration.
    metadata_ = LSEENDMetadata::fromJSON(config->second);
    // The feature queues hand out chunks with context on both sides; each chunk's padded form
    // (the chunk and its context) must hold at least the chunk, or the queues would step past
    // what they hold and read outside their buffers.
    const auto& m = metadata_;
    // The sum of both sides is what counts, as the right side alone may be negative: contextSize 7
    // and subsampling 10 give 7 and -2, together 5, which is accepted.
    const std::int64_t melContext = 2 * m.contextSize - m.subsampling + 1;
    // Mirrors the audio queue's two halves less one hop. A winLength of 200 gives nFFT 256; hop 80
    // leaves 176, while hop 300 would give -44 and be refused.
    const std::int64_t audioContext = m.nFFT() / 2 * 2 - m.hopLength;
    if (m.chunkSize < 1 || m.subsampling < 1 || m.hopLength < 1 || m.contextSize < 0 || melContext < 0 ||
        audioContext < 0)
        throw LSEENDError::initializationFailed(
            "Invalid LS-EEND configuration: chunk_size " + std::to_string(m.chunkSize) + ", subsampling " +
            std::to_string(m.subsampling) + ", context_size " + std::to_string(m.contextSize) + ", hop_length " +
            std::to_string(m.hopLength) + " and win_length " + std::to_string(m.winLength) +
            " give feature chunks with no frames or a negative context");
}

std::vector<float> LSEENDModel::predict(LSEENDInput& input) const {
    // Held until the probabilities are copied out, so calls on a shared model run one after
    // another.
    std::lock_guard guard(lock_);
    (void)model_->prediction(input, input.predictionOptions());
    // The model wrote the new state into the spare buffers: they become the state.
    input.adoptWrittenState();

    const auto speakers = metadata_.maxSpeakers;
    const auto valid = metadata_.chunkSize - input.warmupFrames;
    // A chunk made up wholly of warm-up frames returns nothing, yet the state has already moved
    // on, which the following chunks depend on.
    if (valid < 1 || speakers < 1) return {};
    const auto& probs = *input.outputProbs();
    // Each row is copied as one block, so the speakers of a frame must lie next to each other.
    if (probs.strides().back() != 1) {
        std::string strides = "[";
        for (std::size_t i = 0; i < probs.strides().size(); ++i)
            strides += (i ? ", " : "") + std::to_string(probs.strides()[i]);
        throw LSEENDError::inferenceFailed("Probs innermost stride must be 1. CoreML model produced strides: " +
                                           strides + "].");
    }
    // Rows may be padded, so the step between frames comes from the array, not from the speaker
    // count. With 10 speakers, a stride of 16 and 4 warm-up frames, the first copied row starts at
    // float 64 and the result holds rows of 10 without gaps.
    const auto frameStride = static_cast<std::size_t>(probs.strides()[1]);
    const auto width = static_cast<std::size_t>(speakers);
    std::vector<float> result(static_cast<std::size_t>(valid) * width);
    const float* data = probs.data<float>();
    for (std::size_t r = 0; r < static_cast<std::size_t>(valid); ++r)
        std::memcpy(result.data() + r * width,
                    data + (static_cast<std::size_t>(input.warmupFrames) + r) * frameStride, width * sizeof(float));
    return result;
}

std::shared_ptr<LSEENDModel> LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
                                                              ModelNames::LSEEND::StepSize stepSize,
                                                              const std::optional<fs::path>& cacheDirectory,
                                                              platform::MLComputeUnits computeUnits,
                                                              const DownloadProgressHandler&) {
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    fs::create_directories(base);
    const auto repo = ModelNames::LSEEND::repo(variant);
    const fs::path repoFolder = base / std::string(folderName(repo));
    const auto fileName = ModelNames::LSEEND::fileName(variant, stepSize);
    const auto relativePath = subPath(repo).value_or("") + "/" + fileName;
    const fs::path modelURL = repoFolder / relativePath;

    // A model already on disk is loaded without any download.
    if (!fs::exists(modelURL)) {
        modelLogger().info("Models not found in cache at " + modelURL.string() + "; downloading " + relativePath +
                           "\u2026");
        ModelHub::download(repo, relativePath, repoFolder, DownloadConfig(1800, 1048576, 120, 4));
    }
    // Checked again after the download, so that a file missing at the expected path is reported
    // with that path instead of as a load error.
    if (!fs::exists(modelURL))
        throw LSEENDError::initializationFailed("HF download completed but mlmodelc missing at " + modelURL.string() +
                                                ". " + "Expected HF path: " + fileName);
    return std::make_shared<LSEENDModel>(modelURL, computeUnits);
}

} // namespace halvenmoor
