/*
 * Finds, downloads and loads the model set that recognition runs on, for one chosen encoder
 * precision. That precision settles the encoder's file name, its compute units and the short name
 * handed to the model hub, so these mappings have to agree. downloadAndLoad gives the hub the
 * required file names and a closure over load, which builds the preprocessor, the encoder and the
 * vocabulary from one folder. download only puts files on disk, and does not go to the hub when
 * modelsExist finds the set complete and no force is asked for.
 */
#include "Halvenmoor/ASR/SenseVoice/SenseVoiceModels.hpp"

#include <system_error>

#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLComputeUnits;

namespace {

const AppLogger& senseVoiceLogger() {
    static const AppLogger shared("SenseVoiceModels");
    return shared;
}

const DownloadConfig& downloadSettings() {
    static const DownloadConfig settings(1800, 1'048'576, 120, 4);
    return settings;
}

// Read in both directions: rawValue looks up the name and caseForRawValue the value, so a new
// precision needs one row here. The array length is written out and has to grow with it;
// encoderBaseName has its own switch to extend.
constexpr std::array<std::pair<SenseVoiceEncoderPrecision, std::string_view>, 3> precisionNames = {{
    {SenseVoiceEncoderPrecision::fp16, "fp16"},
    {SenseVoiceEncoderPrecision::int8, "int8"},
    {SenseVoiceEncoderPrecision::fp32, "fp32"},
}};

platform::MLModelConfiguration configurationWith(MLComputeUnits units) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = units;
    return configuration;
}

} // namespace

// Relies on the buckets being in ascending order, so the first one that fits is also the smallest:
// 300 frames pass over 128 and 256 and give 512. Zero frames give 128. For 2000 frames no bucket
// fits and the result is 1800, less than was asked for, so the caller has to deal with the surplus
// frames.
int SenseVoiceConfig::pickBucket(int frames) {
    for (const int bucket : buckets)
        if (bucket >= frames) return bucket;
    return maxFrames;
}

std::string_view rawValue(SenseVoiceEncoderPrecision precision) {
    for (const auto& [value, name] : precisionNames)
        if (value == precision) return name;
    return {};
}

// The match is exact and case-sensitive, so "int8" is found and "INT8" gives nullopt. The unnamed
// first parameter carries no data; its type selects the overload for this enum.
std::optional<SenseVoiceEncoderPrecision> caseForRawValue(std::type_identity<SenseVoiceEncoderPrecision>, std::string_view text) {
    for (const auto& [value, name] : precisionNames)
        if (name == text) return value;
    return std::nullopt;
}

std::string_view encoderBaseName(SenseVoiceEncoderPrecision precision) {
    switch (precision) {
    case SenseVoiceEncoderPrecision::fp16: return "SenseVoiceSmall";
    case SenseVoiceEncoderPrecision::int8: return "SenseVoiceSmall_int8";
    case SenseVoiceEncoderPrecision::fp32: return "SenseVoiceSmall_fp32";
    }
    return "SenseVoiceSmall";
}

MLComputeUnits encoderComputeUnits(SenseVoiceEncoderPrecision precision) {
    return precision == SenseVoiceEncoderPrecision::fp32 ? MLComputeUnits::all : MLComputeUnits::cpuAndNeuralEngine;
}

std::set<std::string> SenseVoiceModels::requiredFileNames(SenseVoiceEncoderPrecision precision) {
    return {std::string(preprocessorName) + ".mlmodelc", std::string(encoderBaseName(precision)) + ".mlmodelc",
            std::string(vocabularyFile)};
}

fs::path SenseVoiceModels::modelsRootDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

fs::path SenseVoiceModels::modelFolder() { return modelsRootDirectory() / folderName(Repo::senseVoiceSmall); }

SenseVoiceModels SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                                   const DownloadProgressHandler& progressHandler,
                                                   const platform::CancellationToken& token) {
    const fs::path folder = modelFolder();
    // The closure holds folder and precision by reference, so it may run only while this call is
    // in progress.
    return ModelHub::loadWithRecovery(
        Repo::senseVoiceSmall, modelsRootDirectory(), requiredFileNames(precision), std::string(rawValue(precision)),
        downloadSettings(), progressHandler, [&] { return load(folder, precision); }, token);
}

SenseVoiceModels SenseVoiceModels::load(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    SenseVoiceModels models;
    models.preprocessor = loadModel(preprocessorName, folder, configurationWith(MLComputeUnits::cpuOnly));
    models.encoder =
        loadModel(encoderBaseName(precision), folder, configurationWith(encoderComputeUnits(precision)));
    models.vocabulary = loadVocabulary(folder);
    senseVoiceLogger().info("Loaded SenseVoice (encoder: " + std::string(rawValue(precision)) +
                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

std::shared_ptr<platform::MLModel> SenseVoiceModels::loadModel(std::string_view name, const fs::path& folder,
                                                               const platform::MLModelConfiguration& configuration) {
    auto model = loadModelBundle(folder, name, configuration);
    if (!model) throw ASRError::processingFailed("SenseVoice model not found: " + std::string(name));
    return model;
}

CtcVocabulary SenseVoiceModels::loadVocabulary(const fs::path& folder) {
    const std::string data = platform::readFileContents(folder / vocabularyFile);
    auto vocabulary = parseVocabularyJson(data);
    if (!vocabulary) throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
    // Dereferencing the optional gives an lvalue, which would be copied on return; the move hands
    // the table over instead.
    return std::move(*vocabulary);
}

fs::path SenseVoiceModels::download(SenseVoiceEncoderPrecision precision, bool force,
                                    const DownloadProgressHandler& progressHandler,
                                    const platform::CancellationToken& token) {
    const fs::path folder = modelFolder();
    // Forcing also skips the presence check. The folder does not depend on the precision, so the
    // removal takes the encoders of other precisions with it.
    if (force) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        senseVoiceLogger().info("SenseVoice models already present at: " + folder.string());
        return folder;
    }
    senseVoiceLogger().info("Downloading SenseVoice models from HuggingFace...");
    // The vocabulary is not among the repository's model files, so it is asked for by name: a
    // folder without it would never load.
    ModelHub::download(Repo::senseVoiceSmall, modelsRootDirectory(), std::string(rawValue(precision)),
                       {std::string(vocabularyFile)}, downloadSettings(), progressHandler, token);
    senseVoiceLogger().info("Successfully downloaded SenseVoice models");
    return folder;
}

// The vocabulary counts as part of the set, so a folder with both models but no vocab.json is
// incomplete and download goes to the hub.
bool SenseVoiceModels::modelsExist(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    for (const auto& name : requiredFileNames(precision))
        if (ModelHub::needsDownload(name, folder)) return false;
    return true;
}

} // namespace halvenmoor
