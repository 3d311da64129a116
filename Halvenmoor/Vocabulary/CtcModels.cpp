/*
 * Puts the two model bundles and the token vocabulary of a CTC variant on disk and turns them into
 * one CtcModels value. The hub route runs download and then load; both give the hub the parent of
 * the folder, so the folder must carry the repository's own name for hub and caller to mean the
 * same place. loadDirect takes the bundles from the folder as it stands, without the hub. Both
 * routes read the vocabulary last and refuse one without tokens.
 */
#include "Halvenmoor/Vocabulary/CtcModels.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/NumberParsing.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;

const AppLogger& ctcModelsLogger() {
    static const AppLogger logger("CtcModels");
    return logger;
}

// The bundle names are both what the hub is asked for and the keys looked up in its result, so the
// two uses must share one string. loadDirect starts from separate names without the extension,
// because its helper appends ".mlmodelc" itself.
const std::string melBundle(ModelNames::CTC::melSpectrogramPath);
const std::string encoderBundle(ModelNames::CTC::audioEncoderPath);
const std::string ctcVocabularyFile(ModelNames::CTC::vocabularyPath);
constexpr std::string_view ctcTokenizerFile = "tokenizer.json";

/// The hub works in the parent of the given folder.
fs::path ctcBaseFolder(const fs::path& folder) { return folder.parent_path(); }

/// A spotter whose vocabulary is empty would have blank id 0 and spot nothing.
void requireCtcTokens(const CtcVocabulary& vocabulary, const fs::path& folder) {
    // loadVocabulary answers a file of the wrong shape with an empty map instead of throwing; here
    // that turns into an error.
    if (vocabulary.empty())
        throw AsrModelsError::loadingFailed("CTC vocabulary at " + (folder / ctcVocabularyFile).string() +
                                            " holds no token");
}

// Tries the bundle as it is and, if that throws, compiles it and loads the compiled result. A
// failure of the compilation or of the second load goes to the caller.
std::shared_ptr<platform::MLModel> loadCtcBundleDirect(const fs::path& folder, const std::string& name,
                                                       const platform::MLModelConfiguration& configuration) {
    const auto bundle = folder / (name + ".mlmodelc");
    std::error_code error;
    // With the error code a failed check does not throw but counts as absent, so the caller sees
    // modelNotFound in both cases.
    if (!fs::exists(bundle, error)) throw AsrModelsError::modelNotFound(name, bundle);
    std::shared_ptr<platform::MLModel> model;
    try {
        model = platform::MLModel::load(bundle, configuration);
    } catch (const std::exception&) {
        ctcModelsLogger().info("Direct load failed, attempting compilation...");
        const auto compiled = platform::MLModel::compileModel(bundle);
        return platform::MLModel::load(compiled, configuration);
    }
    ctcModelsLogger().info("Loaded " + name + " directly from: " + bundle.string());
    return model;
}

/// The hub loader fetches the bundles the repository is known for; the vocabulary and the
/// tokenizer beside them are asked for by name when missing (a recovery that deleted the
/// repository's folder removed them too).
void fetchCtcSideFiles(CtcModelVariant variant, const fs::path& base, const platform::CancellationToken& token) {
    // Built from the repository's name and not from the caller's folder, because this is where the
    // hub puts the files.
    const auto repositoryFolder = base / std::string(folderName(repo(variant)));
    std::set<std::string> missing;
    for (const auto& name : {ctcVocabularyFile, std::string(ctcTokenizerFile)})
        if (!fs::exists(repositoryFolder / name)) missing.insert(name);
    // Only the missing names are requested; with both files in place the hub is not called.
    if (!missing.empty())
        ModelHub::download(repo(variant), base, std::nullopt, missing, DownloadConfig::defaultConfig(), nullptr, token);
}

} // namespace

// Anything but ctc110m takes the second branch, as in repo and displayName. A new variant needs
// its own branch in all three and an entry in allCtcModelVariants.
std::string_view rawValue(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? "ctc110m" : "ctc06b";
}

// Compares with the output of rawValue, so the two directions cannot drift apart. The match is
// exact: "ctc06b" is found, "CTC06B" gives nullopt. The unnamed first parameter only selects the
// overload for this enum.
std::optional<CtcModelVariant> caseForRawValue(std::type_identity<CtcModelVariant>, std::string_view text) {
    for (const auto variant : allCtcModelVariants)
        if (rawValue(variant) == text) return variant;
    return std::nullopt;
}

Repo repo(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? Repo::parakeetCtc110m : Repo::parakeetCtc06b;
}

std::string_view displayName(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? "Parakeet CTC 110M (hybrid)" : "Parakeet CTC 0.6B (pure)";
}

fs::path CtcModels::defaultCacheDirectory(CtcModelVariant variant) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(variant));
}

// load passes only the compute units of this configuration to the hub, while loadDirect uses the
// whole of it. download names the same units literally, so a change here belongs there too.
platform::MLModelConfiguration CtcModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::cpuAndNeuralEngine);
}

// symlink_status looks at the entry itself without following a link, and an error counts as
// absent, so the check does not throw.
bool CtcModels::modelsExist(const fs::path& folder) {
    std::error_code error;
    for (const auto& name : ModelNames::CTC::requiredModels())
        if (!fs::exists(fs::symlink_status(folder / name, error))) return false;
    return fs::exists(fs::symlink_status(folder / ctcVocabularyFile, error));
}

fs::path CtcModels::download(const std::optional<fs::path>& given, CtcModelVariant variant, bool force,
                             const platform::CancellationToken& token) {
    const fs::path folder = given ? *given : defaultCacheDirectory(variant);
    const auto& logger = ctcModelsLogger();
    logger.info("Preparing CTC models (" + std::string(displayName(variant)) + ") at: " + folder.string());
    const fs::path base = ctcBaseFolder(folder);
    if (force) {
        // The overloads without an error code throw, so a folder that cannot be removed stops the
        // call before anything is fetched.
        if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
    } else if (modelsExist(folder)) {
        logger.info("CTC models already present at: " + folder.string());
        return folder;
    }
    // The returned models are dropped: these calls serve to bring the bundles onto the disk, and
    // load opens them again.
    for (const auto& name : {melBundle, encoderBundle})
        ModelHub::loadModels(repo(variant), {name}, base, platform::MLComputeUnits::cpuAndNeuralEngine, std::nullopt,
                             DownloadConfig::defaultConfig(), nullptr, token);
    // Has to come after the bundles, since a recovery during their loading can delete the
    // repository's folder together with these files.
    fetchCtcSideFiles(variant, base, token);
    logger.info("Successfully downloaded CTC models (" + std::string(displayName(variant)) + ")");
    return folder;
}

CtcModels CtcModels::load(const fs::path& folder, CtcModelVariant variant, const platform::CancellationToken& token) {
    const auto& logger = ctcModelsLogger();
    logger.info("Loading CTC models (" + std::string(displayName(variant)) + ") from: " + folder.string());
    const auto configuration = defaultConfiguration();
    auto loaded = ModelHub::loadModels(repo(variant), {melBundle, encoderBundle}, ctcBaseFolder(folder),
                                       configuration.computeUnits, std::nullopt, DownloadConfig::defaultConfig(),
                                       nullptr, token);
    const auto mel = loaded.find(melBundle);
    const auto encoder = loaded.find(encoderBundle);
    // A key with a null model is treated like a missing key, so the pointers handed out below are
    // not null.
    if (mel == loaded.end() || encoder == loaded.end() || !mel->second || !encoder->second)
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    // A recovery that fetched the repository again left the vocabulary behind.
    std::error_code error;
    // fetchCtcSideFiles writes into the folder named after the repository, so fetching helps only
    // if that is the folder read next. Offline, or with another name, nothing is fetched and
    // loadVocabulary throws modelNotFound.
    if (!fs::exists(folder / ctcVocabularyFile, error) && !ModelHub::offlineMode() &&
        folder.filename() == std::string(folderName(repo(variant))))
        fetchCtcSideFiles(variant, ctcBaseFolder(folder), token);
    auto vocabulary = loadVocabulary(folder);
    requireCtcTokens(vocabulary, folder);
    logger.info("Successfully loaded CTC models (" + std::string(displayName(variant)) + ") and vocabulary");
    return {mel->second, encoder->second, configuration, std::move(vocabulary), variant};
}

CtcModels CtcModels::downloadAndLoad(const std::optional<fs::path>& folder, CtcModelVariant variant,
                                     const platform::CancellationToken& token) {
    return load(download(folder, variant, false, token), variant, token);
}

// The variant selects no file here; it is only recorded in the result, so the caller must pass the
// one that matches the folder.
CtcModels CtcModels::loadDirect(const fs::path& folder, CtcModelVariant variant) {
    const auto& logger = ctcModelsLogger();
    logger.info("Loading CTC models directly from: " + folder.string());
    const auto configuration = defaultConfiguration();
    auto mel = loadCtcBundleDirect(folder, std::string(ModelNames::CTC::melSpectrogram), configuration);
    auto encoder = loadCtcBundleDirect(folder, std::string(ModelNames::CTC::audioEncoder), configuration);
    logger.info("CTC models loaded with computeUnits: " + platform::rawValue(configuration.computeUnits));
    auto vocabulary = loadVocabulary(folder);
    requireCtcTokens(vocabulary, folder);
    logger.info("Successfully loaded CTC models directly (" + std::to_string(vocabulary.size()) + " vocab tokens)");
    return {std::move(mel), std::move(encoder), configuration, std::move(vocabulary), variant};
}

CtcVocabulary CtcModels::loadVocabulary(const fs::path& folder) {
    const auto file = folder / ctcVocabularyFile;
    std::error_code error;
    if (!fs::exists(file, error)) throw AsrModelsError::modelNotFound(ctcVocabularyFile, file);
    const auto document = platform::decodeJson(platform::readFileContents(file));
    CtcVocabulary vocabulary;
    // The object test comes first because items() also walks arrays, with the indices as keys:
    // ["a", "b"] would otherwise pass as ids 0 and 1. A single value that is not a string empties
    // the whole vocabulary.
    bool allStrings = document.is_object();
    if (allStrings)
        for (const auto& [key, value] : document.items()) allStrings = allStrings && value.is_string();
    // An entry "17": "ab" becomes vocabulary[17] = "ab"; an entry "x": "ab" is passed over.
    if (allStrings)
        for (const auto& [key, value] : document.items())
            if (const auto id = parseStrictInt(key)) vocabulary[*id] = value.get<std::string>();
    ctcModelsLogger().info("Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " +
                           file.string());
    return vocabulary;
}

} // namespace halvenmoor
