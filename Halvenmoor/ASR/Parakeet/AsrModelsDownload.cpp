// The model set through the model hub: which files are asked for, in which order and on which
// compute units, and the vocabulary fetched on its own when the model download did not bring it.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"

#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/URLText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <utility>
#include <vector>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using platform::MLComputeUnits;

const AppLogger& logger() { return AsrModels::logger(); }

// Built on the first call and then shared, so the reference stays valid for the rest of the
// program. Only the model loads use it; the vocabulary fetch passes its own numbers.
const DownloadConfig& downloadSettings() {
    static const DownloadConfig settings(1800, 1'048'576, 120, 4);
    return settings;
}

// The hub is told a precision for v3 only; for another version it gets nullopt and the precision
// argument has no effect here.
std::optional<std::string> variant(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    if (version != AsrModelVersion::v3) return std::nullopt;
    return std::string(rawValue(precision));
}

/// One model file fetched or loaded through the hub loader.
struct ModelSpec {
    std::string fileName;
    MLComputeUnits computeUnits;
};

// Asks the hub for a single file per call, because one call takes one compute-unit setting and the
// models of a set can need different ones. Returns null when the result has no entry under the
// file name, so a caller that needs the model must test for it; exceptions from the hub pass
// through.
std::shared_ptr<platform::MLModel> loadThroughHub(Repo repository, const ModelSpec& spec, const fs::path& parent,
                                                  const std::optional<std::string>& variantText,
                                                  const DownloadProgressHandler& progressHandler,
                                                  const platform::CancellationToken& token) {
    auto models = ModelHub::loadModels(repository, {spec.fileName}, parent, spec.computeUnits, variantText,
                                       downloadSettings(), progressHandler, token);
    const auto found = models.find(spec.fileName);
    return found == models.end() ? nullptr : found->second;
}

// Only the presence of the file counts, so an existing one is kept whatever it holds. It runs
// after the model loads in download, since they may already have brought the file and then nothing
// is fetched.
void ensureVocabulary(const fs::path& folder, AsrModelVersion version, ParakeetEncoderPrecision precision,
                      const platform::CancellationToken& token) {
    const std::string name = AsrModels::modelFileNames(version, precision).vocabulary;
    const fs::path path = AsrModels::repositoryFolder(folder, version) / name;
    std::error_code error;
    // With the error_code overload a failed lookup does not throw but answers false, and the file
    // is fetched as if it were missing.
    if (fs::exists(path, error)) return;
    logger().info("Vocabulary " + name + " missing after model download; fetching directly");
    const std::string text = ModelRegistry::baseURL() + "/" +
                             ModelRegistry::resolvedRepo(remotePath(repo(version))) + "/resolve/main/" + name;
    if (!parseURL(text)) throw ModelRegistry::Error::invalidURL(text);
    const std::string data = ModelHub::fetchFile(text, name, 4, 1.0, token);
    // The folder may not exist yet. The write is atomic so that an interruption does not leave
    // half a file, which the existence check above would accept next time.
    fs::create_directories(path.parent_path());
    platform::writeFileAtomically(path, data);
    logger().info("Downloaded vocabulary " + name + " (" + std::to_string(data.size() / 1024) + " KB)");
}

} // namespace

// Returns the target as given, not the repository folder. With target /m/custom the files go into
// the repository folder under /m, and /m/custom comes back; load applies the same repositoryFolder
// step, so the result can be handed straight to it.
fs::path AsrModels::download(const std::optional<fs::path>& folder, bool force, AsrModelVersion version,
                             ParakeetEncoderPrecision precision, const DownloadProgressHandler& progressHandler,
                             const platform::CancellationToken& token) {
    checkAvailability(version);
    const fs::path target = folder.value_or(defaultCacheDirectory(version));
    logger().info("Downloading ASR models to: " + target.string());
    const fs::path parent = repositoryFolder(target, version).parent_path();

    if (force) {
        // The files live in the repository folder beside the target; that folder is the one
        // cleared. (Clearing a target of another name would delete whatever the caller keeps
        // there and still leave the old models in place.)
        const fs::path repositoryPath = repositoryFolder(target, version);
        // symlink_status does not follow links, so a dangling link is found too; remove_all then
        // deletes the link itself and not what it points to.
        if (fs::exists(fs::symlink_status(repositoryPath))) fs::remove_all(repositoryPath);
    } else if (modelsExist(target, version, precision)) {
        // Presence is all that was tested. A damaged bundle gets this far and is left to the hub
        // loader, which repairs it when the set is loaded.
        logger().info("ASR models already present at: " + target.string());
        return target;
    }

    const auto names = modelFileNames(version, precision);
    std::vector<ModelSpec> specs;
    // Without an encoder name the preprocessor also does the encoding, so it gets the neural
    // engine; a plain preprocessor stays on the CPU, as it does in load.
    const auto frontendUnits = names.encoder ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine;
    specs.push_back({names.preprocessor, frontendUnits});
    if (names.encoder) specs.push_back({*names.encoder, MLComputeUnits::cpuAndNeuralEngine});
    specs.push_back({names.decoder, MLComputeUnits::cpuAndNeuralEngine});
    specs.push_back({names.joint, MLComputeUnits::cpuAndNeuralEngine});
    const auto variantText = variant(version, precision);
    for (const auto& spec : specs) {
        // The model is dropped: what counts is that the bundle is on disk and loaded once here.
        loadThroughHub(repo(version), spec, parent, variantText, progressHandler, token);
    }
    ensureVocabulary(target, version, precision, token);
    logger().info("Successfully downloaded ASR models");
    return target;
}

// Fills a local set and returns it only when every required model and the vocabulary are there;
// otherwise it throws and the caller gets no partial set. Only the CTC head may be missing without
// an error. The hub calls receive just the compute units of the configuration, while the whole
// configuration is stored in the result.
AsrModels AsrModels::load(const fs::path& folder, const std::optional<platform::MLModelConfiguration>& configuration,
                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                          std::optional<MLComputeUnits> encoderComputeUnits,
                          const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    checkAvailability(version);
    logger().info("Loading ASR models from: " + folder.string());
    AsrModels models;
    models.version = version;
    models.configuration = configuration.value_or(defaultConfiguration());
    const auto units = models.configuration.computeUnits;
    const fs::path repositoryPath = repositoryFolder(folder, version);
    const fs::path parent = repositoryPath.parent_path();
    const auto names = modelFileNames(version, precision);
    const auto variantText = variant(version, precision);
    const Repo repository = repo(version);

    const auto loadLogged = [&](const ModelSpec& spec) {
        auto model = loadThroughHub(repository, spec, parent, variantText, progressHandler, token);
        if (model) logger().info("Loaded " + spec.fileName + " with compute units: " + computeUnitsName(spec.computeUnits));
        return model;
    };
    if (models.usesSplitFrontend()) {
        // The preprocessor ignores the configured units, and encoderComputeUnits touches the
        // encoder alone. With configured units cpuAndGPU and encoderComputeUnits cpuOnly,
        // preprocessor and encoder get the CPU while decoder and joint get cpuAndGPU.
        models.preprocessor = loadLogged({names.preprocessor, MLComputeUnits::cpuOnly});
        if (names.encoder) models.encoder = loadLogged({*names.encoder, encoderComputeUnits.value_or(units)});
    } else {
        models.preprocessor = loadLogged({names.preprocessor, units});
    }
    if (!models.preprocessor) throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    if (models.usesSplitFrontend() && !models.encoder)
        throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");

    models.decoder = loadThroughHub(repository, {names.decoder, units}, parent, variantText, progressHandler, token);
    if (!models.decoder) throw AsrModelsError::loadingFailed("Failed to load decoder model");
    models.joint = loadThroughHub(repository, {names.joint, units}, parent, variantText, progressHandler, token);
    if (!models.joint) {
        std::string text = "Failed to load joint model " + names.joint;
        if (isV3Family(version)) text += " (required for v3; delete the models directory to force a fresh download)";
        throw AsrModelsError::loadingFailed(text);
    }
    logger().info("Loaded " + names.joint);

    if (!models.usesSplitFrontend()) {
        // The head is tried for the fused version only: first a bundle in the set's own repository
        // folder, then the separate parakeetCtc110m repository. If both fail, ctcHead stays null
        // and the load goes on, so users of the set must test it.
        const std::string ctcHead(ModelNames::ASR::ctcHeadFile);
        const fs::path localHead = repositoryPath / ctcHead;
        std::error_code error;
        if (fs::exists(localHead, error)) {
            try {
                platform::MLModelConfiguration headConfiguration;
                headConfiguration.computeUnits = units;
                models.ctcHead = platform::MLModel::load(localHead, headConfiguration);
                logger().info("[Beta] Loaded CTC head model from local directory");
            } catch (const std::exception&) {
                models.ctcHead = nullptr;
            }
            if (!models.ctcHead) logger().warning("CTC head model found but failed to load: " + localHead.string());
        }
        if (!models.ctcHead) {
            try {
                models.ctcHead =
                    loadThroughHub(Repo::parakeetCtc110m, {ctcHead, units}, parent, std::nullopt, progressHandler, token);
                if (models.ctcHead) logger().info("[Beta] Loaded CTC head model from HF repo");
            } catch (const std::exception& error) {
                // A cancellation during the fetch also ends up in this catch. The token is checked
                // before the warning so that a cancelled load does not carry on as one that merely
                // lacks a CTC head.
                token.checkCancellation();
                logger().warning(std::string("CTC head model not available: ") + error.what());
            }
        }
    }

    // Comes after the models because the hub calls may have created the folder and brought the
    // file. Nothing fetches it at this point: if it is absent, loadVocabulary throws
    // modelNotFound.
    models.vocabulary = loadVocabulary(repositoryPath / names.vocabulary);
    logger().info("Successfully loaded all ASR models with optimized compute units");
    return models;
}

AsrModels AsrModels::downloadAndLoad(const std::optional<fs::path>& folder,
                                     const std::optional<platform::MLModelConfiguration>& configuration,
                                     AsrModelVersion version, ParakeetEncoderPrecision precision,
                                     std::optional<MLComputeUnits> encoderComputeUnits,
                                     const DownloadProgressHandler& progressHandler,
                                     const platform::CancellationToken& token) {
    // With force false, a complete folder costs no network use in this step. On a first run each
    // bundle is loaded twice, once in download to prove that it works and once in load to be kept,
    // and the progress handler is passed to both passes.
    const auto target = download(folder, false, version, precision, progressHandler, token);
    return load(target, configuration, version, precision, encoderComputeUnits, progressHandler, token);
}

AsrModels AsrModels::loadFromCache(const std::optional<platform::MLModelConfiguration>& configuration,
                                   AsrModelVersion version, std::optional<MLComputeUnits> encoderComputeUnits,
                                   const DownloadProgressHandler& progressHandler,
                                   const platform::CancellationToken& token) {
    return load(defaultCacheDirectory(version), configuration, version, ParakeetEncoderPrecision::int8,
                encoderComputeUnits, progressHandler, token);
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<fs::path>& folder,
                                          const std::optional<platform::MLModelConfiguration>& configuration,
                                          std::optional<MLComputeUnits> encoderComputeUnits,
                                          const DownloadProgressHandler& progressHandler,
                                          const platform::CancellationToken& token) {
    // There is no retry here: the recovery is the hub loader's repair of a cache that fails to
    // load, which a plain load has as well.
    return load(folder.value_or(defaultCacheDirectory(AsrModelVersion::v3)), configuration, AsrModelVersion::v3,
                ParakeetEncoderPrecision::int8, encoderComputeUnits, progressHandler, token);
}

} // namespace halvenmoor
