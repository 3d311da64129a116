/*
 * Loads, fetches and checks Parakeet model sets described by a ParakeetLanguageFamily value, so
 * one code path serves families with or without a joint network and with one or two encoders.
 * Loading and downloading both build a list of file names from the family, pass it to the hub in
 * one call and deal with the vocabulary separately; no loaded model is kept between calls. The hub
 * receives the parent of the folder while the vocabulary and the existence checks use the folder
 * itself, so the folder passed in must be the one the hub uses for the family's repository.
 */
#include "Halvenmoor/ASR/Parakeet/Languages/ParakeetLanguageModels.hpp"

#include <system_error>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLComputeUnits;

namespace {

const DownloadConfig& downloadSettings() {
    static const DownloadConfig settings(1800, 1'048'576, 120, 4);
    return settings;
}

// An error during the lookup counts as a missing file and does not throw.
bool existsIn(const fs::path& folder, const std::string& name) {
    std::error_code error;
    return fs::exists(folder / name, error);
}

// One call covers all the names, so every model in it gets the same compute units. The result is
// keyed by file name, and callers that need a model must check that its entry is there.
ModelHub::LoadedModels loadThroughHub(const ParakeetLanguageFamily& family, const std::vector<std::string>& names,
                                      const fs::path& folder, MLComputeUnits units,
                                      const DownloadProgressHandler& progressHandler,
                                      const platform::CancellationToken& token) {
    return ModelHub::loadModels(family.repo, names, folder.parent_path(), units, std::nullopt, downloadSettings(),
                                progressHandler, token);
}

} // namespace

// The second value is a label, which load uses for its log line. A family without variants ignores
// the flag and gives encoderFile with "default"; with variants, false picks the fp32 file, or
// encoderFile when the family names none.
std::pair<std::string, std::string> ParakeetLanguageFamily::selectEncoderFile(bool useInt8Encoder) const {
    if (!hasEncoderVariants) return {encoderFile, "default"};
    if (useInt8Encoder) return {encoderFile, "int8"};
    return {fp32EncoderFile.value_or(encoderFile), "fp32"};
}

platform::MLModelConfiguration ParakeetLanguageFamily::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine);
}

namespace parakeet_languages {

ParakeetLanguageModelSet load(const ParakeetLanguageFamily& family, const fs::path& folder, bool useInt8Encoder,
                              const std::optional<platform::MLModelConfiguration>& configuration,
                              const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    const AppLogger logger(family.logCategory);
    logger.info("Loading " + family.displayName + " models from: " + folder.string());
    ParakeetLanguageModelSet set;
    set.configuration = configuration.value_or(ParakeetLanguageFamily::defaultConfiguration());
    const auto [encoderFile, encoderLabel] = family.selectEncoderFile(useInt8Encoder);
    std::vector<std::string> names{family.preprocessorFile, encoderFile, family.decoderFile};
    if (family.jointFile) names.push_back(*family.jointFile);

    const auto models =
        loadThroughHub(family, names, folder, set.configuration.computeUnits, progressHandler, token);
    const auto take = [&](const std::string& name) {
        const auto found = models.find(name);
        return found == models.end() ? nullptr : found->second;
    };
    set.preprocessor = take(family.preprocessorFile);
    set.encoder = take(encoderFile);
    set.decoder = take(family.decoderFile);
    // The hub's result may lack a name, so the three models that every family needs are tested
    // together. The joint is tested apart, because it stays null for a family without a jointFile
    // and that is no error.
    if (!set.preprocessor || !set.encoder || !set.decoder)
        throw AsrModelsError::loadingFailed("Failed to load " + family.displayName +
                                            " models (preprocessor, encoder, or decoder missing)");
    if (family.jointFile) {
        set.joint = take(*family.jointFile);
        if (!set.joint) throw AsrModelsError::loadingFailed("Failed to load " + family.displayName + " joint model");
    }
    logger.info("Loaded preprocessor, encoder (" + encoderLabel + "), decoder" + (set.joint ? ", and joint" : ""));

    set.vocabulary = loadVocabulary(family, folder / family.vocabularyFile);
    logger.info("Successfully loaded " + family.displayName + " models with " + std::to_string(set.vocabulary.size()) +
                " tokens");
    // Taken from the family and not derived from the number of tokens loaded.
    set.blankId = family.blankId;
    return set;
}

CtcVocabulary loadVocabulary(const ParakeetLanguageFamily& family, const fs::path& file) {
    std::error_code error;
    // The error names "vocab.json" whatever the family calls its file.
    if (!fs::exists(file, error)) throw AsrModelsError::modelNotFound("vocab.json", file);
    auto vocabulary = parseVocabularyJson(platform::readFileContents(file));
    if (!vocabulary)
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    AppLogger(family.logCategory)
        .info("Loaded " + family.displayName + " vocabulary with " + std::to_string(vocabulary->size()) +
              " tokens from " + file.string());
    // The explicit move avoids a copy: the expression refers to the value inside the optional,
    // which a plain return would not move by itself.
    return std::move(*vocabulary);
}

fs::path download(const ParakeetLanguageFamily& family, const std::optional<fs::path>& folder, bool useInt8Encoder,
                  bool downloadBothEncoders, bool force, const DownloadProgressHandler& progressHandler,
                  const platform::CancellationToken& token) {
    const AppLogger logger(family.logCategory);
    const fs::path target = folder.value_or(defaultCacheDirectory(family));
    logger.info("Preparing " + family.displayName + " models at: " + target.string());
    if (force) {
        // The target itself is cleared here, not a folder beside it. Testing the link status also
        // finds a dangling link, and remove_all deletes a link without touching what it points to.
        if (fs::exists(fs::symlink_status(target))) fs::remove_all(target);
    } else if (modelsExist(family, target)) {
        logger.info(family.displayName + " models already present at: " + target.string());
        return target;
    }

    const auto encoderFile = family.selectEncoderFile(useInt8Encoder).first;
    std::vector<std::string> names{family.preprocessorFile, family.decoderFile, encoderFile};
    // Adds the encoder that was not selected, so neither is listed twice: with useInt8Encoder true
    // the list already holds encoderFile and gains the fp32 file, with false it is the other way
    // round.
    if (family.hasEncoderVariants && downloadBothEncoders && family.fp32EncoderFile)
        names.push_back(useInt8Encoder ? *family.fp32EncoderFile : family.encoderFile);
    if (family.jointFile) names.push_back(*family.jointFile);
    // The models are dropped: the call proves that every file is there and loads.
    loadThroughHub(family, names, target, MLComputeUnits::cpuAndNeuralEngine, progressHandler, token);
    // The vocabulary is no model file, so the loader above never brings it; without it the
    // folder would never load.
    if (!existsIn(target, family.vocabularyFile))
        ModelHub::download(family.repo, target.parent_path(), std::nullopt, {family.vocabularyFile},
                           downloadSettings(), progressHandler, token);
    logger.info("Successfully downloaded " + family.displayName + " models");
    return target;
}

// For a family with variants and an fp32 file, either encoder is enough: preprocessor, decoder,
// vocabulary and only the fp32 encoder on disk give true if the family has no joint. Otherwise
// encoderFile itself is required. Presence alone is tested, not whether the files load.
bool modelsExist(const ParakeetLanguageFamily& family, const fs::path& folder) {
    std::vector<std::string> names{family.preprocessorFile, family.decoderFile};
    if (family.jointFile) names.push_back(*family.jointFile);
    if (family.hasEncoderVariants && family.fp32EncoderFile) {
        if (!existsIn(folder, family.encoderFile) && !existsIn(folder, *family.fp32EncoderFile)) return false;
    } else {
        names.push_back(family.encoderFile);
    }
    for (const auto& name : names)
        if (!existsIn(folder, name)) return false;
    return existsIn(folder, family.vocabularyFile);
}

fs::path defaultCacheDirectory(const ParakeetLanguageFamily& family) {
    return MLModelConfigurationUtils::defaultModelsDirectory(family.repo);
}

} // namespace parakeet_languages
} // namespace halvenmoor
