/*
 * Locates, downloads and loads the files of two speech engines. Each public `load` describes its
 * set in a plan, then hands the plan and two callbacks to one shared routine, which settles the
 * folder, checks that the files are there, downloads what is missing and runs the callbacks. Model
 * bundles load first and get no second chance; the auxiliary files load after them and are fetched
 * again once if that fails. The callbacks capture the result struct by reference, so it must stay
 * in place until the shared routine returns.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxModels.hpp"

#include <functional>
#include <string>
#include <vector>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoTokenizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTokenizer.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;

/// What differs between the two sets' loaders.
struct ChatterboxAssetPlan {
    Repo repo;
    // Needs at least four entries, since `loadChatterboxStages` indexes 0 to 3 without a check.
    // The same names drive the test for files already on disk.
    std::vector<std::string> modelNames;
    // Not owned: the pointed-to list must outlive the plan.
    const std::vector<std::string>* auxFiles;
    // Handed to the hub download as it is; set for the extended Nano set and empty otherwise.
    std::optional<std::string> variant;
    std::string cacheMessage;
    std::string downloadMessage;
    /// "chatterbox " or "chatterbox-nano ", before a file's relative path.
    std::string descriptionPrefix;
};

// A function-local static is built on first use, once even with several threads, and the returned
// reference stays valid until the program ends.
const AppLogger& chatterboxModelsLogger() {
    static const AppLogger logger("ChatterboxModels");
    return logger;
}

const AppLogger& chatterboxNanoModelsLogger() {
    static const AppLogger logger("ChatterboxNanoModels");
    return logger;
}

// Fills gaps only: a file that already exists is skipped, whatever its content. A caller that
// wants a fresh copy has to delete the old one first, as the retry in `loadChatterboxSet` does.
void fetchChatterboxAuxFiles(const ChatterboxAssetPlan& plan, const fs::path& repoDir, const AppLogger& logger) {
    for (const auto& relative : *plan.auxFiles) {
        const auto destination = repoDir / relative;
        if (fs::exists(destination)) continue;
        // Relative paths may contain a subfolder, as in "tokenizer/vocab.json", which has to exist
        // before the file can be written.
        fs::create_directories(destination.parent_path());
        const auto url = ModelRegistry::resolveModel(rawValue(plan.repo), relative, "main");
        // The whole body is in memory before writing starts, so a fetch that throws creates no
        // file here that a later run would take for present.
        const auto body =
            AssetDownloader::fetchData(url, plan.descriptionPrefix + relative, ModelHub::session(), logger);
        AssetDownloader::defaultDataWriter(body, destination);
    }
}

/// Steps common to both loaders; `loadModels` loads the four bundles, `loadAux` the auxiliary
/// assets (and may be run twice).
void loadChatterboxSet(const ChatterboxAssetPlan& plan, const std::optional<fs::path>& directory,
                       const DownloadProgressHandler& progressHandler, const AppLogger& logger, fs::path& repoDir,
                       const std::function<void(const fs::path&)>& loadModels,
                       const std::function<void(const fs::path&)>& loadAux) {
    fs::path base;
    if (directory) {
        base = *directory;
    } else {
        base = TtsCacheDirectory::ensure() / "Models";
        fs::create_directories(base);
    }
    // An output parameter that refers to the result's own `repoDir`. It is set before the presence
    // check, and both callbacks receive the same path.
    repoDir = base / std::string(folderName(plan.repo));
    // One missing model or auxiliary file is enough to take the download branch. The test covers
    // existence, not content, so a damaged auxiliary file shows up later, in `loadAux`.
    bool present = true;
    for (const auto& name : plan.modelNames) present = present && fs::exists(repoDir / name);
    for (const auto& name : *plan.auxFiles) present = present && fs::exists(repoDir / name);
    if (present) {
        logger.info(plan.cacheMessage + repoDir.string());
    } else {
        logger.info(plan.downloadMessage);
        // Takes `base`, not `repoDir`; the files are afterwards looked for in the set's folder
        // below it.
        ModelHub::download(plan.repo, base, plan.variant, {}, DownloadConfig::defaultConfig(), progressHandler);
        // Runs after the hub download and adds the auxiliary files that are still absent.
        fetchChatterboxAuxFiles(plan, repoDir, logger);
    }
    // Outside the try block on purpose of order: a bundle that fails to load passes its error
    // straight to the caller, and nothing is deleted or fetched again.
    loadModels(repoDir);
    try {
        loadAux(repoDir);
    } catch (const std::exception& error) {
        // Tested before anything is removed, so that offline the files on disk stay as they are
        // and the first error reaches the caller.
        if (ModelHub::offlineMode()) {
            logger.warning(std::string("Offline mode: aux assets failed to load and re-fetch blocked. ") + error.what());
            throw;
        }
        // A cancelled load says nothing about the files, so it is passed on without deleting them.
        if (RetryPolicy::isCancellation(error)) throw;
        logger.warning(std::string("Aux assets failed to load (") + error.what() + "); re-fetching");
        // Without this removal the fetch below would skip the files that failed to load. The error
        // code overload keeps a file that is already gone from raising an exception.
        for (const auto& relative : *plan.auxFiles) {
            std::error_code ignored;
            fs::remove(repoDir / relative, ignored);
        }
        fetchChatterboxAuxFiles(plan, repoDir, logger);
        // Second and last attempt; an exception from here leaves the function.
        loadAux(repoDir);
    }
}

// Shared by the stages of both sets, so a change of compute units here affects both engines.
std::shared_ptr<const platform::MLModel> loadChatterboxModel(const fs::path& bundle) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuAndGPU;
    return platform::MLModel::load(bundle, configuration);
}

/// The four stage models of a set, named by the plan in the order prefill, decode, flow, vocoder.
template <class Models>
void loadChatterboxStages(Models& models, const fs::path& folder, const ChatterboxAssetPlan& plan) {
    models.prefill = loadChatterboxModel(folder / plan.modelNames[0]);
    models.decode = loadChatterboxModel(folder / plan.modelNames[1]);
    models.flow = loadChatterboxModel(folder / plan.modelNames[2]);
    models.vocoder = loadChatterboxModel(folder / plan.modelNames[3]);
}

} // namespace

// Fills a local struct through the callbacks and returns it after both have succeeded; on an
// exception the caller gets no partly loaded set.
ChatterboxModels ChatterboxModels::load(const std::optional<std::filesystem::path>& directory,
                                        const DownloadProgressHandler& progressHandler,
                                        const ChatterboxDimensions& dimensions) {
    namespace Names = ModelNames::Chatterbox;
    const ChatterboxAssetPlan plan{Repo::chatterbox,
                                   {std::string(Names::prefillFile), std::string(Names::decodeFile),
                                    std::string(Names::flowFile), std::string(Names::vocoderFile)},
                                   &Names::auxFiles(),
                                   std::nullopt,
                                   "Chatterbox assets found in cache at ",
                                   "Downloading Chatterbox Multilingual CoreML assets from HuggingFace\u2026",
                                   "chatterbox "};
    ChatterboxModels models;
    models.dimensions = dimensions;
    loadChatterboxSet(
        plan, directory, progressHandler, chatterboxModelsLogger(), models.repoDir,
        [&](const fs::path& folder) { loadChatterboxStages(models, folder, plan); },
        [&](const fs::path& folder) {
            // The three assets are read into locals and checked against each other before any is
            // moved into `models`. A failed first run therefore leaves these fields empty, and the
            // second run starts afresh.
            auto tokenizer = std::make_shared<const ChatterboxTokenizer>(folder / Names::tokenizerFile);
            auto tables = std::make_shared<const ChatterboxTables>(ChatterboxTables::read(folder / Names::tablesFile));
            auto voice = std::make_shared<const ChatterboxTables::Voice>(
                ChatterboxTables::Voice::read(folder / Names::defaultVoiceFile));
            ChatterboxTables::validateDimensions(*tables, *voice, dimensions);
            // Token ids pick rows of the text embedding table, so its row count is the upper bound
            // for ids.
            tokenizer->validate(tables->textEmb.rows);
            models.tokenizer = std::move(tokenizer);
            models.tables = std::move(tables);
            models.voice = std::move(voice);
        });
    return models;
}

ChatterboxNanoModels ChatterboxNanoModels::load(const std::optional<std::filesystem::path>& directory,
                                                ChatterboxNanoOutputCapacity capacity,
                                                const DownloadProgressHandler& progressHandler,
                                                const std::optional<ChatterboxDimensions>& dimensions) {
    namespace Names = ModelNames::ChatterboxNano;
    // The capacity changes two of the four bundles, flow and vocoder; prefill and decode are
    // shared by both capacities.
    const bool extended = capacity == ChatterboxNanoOutputCapacity::extended;
    const ChatterboxAssetPlan plan{
        Repo::chatterboxNano,
        {std::string(Names::prefillFile), std::string(Names::decodeFile),
         std::string(extended ? Names::flowFileExtended : Names::flowFile),
         std::string(extended ? Names::vocoderFileExtended : Names::vocoderFile)},
        &Names::auxFiles(),
        extended ? std::optional<std::string>("extended") : std::nullopt,
        "Chatterbox Nano assets found in cache at ",
        "Downloading Chatterbox Nano CoreML assets from HuggingFace\u2026",
        "chatterbox-nano "};
    ChatterboxNanoModels models;
    models.capacity = capacity;
    // Must be set before `loadChatterboxSet` runs, because the auxiliary callback reads it through
    // `sizes`. Explicit dimensions win over those derived from the capacity.
    models.dimensions = dimensions.value_or(ChatterboxDimensions::nano(capacity));
    const auto& sizes = models.dimensions;
    loadChatterboxSet(
        plan, directory, progressHandler, chatterboxNanoModelsLogger(), models.repoDir,
        [&](const fs::path& folder) { loadChatterboxStages(models, folder, plan); },
        [&](const fs::path& folder) {
            auto tokenizer = std::make_shared<const ChatterboxNanoTokenizer>(
                folder / Names::vocabFile, folder / Names::mergesFile, folder / Names::addedTokensFile);
            const chatterbox_internal::SafetensorsFile file(folder / Names::tablesFile);
            // Created non-const so that the two tables can be filled in; it becomes const when
            // moved into `models`.
            auto tables = std::make_shared<ChatterboxTables::Nano>();
            tables->textEmb = file.table("text_emb");
            tables->speechEmb = file.table("speech_emb");
            auto voice = std::make_shared<const ChatterboxTables::Voice>(
                ChatterboxTables::Voice::read(folder / Names::defaultVoiceFile));
            // Columns must match exactly, because the synthesizer copies `hiddenSize` floats from
            // a row. Rows may exceed the need but not fall short: a sampled id, which can be
            // anything below `outputVocabSize`, is used as a row index into the speech table.
            if (tables->textEmb.cols != sizes.hiddenSize || tables->speechEmb.cols != sizes.hiddenSize ||
                tables->textEmb.rows < sizes.textVocabSize ||
                tables->speechEmb.rows < ChatterboxNanoConstants::outputVocabSize)
                throw ChatterboxError::malformedAsset("tables dimensions mismatch");
            ChatterboxTables::validateVoice(*voice, sizes);
            tokenizer->validate(tables->textEmb.rows);
            models.tokenizer = std::move(tokenizer);
            models.tables = std::move(tables);
            models.voice = std::move(voice);
        });
    return models;
}

} // namespace halvenmoor
