/*
 * Maps each model version to its repository, file names and decoding constants, and uses that
 * mapping to find, check and load a set of models from disk. modelFileNames is the hub:
 * requiredFiles, the existence checks, loadLocal and isModelValid all take their names from it, so
 * a new version has to be handled there first. loadLocal reads from exactly the folder it is
 * given, while the existence checks first swap the folder's last component for the version's
 * repository name. Failures while loading surface as AsrModelsError, whereas the checks answer
 * with a bool. The logger is the only object this code keeps between calls.
 */
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"

#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"
#include "Halvenmoor/Shared/NumberParsing.hpp"

#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using platform::MLComputeUnits;

/// The folder with a trailing separator removed, so that its parent is the folder above it.
fs::path withoutTrailingSeparator(const fs::path& folder) {
    // A path such as "/models/x/" has an empty filename, and its parent_path() is "/models/x", not
    // "/models". Without this step repositoryFolder would build its result inside the given folder
    // instead of beside it. An empty path has no parent and is returned as it is.
    return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

} // namespace

std::string_view caseName(AsrModelVersion version) {
    switch (version) {
    case AsrModelVersion::v2: return "v2";
    case AsrModelVersion::v3: return "v3";
    case AsrModelVersion::brisel: return "brisel";
    case AsrModelVersion::zelmar: return "zelmar";
    case AsrModelVersion::tarvish2: return "tarvish2";
    case AsrModelVersion::tdtCtc110m: return "tdtCtc110m";
    case AsrModelVersion::tdtJa: return "tdtJa";
    }
    // Reached only when the value is none of the listed enumerators, for example after a cast from
    // an integer. With no default label, compilers can warn when a new enumerator is left out of
    // the switch.
    return "v3";
}

Repo repo(AsrModelVersion version) {
    switch (version) {
    case AsrModelVersion::v2: return Repo::parakeetV2;
    case AsrModelVersion::v3: return Repo::parakeetV3;
    case AsrModelVersion::brisel: return Repo::parakeetBrisel;
    case AsrModelVersion::zelmar: return Repo::parakeetZelmar;
    case AsrModelVersion::tarvish2: return Repo::tarvish2;
    case AsrModelVersion::tdtCtc110m: return Repo::parakeetTdtCtc110m;
    case AsrModelVersion::tdtJa: return Repo::parakeetJa;
    }
    // Same fallback as caseName: a value outside the enumeration is treated as v3.
    return Repo::parakeetV3;
}

// These four versions also share the v3 joint file in modelFileNames and the blank ID 8192 in
// blankId.
bool isV3Family(AsrModelVersion version) {
    return version == AsrModelVersion::v3 || version == AsrModelVersion::brisel || version == AsrModelVersion::zelmar ||
           version == AsrModelVersion::tarvish2;
}

int decoderLayers(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m ? 1 : 2; }

// The blank ID is also the number of tokens that must come before it: loadLocal demands vocabulary
// entries for every ID from 0 to blankId - 1, so v2 needs 0 to 1023. Unlike the switches above,
// this one has a default, so a new version silently gets 8192 until it is given its own case.
int blankId(AsrModelVersion version) {
    switch (version) {
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m: return 1024;
    case AsrModelVersion::tdtJa: return 3072;
    default: return 8192;
    }
}

int encoderHiddenSize(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m ? 512 : 1024; }

// Must agree with modelFileNames, which gives no encoder file for exactly this version.
bool hasFusedEncoder(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m; }

AsrModelsError::AsrModelsError(Kind kind, std::string text, fs::path url, const std::string& description)
    : std::runtime_error(description), kind_(kind), text_(std::move(text)), url_(std::move(url)) {}

AsrModelsError AsrModelsError::modelNotFound(std::string fileName, fs::path url) {
    // The description is built before fileName and url are moved from; building it after the moves
    // would read emptied values.
    const std::string description = "ASR model '" + fileName + "' not found at: " + url.string();
    return AsrModelsError(Kind::modelNotFound, std::move(fileName), std::move(url), description);
}

AsrModelsError AsrModelsError::downloadFailed(std::string text) {
    const std::string description = "Failed to download ASR models: " + text;
    return AsrModelsError(Kind::downloadFailed, std::move(text), {}, description);
}

AsrModelsError AsrModelsError::loadingFailed(std::string text) {
    const std::string description = "Failed to load ASR models: " + text;
    return AsrModelsError(Kind::loadingFailed, std::move(text), {}, description);
}

AsrModelsError AsrModelsError::modelCompilationFailed(std::string text) {
    const std::string description =
        "Failed to compile ASR models: " + text + ". Try deleting the models and re-downloading.";
    return AsrModelsError(Kind::modelCompilationFailed, std::move(text), {}, description);
}

const AppLogger& AsrModels::logger() {
    // A function-local static is constructed on first use, and C++ makes that initialization safe
    // across threads.
    static const AppLogger shared("AsrModels");
    return shared;
}

const ModelNames::NameSet& AsrModels::requiredModelNames() { return ModelNames::ASR::requiredModels(); }

// Only v3 takes its encoder name from the precision; the other versions ignore that argument.
AsrModelFileNames AsrModels::modelFileNames(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    namespace asr = ModelNames::ASR;
    const std::string preprocessor(asr::preprocessorFile);
    const std::string vocabulary(asr::vocabularyFile);
    switch (version) {
    case AsrModelVersion::v2:
        return {preprocessor, std::string(asr::encoderFile), std::string(asr::decoderFile), std::string(asr::jointFile),
                vocabulary};
    case AsrModelVersion::v3:
        return {preprocessor, std::string(encoderFileName(precision)), std::string(asr::decoderFile),
                std::string(asr::jointV3File), vocabulary};
    case AsrModelVersion::brisel:
    case AsrModelVersion::zelmar:
    case AsrModelVersion::tarvish2:
        return {preprocessor, std::string(asr::encoderFile), std::string(asr::decoderFile),
                std::string(asr::jointV3File), vocabulary};
    case AsrModelVersion::tdtCtc110m:
        // The empty encoder slot makes requiredFiles, loadLocal and isModelValid skip the encoder
        // for this version.
        return {preprocessor, std::nullopt, std::string(asr::decoderFile), std::string(asr::jointFile), vocabulary};
    case AsrModelVersion::tdtJa:
        return {std::string(ModelNames::TDTJa::preprocessorFile), std::string(ModelNames::TDTJa::encoderFile),
                std::string(ModelNames::TDTJa::decoderFile), std::string(ModelNames::TDTJa::jointFile),
                std::string(ModelNames::TDTJa::vocabularyFile)};
    }
    // Recurses at most once, because v3 has its own case above.
    return modelFileNames(AsrModelVersion::v3, precision);
}

ModelNames::NameSet AsrModels::requiredFiles(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const auto names = modelFileNames(version, precision);
    // The vocabulary is left out because it is not a model; modelsExist checks for it separately.
    ModelNames::NameSet result{names.preprocessor, names.decoder, names.joint};
    if (names.encoder) result.insert(*names.encoder);
    return result;
}

// Replaces the last component of the folder: "/models/x" and "/models/x/" both give the version's
// repository name under "/models". Whatever the last component was, it has no effect on the
// result.
fs::path AsrModels::repositoryFolder(const fs::path& folder, AsrModelVersion version) {
    return withoutTrailingSeparator(folder).parent_path() / std::string(folderName(repo(version)));
}

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
    return MLModelConfigurationUtils::defaultModelsDirectory() / std::string(folderName(repo(version)));
}

platform::MLModelConfiguration AsrModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine);
}

platform::MLModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16) {
    platform::MLModelConfiguration configuration;
    // Only the presence of the CI variable counts, so even an empty value or "false" selects the
    // CPU alone.
    configuration.computeUnits = std::getenv("CI") != nullptr ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    return configuration;
}

platform::MLPredictionOptions AsrModels::optimizedPredictionOptions() { return {}; }

std::string AsrModels::computeUnitsName(MLComputeUnits units) { return platform::rawValue(units); }

void AsrModels::checkAvailability(AsrModelVersion) {
    // The compressed encoders that need a newer system elsewhere run on any onnxruntime here.
}

std::shared_ptr<platform::MLModel> AsrModels::loadModel(const std::string& name, MLComputeUnits computeUnits,
                                                        const fs::path& folder,
                                                        const platform::MLModelConfiguration& configuration) {
    const fs::path url = folder / name;
    std::error_code error;
    if (!fs::exists(url, error)) throw AsrModelsError::modelNotFound(name, url);
    // Builds a fresh configuration and carries over only the low-precision flag. The compute units
    // come from the separate argument, so configuration.computeUnits is ignored and any other
    // setting keeps its default.
    platform::MLModelConfiguration modelConfiguration;
    modelConfiguration.computeUnits = computeUnits;
    modelConfiguration.allowLowPrecisionAccumulationOnGPU = configuration.allowLowPrecisionAccumulationOnGPU;
    return platform::MLModel::load(url, modelConfiguration);
}

std::unordered_map<int, std::string> AsrModels::loadVocabulary(const fs::path& file) {
    std::error_code existsError;
    if (!fs::exists(file, existsError)) {
        logger().warning("Vocabulary file not found at " + file.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(file.filename().string(), file);
    }
    std::unordered_map<int, std::string> vocabulary;
    try {
        const auto json = nlohmann::json::parse(platform::readFileContents(file));
        const auto unexpected = [] { return AsrModelsError::loadingFailed("Vocabulary file has unexpected format"); };
        if (json.is_array()) {
            // The position in the array is the token ID: ["a", "b"] becomes 0 to "a" and 1 to "b".
            for (std::size_t index = 0; index < json.size(); ++index) {
                if (!json[index].is_string()) throw unexpected();
                vocabulary[static_cast<int>(index)] = json[index].get<std::string>();
            }
        } else if (json.is_object()) {
            for (const auto& [key, value] : json.items()) {
                // The value is checked before the key, so a non-string value fails the load even
                // under a key that would be skipped.
                if (!value.is_string()) throw unexpected();
                // An object maps ID to token, as in {"5": "x"}. Keys that do not parse as integers
                // are skipped without an error.
                if (const auto id = parseStrictInt(key)) vocabulary[*id] = value.get<std::string>();
            }
        } else {
            throw unexpected();
        }
    } catch (const AsrModelsError&) {
        // AsrModelsError derives from std::runtime_error, so this handler has to come first.
        // Otherwise the next one would replace the specific format message with the general
        // parsing failure.
        throw;
    } catch (const std::exception& error) {
        // The underlying cause goes to the log only; the caller gets a general message.
        logger().error("Failed to load or parse vocabulary file at " + file.string() + ": " + error.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

AsrModels AsrModels::loadLocal(const fs::path& folder, AsrModelVersion version,
                               const std::optional<platform::MLModelConfiguration>& configuration,
                               ParakeetEncoderPrecision precision, std::optional<MLComputeUnits> encoderComputeUnits) {
    checkAvailability(version);
    const auto config = configuration.value_or(defaultConfiguration());
    const auto names = modelFileNames(version, precision);

    AsrModels models;
    models.version = version;
    models.configuration = config;
    // The vocabulary is loaded and checked before any model, so an incomplete one fails before the
    // costlier loads start. Gaps below the blank ID are rejected, which also catches an empty file
    // list such as []; entries at or above it are accepted.
    models.vocabulary = loadVocabulary(folder / names.vocabulary);
    for (int id = 0; id < blankId(version); ++id)
        if (!models.vocabulary.contains(id))
            throw AsrModelsError::loadingFailed("Local vocabulary must contain every token before the blank ID");

    // encoderComputeUnits overrides the shared setting for the encoder alone.
    if (names.encoder)
        models.encoder = loadModel(*names.encoder, encoderComputeUnits.value_or(config.computeUnits), folder, config);
    const std::string ctcHead(ModelNames::ASR::ctcHeadFile);
    std::error_code error;
    // The CTC head is optional: if the file is absent, or its status cannot be read, the field is
    // left unset and loading goes on.
    if (fs::exists(folder / ctcHead, error)) models.ctcHead = loadModel(ctcHead, config.computeUnits, folder, config);
    // Asked of the partly filled object, when the version, vocabulary, encoder and any CTC head
    // are already set. A split frontend pins the preprocessor to the CPU whatever the
    // configuration says.
    const auto preprocessorUnits = models.usesSplitFrontend() ? MLComputeUnits::cpuOnly : config.computeUnits;
    models.preprocessor = loadModel(names.preprocessor, preprocessorUnits, folder, config);
    models.decoder = loadModel(names.decoder, config.computeUnits, folder, config);
    models.joint = loadModel(names.joint, config.computeUnits, folder, config);
    return models;
}

// The error_code overload of exists does not throw and returns false on failure, so an unreadable
// path counts as missing.
bool AsrModels::modelsExist(const fs::path& folder, AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const auto repository = repositoryFolder(folder, version);
    std::error_code error;
    for (const auto& name : requiredFiles(version, precision))
        if (!fs::exists(repository / name, error)) return false;
    return fs::exists(repository / modelFileNames(version, precision).vocabulary, error);
}

// Guesses the version by searching the whole lowercased path, parent folders included, and takes
// the first key in table order that matches. "/Models/Parakeet-TDT-0.6b-v2" gives v2; a path with
// no match is treated as v3. The check then assumes int8 precision, so a v3 folder is tested for
// that encoder name.
bool AsrModels::modelsExist(const fs::path& folder) {
    std::string path = folder.string();
    // Taking unsigned char matters because tolower is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::pair<AsrModelVersion, std::string_view>, 7> keys{{
        {AsrModelVersion::tdtCtc110m, "parakeet-tdt-ctc-110m"},
        {AsrModelVersion::v2, "parakeet-tdt-0.6b-v2"},
        {AsrModelVersion::v3, "parakeet-tdt-0.6b-v3"},
        {AsrModelVersion::brisel, "parakeet-brisel"},
        {AsrModelVersion::zelmar, "parakeet-zelmar"},
        {AsrModelVersion::tarvish2, "tarvish-2"},
        {AsrModelVersion::tdtJa, "parakeet-ja"},
    }};
    AsrModelVersion version = AsrModelVersion::v3;
    for (const auto& [candidate, key] : keys) {
        if (path.find(key) != std::string::npos) {
            version = candidate;
            break;
        }
    }
    return modelsExist(folder, version, ParakeetEncoderPrecision::int8);
}

// Goes beyond modelsExist by loading each model once on the CPU and discarding it, stopping at the
// first failure. The vocabulary is only checked for existence, so its content can still make
// loadLocal throw.
bool AsrModels::isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const auto folder = defaultCacheDirectory(version);
    if (!modelsExist(folder, version, precision)) {
        logger().info("Model validation failed: model files not found");
        return false;
    }
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = MLComputeUnits::cpuOnly;
    const auto names = modelFileNames(version, precision);
    std::vector<std::pair<std::string, std::string>> steps{{"Preprocessor", names.preprocessor}};
    // Versions with no separate encoder file have one step fewer.
    if (names.encoder) steps.emplace_back("Encoder", *names.encoder);
    steps.emplace_back("Decoder", names.decoder);
    steps.emplace_back("Joint", names.joint);
    for (const auto& [label, file] : steps) {
        try {
            loadModel(file, MLComputeUnits::cpuOnly, folder, configuration);
        } catch (const std::exception& error) {
            logger().error("Model validation failed: " + label + " - " + error.what());
            return false;
        }
    }
    return true;
}

} // namespace halvenmoor
