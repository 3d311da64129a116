/*
 * Loads the main Sortformer model, from a local path or through the hub, and runs it one chunk at
 * a time. Both loaders settle the compute units, time the load and pass the model to the
 * constructor, which sizes the input arrays from the configuration. Those arrays live as long as
 * the model and are refilled by each runMainModel call, so runs on the same shared state must not
 * overlap. A run picks its outputs by name and element type, since a model may offer them under
 * either of two names.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerModels.hpp"

#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerLoading.hpp"
#include "Halvenmoor/Diarizer/SpeakerCache/CacheModelInputs.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/System/HostInfo.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include "Platform/System/Uptime.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

using platform::MLComputeUnits;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

const AppLogger& logger() {
    static const AppLogger value("SortformerModels");
    return value;
}

using Clock = std::chrono::steady_clock;

/// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
    // Works by hand so that the whole string must match: "188" and "+188" give 188, while "", "-",
    // " 188" and "188.0" give none.
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        const int digit = text[at] - '0';
        // Tests before multiplying, because signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives the 64-bit maximum; a further 8 is refused. The sign is
        // applied at the end, so the same limit holds for negative numbers.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Narrows a length to the 32 bits the model inputs take, throwing rather than wrapping: 4294967297
// would otherwise arrive as 1. Only the width is tested, so a negative value within range passes;
// `name` serves the error text.
std::int32_t checkedLength(std::int64_t value, const char* name) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw SortformerError::invalidState(std::string(name) + " " + std::to_string(value) +
                                            " does not fit a 32-bit length");
    return static_cast<std::int32_t>(value);
}

/// The output `name` when it is there with the element type `type`.
std::shared_ptr<MLMultiArray> outputOfType(const platform::MLDictionaryFeatureProvider& result, const std::string& name,
                                           MLMultiArrayDataType type) {
    // An absent output and one of another element type both give null, which lets the caller go on
    // to its next candidate name.
    auto array = result.multiArray(name);
    return array && array->dataType() == type ? array : nullptr;
}

} // namespace

// What one loaded model needs for its runs, held through a shared pointer so that every holder of
// it reaches the same model and the same input arrays.
struct SortformerModels::Shared {
    std::shared_ptr<platform::MLModel> mainModel;
    double compilationDuration = 0;
    ANEMemoryOptimizer memoryOptimizer;
    // Optional only because its sizes come from the configuration; the constructor always fills
    // it, so runMainModel dereferences it unchecked. Declared after memoryOptimizer, which it is
    // built with, and therefore destroyed before it.
    std::optional<CacheModelInputs> inputs;
};

SortformerModels::SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::MLModel> main,
                                   double compilationDuration)
    : shared_(std::make_shared<Shared>()) {
    auto& s = *shared_;
    s.mainModel = std::move(main);
    s.compilationDuration = compilationDuration;
    // The array sizes are fixed here for good. Later chunks, cache and FIFO must come from a
    // configuration with the same lengths.
    s.inputs.emplace(s.memoryOptimizer, config.chunkMelFrames(), SortformerConfig::melFeatures, config.spkcacheLen,
                     config.fifoLen, SortformerConfig::preEncoderDims);
}

MLComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config) {
    return recommendedComputeUnits(config, platform::HostInfo::current().physicalMemoryBytes);
}

// Takes the memory size as an argument, so the choice can be worked out for any device. CPU only
// is chosen when three things hold together: a high-context variant, fp16 precision and less than
// 8 GiB. A configuration without a known variant gets all units.
MLComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config,
                                                         std::uint64_t physicalMemoryBytes) {
    using Variant = SortformerConfig::Variant;
    const auto& variant = config.modelVariant();
    // Binary gigabytes: 8589934592 bytes are exactly 8.0 and stay on all units, 6442450944 are 6.0
    // and fall below the limit. The comparison uses the unrounded value, so a device with 7.96 is
    // below it even though the log shows 8.0.
    const double gibibytes = static_cast<double>(physicalMemoryBytes) / static_cast<double>(1ull << 30);
    if (variant && (*variant == Variant::highContextV2 || *variant == Variant::highContextV2_1) &&
        config.precision == SortformerConfig::ModelPrecision::fp16 && gibibytes < 8.0) {
        char memory[32];
        std::snprintf(memory, sizeof memory, "%.1f", gibibytes);
        logger().warning(std::string("Loading large fp16 ") +
                         (*variant == Variant::highContextV2 ? "highContextV2" : "highContextV2_1") + " head on a " +
                         memory + "GB device with .cpuOnly to avoid the multi-minute ANE compile hang" +
                         ". Use SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
                         "computeUnits explicitly to override.");
        return MLComputeUnits::cpuOnly;
    }
    return MLComputeUnits::all;
}

platform::MLModelConfiguration SortformerModels::defaultConfiguration() {
    // Only the presence of CI in the environment counts; its value is not looked at.
    return MLModelConfigurationUtils::defaultConfiguration(std::getenv("CI") ? MLComputeUnits::cpuAndNeuralEngine
                                                                             : MLComputeUnits::all);
}

SortformerModels SortformerModels::load(const SortformerConfig& config, const fs::path& mainModelPath,
                                        std::optional<MLComputeUnits> computeUnits) {
    logger().info("Loading Sortformer models from local paths (combined pipeline mode)");
    const auto start = Clock::now();
    logger().info("Compiling main model...");
    // A bundle holds its ONNX model: there is no compile step.
    const auto units = computeUnits.value_or(recommendedComputeUnits(config));
    auto model = platform::MLModel::load(mainModelPath, MLModelConfigurationUtils::defaultConfiguration(units));
    logger().info("Loaded main Sortformer model (computeUnits=" + std::to_string(SortformerLoading::computeUnitsCode(units)) + ")");
    // Taken after the load returns, so it covers the whole call; the same figure is logged and
    // kept as compilationDuration.
    const auto seconds = platform::secondsSince(start);
    logger().info("Models loaded in " + SortformerLoading::formattedSeconds(seconds) + "s");
    return SortformerModels(config, std::move(model), seconds);
}

SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
                                                       const std::optional<fs::path>& cacheDirectory,
                                                       std::optional<MLComputeUnits> computeUnits,
                                                       const DownloadProgressHandler& progressHandler) {
    logger().info("Loading Sortformer models from HuggingFace...");
    const auto start = Clock::now();
    const fs::path directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    // Must come before the file name is formed, which dereferences the variant. Only this path
    // needs one: load() is told where its model is.
    if (!config.modelVariant()) throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    const auto bundle = ModelNames::Sortformer::fileName(*config.modelVariant(), config.precision);
    logger().info("Downloading Sortformer models from HuggingFace from bundle: " + bundle + "...");
    const auto units = computeUnits.value_or(recommendedComputeUnits(config));
    auto model = SortformerLoading::loadBundle(bundle, directory, units, progressHandler,
                                               "Failed to load Sortformer models from HuggingFace");
    // Spans everything since the call began, including a download if the hub had to make one, so
    // compilationDuration can be far larger here than for a local load.
    const auto seconds = platform::secondsSince(start);
    logger().info("Sortformer models loaded from HuggingFace in " + SortformerLoading::formattedSeconds(seconds) + "s");
    return SortformerModels(config, std::move(model), seconds);
}

// Reads the chunk and cache lengths the model carries in its metadata. It is all or nothing: one
// key that is absent or not a plain integer gives none, so a caller never sees a partly filled
// result.
std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const {
    const auto& metadata = shared_->mainModel->modelDescription().metadata;
    std::int64_t values[5];
    // The order is tied to the return below, which fills EmbeddedConfig by position. Swapping two
    // keys would still compile and would exchange their values.
    const char* keys[] = {"chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len", "spkcache_len"};
    for (int i = 0; i < 5; ++i) {
        const auto entry = metadata.find(keys[i]);
        if (entry == metadata.end()) return std::nullopt;
        const auto value = parseDecimal(entry->second);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return EmbeddedConfig{values[0], values[1], values[2], values[3], values[4]};
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<const float> chunk,
                                                                 std::int64_t chunkLength,
                                                                 std::span<const float> spkcache,
                                                                 std::int64_t spkcacheLength,
                                                                 std::span<const float> fifo, std::int64_t fifoLength,
                                                                 const SortformerConfig&) {
    auto& s = *shared_;
    // All three lengths are checked before the fill, so one that doesn't fit throws with the input
    // arrays still as the previous run left them.
    const auto chunkFrames = checkedLength(chunkLength, "chunk length");
    const auto fifoFrames = checkedLength(fifoLength, "FIFO length");
    const auto cacheFrames = checkedLength(spkcacheLength, "speaker-cache length");
    // Overwrites the shared arrays that features refers to; the prediction has to follow before
    // anything else fills them.
    s.inputs->fill(s.memoryOptimizer, chunk, chunkFrames, spkcache, cacheFrames, fifo, fifoFrames);
    const auto result = s.mainModel->prediction(s.inputs->features);

    const auto f32 = MLMultiArrayDataType::float32;
    // The "_out" name is tried first and the plain one second; predictions are accepted as float32
    // only.
    auto preds = outputOfType(result, "speaker_preds_out", f32);
    if (!preds) preds = outputOfType(result, "speaker_preds", f32);
    if (!preds) throw SortformerError::inferenceFailed("Missing speaker_preds or speaker_preds_out");
    auto lengths = outputOfType(result, "chunk_pre_encoder_lengths_out", MLMultiArrayDataType::int32);
    // An empty array is treated like a missing one, here and in the check below, because the
    // return reads element 0.
    if (!lengths || lengths->count() < 1) lengths = outputOfType(result, "chunk_pre_encoder_lengths", MLMultiArrayDataType::int32);
    if (!lengths || lengths->count() < 1)
        throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    // Float16 embeddings are always accepted under the "_out" name.
    auto embeddings = outputOfType(result, "chunk_pre_encoder_embs_out", f32);
    if (!embeddings) embeddings = outputOfType(result, "chunk_pre_encoder_embs", f32);
    if (!embeddings) embeddings = outputOfType(result, "chunk_pre_encoder_embs_out", MLMultiArrayDataType::float16);
    if (!embeddings) throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_embs_out");
    // Copies the values out as floats and adds the model's own count of valid frames. The
    // embeddings are not cut to that count here; that is left to the caller.
    return {denseFloatValues(*preds), denseFloatValues(*embeddings), lengths->value<std::int64_t>(0)};
}

const std::shared_ptr<platform::MLModel>& SortformerModels::mainModel() const { return shared_->mainModel; }
double SortformerModels::compilationDuration() const { return shared_->compilationDuration; }

} // namespace halvenmoor
