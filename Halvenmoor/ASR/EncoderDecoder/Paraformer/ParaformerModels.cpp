/*
 * Finds, fetches and loads the on-disk model set for one chosen precision. The precision picks the
 * encoder and decoder names, and these go into the list of required files, the presence check and
 * the load, so all three must agree on them. downloadAndLoad hands that list and load, wrapped as
 * a callback, to the recovery helper, while download only fills the folder. Apart from the logger
 * no state is kept here: each load builds a fresh set and returns it by value.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerModels.hpp"

#include <array>
#include <system_error>

#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace halvenmoor {

namespace {

// The logger is built on the first call, and only once even when several threads make that call
// together.
const AppLogger& paraformerModelsLogger() {
    static const AppLogger shared("ParaformerModels");
    return shared;
}

// Serves both the text lookup and allCases, so a new precision has to be added here as well as to
// the enum.
constexpr std::array<ParaformerPrecision, 2> paraformerPrecisions = {ParaformerPrecision::fp16, ParaformerPrecision::int8};

// Any value other than int8 gets the fp16 name here, in the decoder's counterpart and in rawValue,
// so a third precision would need a branch in all three.
std::string_view paraformerEncoderName(ParaformerPrecision precision) {
    return precision == ParaformerPrecision::int8 ? ModelNames::ParaformerZh::encoderInt8 : ModelNames::ParaformerZh::encoder;
}

std::string_view paraformerDecoderName(ParaformerPrecision precision) {
    return precision == ParaformerPrecision::int8 ? ModelNames::ParaformerZh::decoderInt8 : ModelNames::ParaformerZh::decoder;
}

} // namespace

std::string_view rawValue(ParaformerPrecision precision) {
    return precision == ParaformerPrecision::int8 ? "int8" : "fp16";
}

std::optional<ParaformerPrecision> caseForRawValue(std::type_identity<ParaformerPrecision>, std::string_view text) {
    return caseWithRawValue(paraformerPrecisions, text);
}

template <> std::span<const ParaformerPrecision> allCases<ParaformerPrecision>() { return paraformerPrecisions; }

std::filesystem::path ParaformerModels::defaultRootDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory();
}

std::filesystem::path ParaformerModels::modelFolder() {
    return defaultRootDirectory() / std::string(folderName(Repo::paraformerLargeZh));
}

// The encoder and decoder constants carry no extension because load passes them on bare, so
// ".mlmodelc" is appended here; the other three names are already file names.
std::set<std::string> ParaformerModels::requiredModelNames(ParaformerPrecision precision) {
    return {std::string(ModelNames::ParaformerZh::preprocessorFile), std::string(paraformerEncoderName(precision)) + ".mlmodelc",
            std::string(ModelNames::ParaformerZh::cifAlphasFile), std::string(paraformerDecoderName(precision)) + ".mlmodelc",
            std::string(ModelNames::ParaformerZh::vocabularyFile)};
}

ParaformerModels ParaformerModels::downloadAndLoad(ParaformerPrecision precision,
                                                   const DownloadProgressHandler& progressHandler,
                                                   const platform::CancellationToken& token) {
    const auto folder = modelFolder();
    // The callback reads the same folder each time it runs, so a second run sees whatever has been
    // fetched there since. It captures by reference and relies on this call's locals.
    return ModelHub::loadWithRecovery(
        Repo::paraformerLargeZh, defaultRootDirectory(), requiredModelNames(precision), std::nullopt,
        DownloadConfig::defaultConfig(), progressHandler, [&] { return load(folder, precision); }, token);
}

std::filesystem::path ParaformerModels::download(ParaformerPrecision precision, bool force,
                                                 const DownloadProgressHandler& progressHandler,
                                                 const platform::CancellationToken& token) {
    // The presence check asks for the requested precision alone: a folder holding only the int8
    // encoder and decoder is incomplete for fp16.
    return fetchModelFolder(
        modelFolder(), force, [&] { return modelsExist(modelFolder(), precision); }, paraformerModelsLogger(), "Paraformer",
        "", [&] {
            // The vocabulary is not among the repository's model files: asked for by name, or a
            // folder fetched here would never load.
            ModelHub::download(Repo::paraformerLargeZh, defaultRootDirectory(), std::nullopt,
                               {std::string(ModelNames::ParaformerZh::vocabularyFile)}, DownloadConfig::defaultConfig(),
                               progressHandler, token);
        });
}

// The set is filled step by step and returned only when complete; an exception from any step
// discards what was loaded before it.
ParaformerModels ParaformerModels::load(const std::filesystem::path& folder, ParaformerPrecision precision) {
    using platform::MLComputeUnits;
    ParaformerModels models;
    models.preprocessor = requireModelBundle(folder, ModelNames::ParaformerZh::preprocessor, MLComputeUnits::cpuOnly, "Paraformer");
    models.encoder = requireModelBundle(folder, paraformerEncoderName(precision), MLComputeUnits::cpuAndNeuralEngine, "Paraformer");
    models.cifAlphas = requireModelBundle(folder, ModelNames::ParaformerZh::cifAlphas, MLComputeUnits::cpuAndNeuralEngine, "Paraformer");
    models.decoder = requireModelBundle(folder, paraformerDecoderName(precision), MLComputeUnits::cpuAndNeuralEngine, "Paraformer");
    models.vocabulary = loadVocabulary(folder);
    paraformerModelsLogger().info("Loaded Paraformer (encoder/decoder: " + std::string(rawValue(precision)) +
                                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

// One missing name is enough to answer false, and the vocabulary counts just like the models.
bool ParaformerModels::modelsExist(const std::filesystem::path& folder, ParaformerPrecision precision) {
    for (const auto& name : requiredModelNames(precision))
        if (ModelHub::needsDownload(name, folder)) return false;
    return true;
}

CtcVocabulary ParaformerModels::loadVocabulary(const std::filesystem::path& folder) {
    auto vocabulary =
        parseVocabularyJson(platform::readFileContents(folder / std::string(ModelNames::ParaformerZh::vocabularyFile)));
    // Only content that was read but not understood gets here, since a read error has already left
    // as its own exception.
    if (!vocabulary) throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
    // Moves the table out of the optional, which spares a copy of the whole vocabulary.
    return std::move(*vocabulary);
}

} // namespace halvenmoor
