/*
 * Finds or fetches the NeuTTS files and builds the set of loaded models and tokenizer that
 * synthesis works from. `load` picks the models folder and tests whether the needed files are
 * there; when one is missing it runs the repository download and then `ensureSpeakerSamples`,
 * which fills in speaker files still absent. The three models and the tokenizer are loaded after
 * that, since they read from the folder the earlier steps complete. Writers of the samples folder
 * are kept apart by a folder lock, and the tests for existing files treat a file-system error as a
 * missing file.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsModels.hpp"

#include <string>
#include <system_error>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;

// Built on first use, so it does not depend on the initialization order of other static objects.
const AppLogger& neuTtsModelsLogger() {
    static const AppLogger logger("NeuTtsModels");
    return logger;
}

std::shared_ptr<const platform::MLModel> loadNeuTtsModel(const fs::path& repoDir, std::string_view bundle,
                                                         platform::MLComputeUnits units) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = units;
    return platform::MLModel::load(repoDir / std::string(bundle), configuration);
}

// The set counts as complete when three model bundles, the tokenizer file and a file for each
// listed speaker exist. Existence is the whole test; contents are first read when the models load
// or a speaker file is used.
bool neuTtsCacheComplete(const fs::path& repoDir) {
    namespace Names = ModelNames::NeuTts;
    // Passing an error code makes `exists` return false on failure instead of throwing, so a
    // folder that cannot be read leads to the download path.
    std::error_code error;
    for (const auto name : {Names::prefillFile, Names::decodeFile, Names::codecFile, Names::tokenizerFile})
        if (!fs::exists(repoDir / std::string(name), error)) return false;
    for (const auto speaker : NeuTtsConstants::speakers)
        if (!fs::exists(NeuTtsPrompt::speakerFile(repoDir, speaker), error)) return false;
    return true;
}

} // namespace

// With 4 heads × 2048 positions × 128 values, one layer's key buffer holds 1,048,576 elements, and
// its value buffer as many again.
NeuTtsDimensions NeuTtsDimensions::production() {
    return {NeuTtsConstants::layerCount, NeuTtsConstants::kvBufferElements};
}

fs::path NeuTtsModels::defaultCacheDirectory() {
    const auto folder = TtsCacheDirectory::ensure() / "Models";
    // A folder that already exists is no error here; other failures throw, as no error code is
    // passed.
    fs::create_directories(folder);
    return folder;
}

NeuTtsModels NeuTtsModels::load(const std::optional<fs::path>& directory, const DownloadProgressHandler& progressHandler,
                                const NeuTtsDimensions& dimensions) {
    namespace Names = ModelNames::NeuTts;
    const auto base = directory ? *directory : defaultCacheDirectory();
    NeuTtsModels models;
    models.repoDir = base / std::string(folderName(Repo::neuTts));
    // Stored as given and not compared with the models here; `loadPrefillCache` later uses these
    // sizes to cut the cache into layers.
    models.dimensions = dimensions;
    if (neuTtsCacheComplete(models.repoDir)) {
        neuTtsModelsLogger().info("NeuTTS-2E assets found in cache at " + models.repoDir.string());
    } else {
        neuTtsModelsLogger().info("Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026");
        ModelHub::download(Repo::neuTts, base, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler);
        // Must follow the download: it tests the disk again and fetches just the speaker files
        // that are still absent.
        ensureSpeakerSamples(models.repoDir);
    }
    models.prefill = loadNeuTtsModel(models.repoDir, Names::prefillFile, platform::MLComputeUnits::all);
    models.decode = loadNeuTtsModel(models.repoDir, Names::decodeFile, platform::MLComputeUnits::cpuAndGPU);
    models.codec = loadNeuTtsModel(models.repoDir, Names::codecFile, platform::MLComputeUnits::cpuAndNeuralEngine);
    models.tokenizer = std::make_shared<const NeuTtsBpeTokenizer>(models.repoDir / std::string(Names::tokenizerFile));
    return models;
}

void NeuTtsModels::ensureSpeakerSamples(const fs::path& repoDir) {
    const auto samples = repoDir / "samples";
    fs::create_directories(samples);
    std::error_code error;
    const auto missing = [&](std::string_view speaker) {
        return !fs::exists(NeuTtsPrompt::speakerFile(repoDir, speaker), error);
    };
    // This first pass runs without the lock, so a complete folder costs a few existence tests and
    // no waiting.
    bool anyMissing = false;
    for (const auto speaker : NeuTtsConstants::speakers) anyMissing = anyMissing || missing(speaker);
    if (!anyMissing) return;
    // Writers of this folder take turns; a file another writer just fetched is kept as it is.
    const ModelFolderLock folderLock(samples);
    // The test is repeated under the lock, because the answer from the first pass may be out of
    // date by the time the lock is held.
    for (const auto speaker : NeuTtsConstants::speakers) {
        if (!missing(speaker)) continue;
        // Has to name the same place below the repository as `speakerFile` does; otherwise the
        // fetched file would still count as missing.
        const auto relative = "samples/" + std::string(speaker) + ".json";
        const auto description = "neutts " + relative;
        const auto url = ModelRegistry::resolveModel(remotePath(Repo::neuTts), relative, "main");
        // Tested inside the loop, so offline mode raises an error just when a file really has to
        // be fetched.
        if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetch(" + description + ")");
        const auto body = AssetDownloader::fetchData(url, description, ModelHub::session(), neuTtsModelsLogger());
        AssetDownloader::defaultDataWriter(body, NeuTtsPrompt::speakerFile(repoDir, speaker));
    }
}

} // namespace halvenmoor
