/*
 * Loads the diarization model with its side files, fetching them first if asked, and runs it on
 * one chunk at a time. Input arrays and output buffers are allocated once in the constructor and
 * overwritten by each run, so runs must not overlap. run hands chunk, speaker cache and FIFO to
 * the model as separate inputs; runSplit does the first projection and the packing of rows here
 * and gives the model the packed result. Both end in predictAndRead, which copies the outputs out
 * before the buffers are used again.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"

#include "Halvenmoor/Diarizer/SpeakerCache/CacheModelInputs.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/DSP/Matrix.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include "Platform/System/Uptime.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

constexpr std::int64_t kDims = Nemotron3Config::preEncoderDims;
constexpr std::int64_t kSpeakers = Nemotron3Config::numSpeakers;
// One row per input value of the projection: 8 stacked mel frames of 128 bands make 1024.
constexpr std::int64_t projectionRows = 1024;
// 1024 * 512 * 4 = 2097152 bytes; the projection file must have exactly this size.
constexpr std::uintmax_t projectionBytes = projectionRows * kDims * sizeof(float);

// A local static is built on first use, so no other static object has to exist before it.
const AppLogger& logger() {
    static const AppLogger value("Nemotron3Models");
    return value;
}

using Clock = std::chrono::steady_clock;

// Every failure to read becomes an empty optional, so callers cannot tell a missing file from an
// unreadable one and treat both as missing.
std::optional<std::string> readWhole(const fs::path& file) {
    try {
        return platform::readFileContents(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Copies instead of casting, since a string's bytes need not be aligned for float. The values are
// taken in the machine's byte order, and bytes short of a whole float are dropped: 10 bytes give 2
// values.
std::vector<float> floatsOf(const std::string& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The state counts in 64 bits but the model inputs take 32, so a negative or too large length is
// refused here instead of being cut down silently.
std::int32_t checkedLength(std::int64_t value, const char* name) {
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        throw Nemotron3Error::invalidState(std::string(name) + " " + std::to_string(value) +
                                           " does not fit a 32-bit length");
    return static_cast<std::int32_t>(value);
}

// Rounds up: 20 mel frames give 27 / 8 = 3. The diarizer's encoderLength sizes skipped chunks by
// the same rule, so the two must change together.
std::int64_t encoderFrames(std::int64_t melLength) {
    return (melLength + Nemotron3Config::subsamplingFactor - 1) / Nemotron3Config::subsamplingFactor;
}

std::string trimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Without this, a text of blanks alone would reach substr with npos as its start and throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

/// Deletes the repository folder unless its weights marker names the current release.
void replaceStaleRepository(const fs::path& base, const fs::path& repoFolder) {
    std::error_code error;
    // Looks at the entry itself without following a link, so a link with a lost target still
    // counts as present and gets replaced.
    if (!fs::exists(fs::symlink_status(repoFolder, error))) return;
    const auto marker = readWhole(repoFolder / std::string(ModelNames::Nemotron3::weightsVersionFile));
    const auto found = marker ? std::optional(trimmed(*marker)) : std::nullopt;
    // A missing or unreadable marker is an empty optional, which equals no string, so such a
    // folder is replaced as well.
    if (found == std::string(Nemotron3Models::weightsVersion)) return;
    logger().info("Cached Nemotron 3 models are from " + (found ? *found : std::string("an earlier release")) +
                  "; replacing with " + std::string(Nemotron3Models::weightsVersion) + ".");
    ModelHub::removeRepositoryFolder(Repo::nemotron3Diarization, base);
}

Nemotron3Models loadBundle(const Nemotron3Config& config, const fs::path& bundle, const fs::path& auxiliary,
                           platform::MLComputeUnits computeUnits) {
    const auto start = Clock::now();
    std::shared_ptr<platform::MLModel> model;
    const auto configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
    std::error_code error;
    // An error while looking counts as absent, which leads to the package check and, if that fails
    // too, to the exception naming the folder.
    if (fs::exists(bundle, error)) {
        model = platform::MLModel::load(bundle, configuration);
    } else {
        // A source package is an ONNX bundle as well: it loads as it is.
        const auto package = fs::path(bundle).replace_extension(".mlpackage");
        if (!fs::exists(package, error))
            throw Nemotron3Error::modelLoadFailed("Neither " + config.modelFileName + " nor its .mlpackage found at " +
                                                  bundle.parent_path().string());
        model = platform::MLModel::load(package, configuration);
    }

    // Needed in both modes, because the diarizer builds its state updater from this embedding.
    const auto silence = readWhole(auxiliary / std::string(ModelNames::Nemotron3::silenceEmbeddingFile));
    if (!silence) throw Nemotron3Error::modelLoadFailed("Missing learnable_sil_emb.bin in " + auxiliary.string());
    auto silenceEmbedding = floatsOf(*silence);
    if (static_cast<std::int64_t>(silenceEmbedding.size()) != kDims)
        throw Nemotron3Error::modelLoadFailed("learnable_sil_emb.bin has " + std::to_string(silenceEmbedding.size()) +
                                              " floats, expected " + std::to_string(kDims));

    std::optional<std::vector<float>> projection;
    // In the other mode the projection stays empty, and runSplit takes that as a sign that it
    // cannot run.
    if (config.splitGraph) {
        const auto bytes = readWhole(auxiliary / std::string(ModelNames::Nemotron3::preEncodeProjectionFile));
        if (!bytes || bytes->size() != projectionBytes)
            throw Nemotron3Error::modelLoadFailed(
                "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " + auxiliary.string());
        projection = floatsOf(*bytes);
    }

    // Covers the side files as well as the model, and is the value that compilationDuration
    // returns later.
    const double elapsed = platform::secondsSince(start);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
    logger().info("Loaded Nemotron 3 diarization model in " + std::string(seconds) + "s");
    return Nemotron3Models(config, std::move(model), std::move(silenceEmbedding), std::move(projection), elapsed);
}

} // namespace

// Everything behind a Nemotron3Models handle: the model, its constant data and the arrays reused
// between runs. The arrays hold the data of the latest run alone, so whatever must outlive it has
// to be copied out.
struct Nemotron3Models::Shared {
    std::shared_ptr<platform::MLModel> model;
    std::vector<float> silenceEmbedding;
    std::optional<std::vector<float>> preEncodeProjection;
    double compilationDuration = 0;
    ANEMemoryOptimizer memoryOptimizer;
    std::optional<CacheModelInputs> monolithicInputs;
    std::shared_ptr<MLMultiArray> packedArray, attnBiasArray, outputMaskArray;
    std::shared_ptr<MLMultiArray> predsBacking, hiresBacking, embsBacking;
    platform::MLDictionaryFeatureProvider splitInputs;
    platform::MLPredictionOptions predictionOptions;
    std::vector<float> paddedChunk;

    /// Predicts with the output buffers; a model that refuses them loses them for good.
    platform::MLDictionaryFeatureProvider predict(const platform::MLFeatureProvider& inputs) {
        try {
            return model->prediction(inputs, predictionOptions);
        } catch (const std::exception& error) {
            // With no buffers set, the retry would repeat the same call, so the error goes
            // straight to the caller. Otherwise any failure leads to one retry, and an error from
            // that second call is passed on.
            if (predictionOptions.outputBackings.empty()) throw;
            logger().warning(std::string("Output backings rejected (") + error.what() + "); retrying without them");
            // Emptying the map lasts for all later runs, so a refusal costs one failed prediction
            // and not one per chunk. It also keeps outputArray from falling back to a buffer that
            // was not written.
            predictionOptions.outputBackings.clear();
            return model->prediction(inputs, predictionOptions);
        }
    }

    /// Predicts and reads the outputs back into `output` (the chunk's embeddings too when the
    /// model gives them), with the timings of both steps.
    void predictAndRead(const platform::MLFeatureProvider& inputs, std::int64_t melLength, bool readEmbeddings,
                        Output& output) {
        const auto predictStart = Clock::now();
        const auto result = predict(inputs);
        output.predictSeconds = platform::secondsSince(predictStart);
        const auto readStart = Clock::now();
        // Skipped for the split graph, whose embeddings runSplit has already put into the output.
        if (readEmbeddings) output.chunkEmbeddings = denseFloatValues(*outputArray(result, "chunk_pre_encode_embs"));
        output.predictions = denseFloatValues(*outputArray(result, "speaker_preds"));
        output.highResPredictions = denseFloatValues(*outputArray(result, "speaker_preds_10ms"));
        // The arrays have a fixed size whatever the chunk holds, so the count of valid frames
        // comes from the mel length.
        output.chunkLength = encoderFrames(melLength);
        output.readbackSeconds = platform::secondsSince(readStart);
    }

    /// The result's array of `name`, else the buffer the prediction wrote it into. A buffer the
    /// prediction did not use holds nothing of it: the output is then missing.
    std::shared_ptr<MLMultiArray> outputArray(const platform::MLDictionaryFeatureProvider& result,
                                              const std::string& name) const {
        if (auto array = result.multiArray(name)) return array;
        const auto backing = predictionOptions.outputBackings.find(name);
        if (backing != predictionOptions.outputBackings.end()) return backing->second;
        throw Nemotron3Error::inferenceFailed("Missing " + name + " output");
    }
};

// Sizes every array from this config. Later calls write into them without allocating again, so the
// config given to runSplit must have the same geometry as this one.
Nemotron3Models::Nemotron3Models(const Nemotron3Config& config, std::shared_ptr<platform::MLModel> model,
                                 std::vector<float> silenceEmbedding,
                                 std::optional<std::vector<float>> preEncodeProjection, double compilationDuration)
    : shared_(std::make_shared<Shared>()) {
    auto& s = *shared_;
    s.model = std::move(model);
    s.silenceEmbedding = std::move(silenceEmbedding);
    s.preEncodeProjection = std::move(preEncodeProjection);
    s.compilationDuration = compilationDuration;

    const auto f32 = MLMultiArrayDataType::float32;
    const auto& optimizer = s.memoryOptimizer;
    s.monolithicInputs.emplace(optimizer, config.chunkMelFrames(), Nemotron3Config::melFeatures, config.spkcacheLen,
                               config.fifoLen, kDims);
    const auto packed = config.packedFrames();
    if (config.splitGraph) {
        // The aligned array may have rows further apart than 512 values, which is why runSplit
        // asks for its stride.
        s.packedArray = optimizer.createAlignedArray({1, packed, kDims}, f32);
        s.attnBiasArray = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, packed}, f32);
        s.outputMaskArray = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, packed, 1}, f32);
        // The provider is filled here once. runSplit writes to the three arrays and passes the
        // provider on unchanged, so it relies on these values referring to the arrays themselves.
        s.splitInputs.set("packed", platform::MLFeatureValue(s.packedArray));
        s.splitInputs.set("attn_bias", platform::MLFeatureValue(s.attnBiasArray));
        s.splitInputs.set("output_mask", platform::MLFeatureValue(s.outputMaskArray));
    }

    // Each buffer takes the element type the model declares for its output (float16 when it
    // declares none).
    const auto outputs = s.model ? s.model->modelDescription().outputDescriptionsByName()
                                 : std::map<std::string, platform::MLFeatureDescription>{};
    const auto declaredType = [&](const std::string& name) {
        const auto found = outputs.find(name);
        if (found == outputs.end() || !found->second.multiArrayConstraint) return MLMultiArrayDataType::float16;
        return found->second.multiArrayConstraint->dataType;
    };
    const auto buffer = [&](const std::string& name, std::vector<std::int64_t> shape) {
        // The array is registered under the output's name, the same key that outputArray looks up
        // when the result does not carry the array itself.
        auto array = std::make_shared<MLMultiArray>(std::move(shape), declaredType(name));
        s.predictionOptions.outputBackings[name] = array;
        return array;
    };
    s.predsBacking = buffer("speaker_preds", {1, packed, kSpeakers});
    // The fine predictions have upsampleFactor rows for each packed row, so this buffer grows with
    // the cache and FIFO as well as with the chunk.
    s.hiresBacking = buffer("speaker_preds_10ms", {1, packed * Nemotron3Config::upsampleFactor, kSpeakers});
    // The split graph gets no buffer for embeddings, because they are computed before the model
    // runs.
    if (!config.splitGraph) s.embsBacking = buffer("chunk_pre_encode_embs", {1, config.chunkEncFrames(), kDims});
}

Nemotron3Models Nemotron3Models::load(const Nemotron3Config& config, const fs::path& directory,
                                      platform::MLComputeUnits computeUnits) {
    // Expects the model and its side files side by side in one directory. Nothing is fetched and
    // the weights marker is not looked at.
    return loadBundle(config, directory / config.modelFileName, directory, computeUnits);
}

fs::path Nemotron3Models::repositoryFolder(const std::optional<fs::path>& cacheDirectory) {
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    return base / std::string(folderName(Repo::nemotron3Diarization));
}

Nemotron3Models Nemotron3Models::loadFromHuggingFace(const Nemotron3Config& config,
                                                     const std::optional<fs::path>& cacheDirectory,
                                                     platform::MLComputeUnits computeUnits,
                                                     const DownloadProgressHandler& progressHandler) {
    // Must resolve to the same base as repositoryFolder, since the stale check removes the folder
    // by this base and everything else uses the full path.
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path repoFolder = repositoryFolder(cacheDirectory);
    const std::string relative = config.hubSubdirectory() + "/" + config.modelFileName;
    const fs::path bundle = repoFolder / relative;
    const auto& downloadConfig = DownloadConfig::defaultConfig();

    // Has to come before the presence checks, or files of another release would count as present
    // and be kept.
    replaceStaleRepository(base, repoFolder);

    // A bundle is present when it holds its ONNX model and no leftover of a broken transfer.
    if (ModelHub::needsDownload(relative, repoFolder)) {
        logger().info("Downloading " + relative + " from " + remotePath(Repo::nemotron3Diarization) + "...");
        ModelHub::download(Repo::nemotron3Diarization, relative, repoFolder, downloadConfig, progressHandler);
    }

    std::set<std::string> missing;
    for (const auto name : {ModelNames::Nemotron3::silenceEmbeddingFile, ModelNames::Nemotron3::preEncodeProjectionFile}) {
        // A folder first filled for the other mode lacks this file; a later split load finds it
        // missing and fetches just that.
        if (name == ModelNames::Nemotron3::preEncodeProjectionFile && !config.splitGraph) continue;
        if (ModelHub::fileIsMissing(name, repoFolder)) missing.emplace(name);
    }
    if (!missing.empty()) {
        // The bundle may be complete while a side file is not, so these are fetched separately.
        // The callback answers true for files that are not missing, matched by file name without
        // the folder.
        ModelHub::download(Repo::nemotron3Diarization, "", repoFolder, downloadConfig, nullptr,
                           [&](const std::string& path) { return !missing.contains(fs::path(path).filename().string()); });
    }

    const auto marker = repoFolder / std::string(ModelNames::Nemotron3::weightsVersionFile);
    try {
        // Written after the downloads: if one throws in a new folder, no marker exists, and the
        // next call deletes the folder and starts again. The line break at the end is removed by
        // trimmed when the marker is read.
        platform::writeFileAtomically(marker, std::string(weightsVersion) + "\n");
    } catch (const std::exception& error) {
        // Without the marker the next load deletes and fetches the model again.
        logger().warning("Could not write the Nemotron 3 weights marker at " + marker.string() + ": " + error.what());
    }
    // The side files lie at the top of the repository folder, while the bundle sits in the
    // config's subdirectory, so both paths are passed.
    return loadBundle(config, bundle, repoFolder, computeUnits);
}

// The config is not needed here, as the input arrays got their sizes in the constructor.
Nemotron3Models::Output Nemotron3Models::run(std::span<const float> chunk, std::int64_t chunkLength,
                                             const Nemotron3StreamingState& state, const Nemotron3Config&) {
    auto& s = *shared_;
    const auto start = Clock::now();
    // All three lengths are checked before fill, so a bad one leaves the arrays of the last run
    // untouched.
    const auto melLength = checkedLength(chunkLength, "chunk length");
    const auto cacheLength = checkedLength(state.spkcacheLength, "speaker-cache length");
    const auto fifoLength = checkedLength(state.fifoLength, "FIFO length");
    s.monolithicInputs->fill(s.memoryOptimizer, chunk, melLength, state.spkcache, cacheLength, state.fifo, fifoLength);
    Output output;
    output.inputPrepSeconds = platform::secondsSince(start);

    // Asks for the embeddings too: in this mode the model computes them, and the state update
    // needs them.
    s.predictAndRead(s.monolithicInputs->features, chunkLength, true, output);
    return output;
}

Nemotron3Models::Output Nemotron3Models::runSplit(std::span<const float> chunk, std::int64_t chunkLength,
                                                  const Nemotron3StreamingState& state,
                                                  const Nemotron3Config& config) {
    auto& s = *shared_;
    // The three arrays exist only if the constructor saw splitGraph, and the projection only if
    // one was handed to it.
    if (!s.packedArray || !s.attnBiasArray || !s.outputMaskArray || !s.preEncodeProjection)
        throw Nemotron3Error::invalidState("runSplit called on a non-split configuration");
    const auto start = Clock::now();
    // Called for its check alone; the length itself is used in 64 bits below.
    checkedLength(chunkLength, "chunk length");
    const std::int64_t h = checkedLength(state.spkcacheLength, "speaker-cache length");
    const std::int64_t b = checkedLength(state.fifoLength, "FIFO length");
    const std::int64_t frames = config.chunkEncFrames();
    const std::int64_t packed = config.packedFrames();
    // The copies below trust h and b, so a shorter vector would be read past its end.
    if (static_cast<std::int64_t>(state.spkcache.size()) < h * kDims || static_cast<std::int64_t>(state.fifo.size()) < b * kDims)
        throw Nemotron3Error::invalidState("the speaker cache or FIFO holds fewer rows than its length");

    // The projection: chunkEncFrames stacks of 8 mel frames (1024 values) times the 1024 × 512
    // matrix. A chunk shorter than the geometry is read as if zero-filled.
    const auto needed = static_cast<std::size_t>(frames * projectionRows);
    const float* chunkValues = chunk.data();
    if (chunk.size() < needed) {
        // Filling with zeros each time wipes what a longer earlier chunk left in this reused
        // buffer.
        s.paddedChunk.assign(needed, 0.0f);
        std::copy(chunk.begin(), chunk.end(), s.paddedChunk.begin());
        chunkValues = s.paddedChunk.data();
    }
    Output output;
    output.chunkEmbeddings.resize(static_cast<std::size_t>(frames * kDims));
    // (frames x 1024) times (1024 x 512) gives frames x 512. Rows made of zero filling are
    // multiplied too, but are not packed further down.
    platform::dsp::matrixMultiply(chunkValues, s.preEncodeProjection->data(), output.chunkEmbeddings.data(),
                                  static_cast<std::size_t>(frames), projectionRows, static_cast<std::size_t>(kDims));
    // For 100 mel frames this is 107 / 8 = 13. The upper limit keeps the packing inside the
    // embeddings just computed.
    const std::int64_t valid = std::clamp<std::int64_t>(encoderFrames(chunkLength), 0, frames);

    float* rows = s.packedArray->data<float>();
    const auto rowStride = s.packedArray->strides()[1];
    std::int64_t filled = 0;
    // filled carries on from one call to the next, so cache, FIFO and chunk lie one after another
    // without gaps. Their order decides which prediction row belongs to which frame.
    const auto append = [&](const float* source, std::int64_t count) {
        for (std::int64_t r = 0; r < count; ++r, ++filled)
            std::memcpy(rows + filled * rowStride, source + r * kDims, static_cast<std::size_t>(kDims) * sizeof(float));
    };
    append(state.spkcache.data(), h);
    append(state.fifo.data(), b);
    append(output.chunkEmbeddings.data(), valid);
    // The array still holds the last run's rows, so the part not filled this time must be cleared.
    for (std::int64_t r = filled; r < packed; ++r) std::fill_n(rows + r * rowStride, kDims, 0.0f);
    float* bias = s.attnBiasArray->data<float>();
    float* mask = s.outputMaskArray->data<float>();
    // Both arrays have a single dimension longer than 1 and are indexed without a stride. With 100
    // cache, 20 FIFO and 10 chunk rows, rows 0 to 129 get bias 0 and mask 1, and the rest get
    // -30000 and 0.
    for (std::int64_t r = 0; r < packed; ++r) {
        bias[r] = r < filled ? 0.0f : -30000.0f;
        mask[r] = r < filled ? 1.0f : 0.0f;
    }
    // Comes after the last write to the packed rows, so that what is prefetched is the finished
    // input.
    prefetchToNeuralEngine(*s.packedArray);
    output.inputPrepSeconds = platform::secondsSince(start);

    s.predictAndRead(s.splitInputs, chunkLength, false, output);
    return output;
}

// The accessors return references into the shared state, so they are valid only as long as that
// state lives.
const std::shared_ptr<platform::MLModel>& Nemotron3Models::model() const { return shared_->model; }
const std::vector<float>& Nemotron3Models::silenceEmbedding() const { return shared_->silenceEmbedding; }
const std::optional<std::vector<float>>& Nemotron3Models::preEncodeProjection() const {
    return shared_->preEncodeProjection;
}
double Nemotron3Models::compilationDuration() const { return shared_->compilationDuration; }
// True after construction, and false once predict has dropped the buffers because a prediction
// failed with them.
bool Nemotron3Models::usesOutputBackings() const { return !shared_->predictionOptions.outputBackings.empty(); }

} // namespace halvenmoor
