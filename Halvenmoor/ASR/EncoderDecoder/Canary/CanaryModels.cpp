/*
 * Locates, fetches and loads the Canary models and their vocabulary. The precision runs through
 * every step: it picks the encoder and decoder names, their compute units, the list of required
 * names and the variant text given to the hub. download only fetches, load only reads a folder
 * that must already hold the set, and downloadAndLoad joins the two through the hub's recovery
 * helper.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Canary/CanaryModels.hpp"

#include <system_error>

#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor {

namespace {

// Built on the first call; C++ makes that initialization happen once even when threads race for
// it.
const AppLogger& canaryModelsLogger() {
    static const AppLogger shared("CanaryModels");
    return shared;
}

} // namespace

std::string_view canaryEncoderName(CanaryPrecision precision) {
    switch (precision) {
    case CanaryPrecision::int4: return ModelNames::Canary::encoderInt4;
    case CanaryPrecision::fp16: return ModelNames::Canary::encoder;
    case CanaryPrecision::int8: return ModelNames::Canary::encoderInt8;
    }
    // Reached only by a value outside the enumerators. The decoder falls back to int4 as well, so
    // the two names still form a pair.
    return ModelNames::Canary::encoderInt4;
}

std::string_view canaryDecoderName(CanaryPrecision precision) {
    switch (precision) {
    case CanaryPrecision::int4: return ModelNames::Canary::decoderInt4;
    case CanaryPrecision::fp16: return ModelNames::Canary::decoder;
    case CanaryPrecision::int8: return ModelNames::Canary::decoderInt8;
    }
    return ModelNames::Canary::decoderInt4;
}

platform::MLComputeUnits canaryEncoderDecoderComputeUnits(CanaryPrecision precision) {
    return precision == CanaryPrecision::int8 ? platform::MLComputeUnits::cpuOnly
                                              : platform::MLComputeUnits::cpuAndNeuralEngine;
}

std::filesystem::path CanaryModels::modelsRootDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

// Since the precisions share this folder, a forced download of one also removes the files of the
// others.
std::filesystem::path CanaryModels::modelFolder() {
    return modelsRootDirectory() / std::string(folderName(Repo::canary1bV2));
}

std::filesystem::path CanaryModels::download(CanaryPrecision precision, bool force,
                                             const DownloadProgressHandler& progressHandler,
                                             const platform::CancellationToken& token) {
    // The presence test and the fetch go in as callables, so the helper decides whether each one
    // runs. They capture by reference and must not be kept after this call.
    return fetchModelFolder(
        modelFolder(), force, [&] { return modelsExist(modelFolder(), precision); }, canaryModelsLogger(), "Canary",
        " (" + std::string(rawValue(precision)) + ")", [&] {
            // The hub receives the models root, not the set folder. Its files have to end up under
            // modelFolder(), or the presence test above would keep failing.
            ModelHub::download(Repo::canary1bV2, modelsRootDirectory(), std::string(rawValue(precision)), {},
                               DownloadConfig::defaultConfig(), progressHandler, token);
        });
}

// The set is filled in a local value, so an exception at any step releases the models loaded so
// far and the caller never sees a partial set.
CanaryModels CanaryModels::load(const std::filesystem::path& folder, CanaryPrecision precision) {
    const auto encoderDecoder = canaryEncoderDecoderComputeUnits(precision);
    CanaryModels models;
    models.preprocessor = requireModelBundle(folder, ModelNames::Canary::preprocessor, platform::MLComputeUnits::cpuOnly, "Canary");
    models.encoder = requireModelBundle(folder, canaryEncoderName(precision), encoderDecoder, "Canary");
    models.decoder = requireModelBundle(folder, canaryDecoderName(precision), encoderDecoder, "Canary");
    models.projection =
        requireModelBundle(folder, ModelNames::Canary::projection, platform::MLComputeUnits::cpuAndNeuralEngine, "Canary");
    models.tokenizer = std::make_shared<const Tokenizer>(folder / std::string(ModelNames::Canary::vocabularyFile));
    canaryModelsLogger().info("Loaded Canary (encoder/decoder: " + std::string(rawValue(precision)) + ")");
    return models;
}

CanaryModels CanaryModels::downloadAndLoad(CanaryPrecision precision, const DownloadProgressHandler& progressHandler,
                                           const platform::CancellationToken& token) {
    const auto folder = modelFolder();
    // The callable reads from the folder computed above, which has to be the place the helper
    // fetches into. It may run a second time after a new fetch.
    return ModelHub::loadWithRecovery(
        Repo::canary1bV2, modelsRootDirectory(), ModelNames::Canary::requiredModels(precision),
        std::string(rawValue(precision)), DownloadConfig::defaultConfig(), progressHandler,
        [&] { return load(folder, precision); }, token);
}

bool CanaryModels::modelsExist(const std::filesystem::path& folder, CanaryPrecision precision) {
    for (const auto& name : ModelNames::Canary::requiredModels(precision)) {
        // With the error_code overload a file system error counts as a missing file instead of
        // throwing.
        std::error_code error;
        if (!std::filesystem::exists(folder / name, error)) return false;
    }
    return true;
}

} // namespace halvenmoor
