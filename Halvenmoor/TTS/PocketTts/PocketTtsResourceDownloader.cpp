/*
 * Makes language packs, voices and cloning encoders present on disk and returns where they are, or
 * the voice read from them. Whole bundles go through ModelHub::download and single files through
 * fetchSingleFile, which locks the folder while it writes. ensureModels either completes a cached
 * pack or downloads it, then removes the step model of the other precision. A process-wide count,
 * raised and lowered by StepModelInUse objects, keeps that removal away from models that a live
 * store has claimed.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsResourceDownloader.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::PocketTtsResourceDownloader {

namespace {

namespace Names = ModelNames::PocketTTS;

// Built on first use, which the language makes safe between threads.
const AppLogger& resourceLogger() {
    static const AppLogger logger("PocketTtsResourceDownloader");
    return logger;
}

std::string precisionCaseName(PocketTtsPrecision precision) {
    return precision == PocketTtsPrecision::fp16 ? "fp16" : "int8";
}

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as present. An error while looking counts as absent.
bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Drops empty parts, so "/a//b/" gives "a" and "b", and an empty path gives an empty list.
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) components.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return components;
}

// The length test has to come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Any layer count other than 24 lands here, not just six.
bool isSixLayerPack(PocketTtsLanguage language) { return transformerLayers(language) != 24; }

// Used for the pack as well as for both kinds of Mimi encoder.
const DownloadConfig& packDownloadConfig() {
    static const DownloadConfig config(1800, 1048576, 120, 4);
    return config;
}

/// One file of the repository fetched to `destination` (nothing when something is there): one
/// GET through the hub's session, the body written atomically while `lockFolder` is locked (the
/// folder a hub download into the same place locks: the language root, or the repository's).
struct SingleFileFetch {
    fs::path lockFolder;
    fs::path destination;
    // Relative to the repository's root, so files of a pack start with the language's
    // subdirectory.
    std::string repositoryPath;
    std::string description;
    // Logged only when a fetch is really about to be tried, after both checks for an existing
    // file.
    std::optional<std::string> infoBefore;
    std::function<std::string(std::size_t)> successMessage;
    // When false, the destination's folder must already be there.
    bool createsFolder = true;
};

// Checks for the file twice: once without the lock to keep the common case cheap, and once with
// it, because another writer may have delivered the file during the wait. The lock is then held
// through the request and the write until the function returns.
void fetchSingleFile(const SingleFileFetch& fetch) {
    if (entryExists(fetch.destination)) return;
    const auto folder = fetch.destination.parent_path();
    if (fetch.createsFolder) fs::create_directories(folder);
    // Writers of one folder take turns; a file another writer just finished is kept.
    const ModelFolderLock folderLock(fetch.lockFolder);
    if (entryExists(fetch.destination)) return;
    const auto address = ModelRegistry::resolveModel(remotePath(Repo::pocketTts), fetch.repositoryPath, "main");
    if (fetch.infoBefore) resourceLogger().info(*fetch.infoBefore);
    // Comes after the existence checks, so files already on disk keep working in offline mode and
    // only a missing one throws.
    if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetch(" + fetch.description + ")");
    const auto body = AssetDownloader::fetchData(address, fetch.description, ModelHub::session(), resourceLogger());
    AssetDownloader::defaultDataWriter(body, fetch.destination);
    resourceLogger().info(fetch.successMessage(body.size()));
}

// Lets its errors out, unlike the two helpers below; ensureModels turns them into a warning.
void backfillBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string raw(rawValue(language));
    fetchSingleFile({languageRoot, languageRoot / Names::constantsBinDir / "bos_before_voice.bin",
                     repoSubdirectory(language) + "/constants_bin/bos_before_voice.bin",
                     "bos_before_voice.bin (" + raw + ")",
                     "Backfilling bos_before_voice.bin for cached " + raw + " pack...",
                     [](std::size_t bytes) { return "Wrote bos_before_voice.bin (" + std::to_string(bytes) + " bytes)"; }});
}

void backfillSpeakerProjection(PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string raw(rawValue(language));
    const std::string file(Names::speakerProjWeightFile);
    try {
        fetchSingleFile({languageRoot, languageRoot / Names::constantsBinDir / file,
                         repoSubdirectory(language) + "/" + std::string(Names::constantsBinDir) + "/" + file,
                         file + " (" + raw + ")", std::nullopt, [raw](std::size_t bytes) {
                             return "Backfilled speaker_proj_weight.bin for " + raw + " (" + std::to_string(bytes) + " bytes)";
                         }});
    } catch (const std::exception& error) {
        // Most packs have none; its absence only matters for cloning with the shared encoder.
        resourceLogger().debug("No speaker_proj_weight.bin for " + raw + " (" + error.what() +
                               "); voice cloning there is unaffected or unsupported.");
    }
}

// The file belongs to the repository folder and not to one pack, so that folder is the one locked.
// A failure is only logged, because synthesis with shipped voices does not depend on it.
void fetchEncoderRecoverPinv(const fs::path& repoFolder) {
    const std::string file(Names::encoderRecoverPinvFile);
    try {
        fetchSingleFile({repoFolder, repoFolder / file, file, file, "Fetching encoder_recover_pinv.bin (voice-clone reprojection)...",
                         [](std::size_t bytes) { return "Wrote encoder_recover_pinv.bin (" + std::to_string(bytes) + " bytes)"; }});
    } catch (const std::exception& error) {
        resourceLogger().warning(std::string("Failed to fetch encoder_recover_pinv.bin: ") + error.what() +
                                 ". Non-English live voice cloning will not re-project correctly until it is available; "
                                 "other paths are unaffected.");
    }
}

// MARK: Live stores' step models

std::mutex& stepModelsMutex() {
    // A function-local static exists before its first use, even if a store is created during
    // static initialization.
    static std::mutex mutex;
    return mutex;
}

// Callers must hold stepModelsMutex(). A missing pair means no users. The key leaves out the cache
// directory, so a store working in another directory also keeps the file.
std::map<std::pair<PocketTtsLanguage, PocketTtsPrecision>, int>& stepModelUsers() {
    static std::map<std::pair<PocketTtsLanguage, PocketTtsPrecision>, int> users;
    return users;
}

// Frees the space of the variant that this load does not need. A failed removal only costs disk
// space and is therefore logged instead of thrown.
void removeOtherPrecisionStepModel(PocketTtsLanguage language, PocketTtsPrecision precision, const fs::path& languageRoot) {
    // Relies on there being exactly two precisions; a third would need a loop over the remaining
    // ones.
    const auto other = precision == PocketTtsPrecision::fp16 ? PocketTtsPrecision::int8 : PocketTtsPrecision::fp16;
    const std::string name(Names::flowlmStepFileFor(other));
    const auto bundle = languageRoot / name;
    if (!entryExists(bundle)) return;
    if (isStepModelInUse(language, other)) {
        resourceLogger().info("Kept PocketTTS variant " + name + ": a model store of this process uses it");
        return;
    }
    try {
        // Not while another writer fills the pack.
        const ModelFolderLock folderLock(languageRoot);
        fs::remove_all(bundle);
        resourceLogger().info("Removed unused PocketTTS variant on disk: " + name);
    } catch (const std::exception& error) {
        resourceLogger().warning("Failed to remove unused PocketTTS variant " + name + ": " + error.what());
    }
}

} // namespace

StepModelInUse::StepModelInUse(PocketTtsLanguage language, PocketTtsPrecision precision)
    : language_(language), precision_(precision) {
    const std::lock_guard lock(stepModelsMutex());
    // The map's operator[] creates a missing entry with 0, so the first user brings it to 1.
    ++stepModelUsers()[{language, precision}];
}

StepModelInUse::~StepModelInUse() {
    const std::lock_guard lock(stepModelsMutex());
    auto& users = stepModelUsers();
    const auto found = users.find({language_, precision_});
    // With two users the count drops to 1 and the entry stays; with one it reaches 0 and the entry
    // is erased. isStepModelInUse relies on this, as it tests for the entry and not for its
    // number.
    if (found != users.end() && --found->second <= 0) users.erase(found);
}

bool isStepModelInUse(PocketTtsLanguage language, PocketTtsPrecision precision) {
    const std::lock_guard lock(stepModelsMutex());
    return stepModelUsers().count({language, precision}) > 0;
}

// A given directory replaces only the cache root; the subfolders below it are the same either way.
fs::path repositoryFolder(const std::optional<fs::path>& directory) {
    const auto root = directory ? *directory : TtsCacheDirectory::ensure();
    return root / std::string(PocketTtsConstants::defaultModelsSubdirectory) / std::string(folderName(Repo::pocketTts));
}

// Returns true for files that the pack download should leave out. With only a.mlmodelc required,
// x/b.mlmodelc/weights is skipped and x/a.mlmodelc/weights is kept. An empty path is not skipped.
bool skipsPackPath(const std::string& path, const std::set<std::string>& required) {
    const auto components = pathComponents(path);
    if (components.empty()) return false;
    const auto& last = components.back();
    if (last == ".DS_Store" || last == "verify.wav") return true;
    // Catches the package folder itself as well as anything inside it.
    if (endsWith(last, ".mlpackage") || path.find(".mlpackage/") != std::string::npos) return true;
    // The first compiled bundle in the path decides, so a file deep inside a bundle is judged by
    // the bundle's name.
    const auto bundle = std::find_if(components.begin(), components.end(),
                                     [](const std::string& component) { return endsWith(component, ".mlmodelc"); });
    if (bundle != components.end() && required.count(*bundle) == 0) return true;
    // Compares whole components, so a folder named constants is skipped while constants_bin, which
    // the loader needs, comes through.
    return std::find(components.begin(), components.end(), "constants") != components.end();
}

// Returns the language root once the required models are there. The cached path tolerates failures
// of its small extra fetches, while an error of the main download reaches the caller.
fs::path ensureModels(PocketTtsLanguage language, const std::optional<fs::path>& directory, PocketTtsPrecision precision,
                      PocketTtsModelPlacement placement, const DownloadProgressHandler& progressHandler,
                      const platform::CancellationToken& token) {
    const auto repoFolder = repositoryFolder(directory);
    const auto subdirectory = repoSubdirectory(language);
    const auto languageRoot = repoFolder / subdirectory;
    const std::string raw(rawValue(language));
    const auto required = Names::requiredModels(precision, placement);
    // Tests only that each entry exists, not that its contents are complete.
    const bool cached = std::all_of(required.begin(), required.end(),
                                    [&](const std::string& name) { return entryExists(languageRoot / name); });
    if (cached) {
        resourceLogger().info("PocketTTS " + raw + " (" + precisionCaseName(precision) + ") models found in cache");
        // Needed on this path too: after a change of precision both step models can be on disk,
        // and this load uses at most one of them.
        removeOtherPrecisionStepModel(language, precision, languageRoot);
        // Caught here so that a pack whose models are all present still loads without network
        // access.
        try {
            backfillBosBeforeVoice(language, languageRoot);
        } catch (const std::exception& error) {
            resourceLogger().warning("Failed to backfill bos_before_voice.bin for " + raw + ": " + error.what() +
                                     ". Cloned-voice v1 prefill will fail until this file is available; shipped "
                                     "snapshot voices are unaffected.");
        }
        // Both files serve the projection that 24-layer packs need when they clone with the shared
        // encoder; other packs skip the requests.
        if (!isSixLayerPack(language)) {
            backfillSpeakerProjection(language, languageRoot);
            fetchEncoderRecoverPinv(repoFolder);
        }
        return languageRoot;
    }

    resourceLogger().info("Downloading PocketTTS " + raw + " (" + precisionCaseName(precision) +
                          ") language pack from HuggingFace (" + subdirectory + ")...");
    ModelHub::download(Repo::pocketTts, subdirectory, repoFolder, packDownloadConfig(), progressHandler,
                       [&required](const std::string& path) { return skipsPackPath(path, required); }, token);
    // Runs after the download, so a failed download leaves the other precision's model in place.
    removeOtherPrecisionStepModel(language, precision, languageRoot);
    // A finished download does not prove that this bundle came with it, so it is checked here. The
    // error names the path where it has to be installed, instead of leaving the model loader to
    // fail later.
    if (placement == PocketTtsModelPlacement::aneState && !entryExists(languageRoot / Names::pocketStateFile))
        throw PocketTTSError::modelNotFound(
            "pocket_state.mlmodelc (required for the .aneState placement but not published upstream; install the "
            "multifunction state artifact pocket_flowlm_mf_state.mlmodelc as " +
            (languageRoot / Names::pocketStateFile).string() + ")");
    // This file lies outside the downloaded subdirectory and needs its own request. The speaker
    // weights sit in constants_bin, which the filter lets through, so they need none here.
    if (!isSixLayerPack(language)) fetchEncoderRecoverPinv(repoFolder);
    return languageRoot;
}

// Places the shared encoder in the repository folder, where all languages find it.
fs::path ensureMimiEncoder(const std::optional<fs::path>& directory, const platform::CancellationToken& token) {
    const auto repoFolder = repositoryFolder(directory);
    const std::string name(Names::mimiEncoderFile);
    const auto encoder = repoFolder / name;
    if (entryExists(encoder)) {
        resourceLogger().info("Mimi encoder found in cache");
        return encoder;
    }
    fs::create_directories(repoFolder);
    resourceLogger().info("Downloading Mimi encoder for voice cloning...");
    ModelHub::download(Repo::pocketTts, name, repoFolder, packDownloadConfig(), nullptr, nullptr, token);
    // The result is checked on disk because a download that returns normally is not taken as proof
    // that the bundle arrived.
    if (entryExists(encoder)) return encoder;
    throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
}

// Gives an empty result instead of an error when the bundle cannot be had, which lets the store
// fall back to the shared encoder.
std::optional<fs::path> ensurePackMimiEncoder(PocketTtsLanguage language, const std::optional<fs::path>& directory,
                                              const platform::CancellationToken& token) {
    const std::string raw(rawValue(language));
    try {
        const auto repoFolder = repositoryFolder(directory);
        const auto bundlePath = repoSubdirectory(language) + "/" + std::string(Names::mimiEncoderV3File);
        const auto encoder = repoFolder / bundlePath;
        // Asks the hub whether the bundle still needs downloading, where ensureMimiEncoder only
        // looks for an entry. A partly fetched bundle can thus be resumed.
        if (!ModelHub::needsDownload(bundlePath, repoFolder)) return encoder;
        fs::create_directories(repoFolder);
        resourceLogger().info("Downloading per-language Mimi encoder for " + raw + " voice cloning...");
        const auto download = [&] {
            ModelHub::download(Repo::pocketTts, bundlePath, repoFolder, packDownloadConfig(), nullptr, nullptr, token);
        };
        download();
        // A bundle still incomplete after a resumed download is removed, so that the second
        // attempt starts from nothing. There is no third one.
        if (ModelHub::needsDownload(bundlePath, repoFolder)) {
            resourceLogger().warning("Per-language Mimi encoder bundle for " + raw +
                                     " is corrupt after resume; clearing and re-downloading once...");
            std::error_code ignored;
            // An error while clearing is ignored, since the check after the next download decides
            // anyway.
            fs::remove_all(encoder, ignored);
            download();
            if (ModelHub::needsDownload(bundlePath, repoFolder)) {
                resourceLogger().warning("Per-language Mimi encoder unavailable or incomplete for " + raw +
                                         "; falling back to the shared encoder + reprojection.");
                return std::nullopt;
            }
        }
        return encoder;
    } catch (const std::exception& error) {
        // A cancellation has to go on to the caller. Swallowed here, it would look like a missing
        // encoder and make the store start downloading the shared one.
        if (RetryPolicy::isCancellation(error)) throw;
        resourceLogger().warning("Failed to fetch per-language Mimi encoder for " + raw + ": " + error.what() +
                                 ". Falling back to the shared encoder + reprojection.");
        return std::nullopt;
    }
}

// The cleaned name becomes part of the local path and of the repository path, so a name with
// nothing left after cleaning is rejected before either is built.
PocketTtsVoiceData ensureVoice(const std::string& name, PocketTtsLanguage language, const fs::path& languageRoot) {
    const auto voice = PocketTtsConstantsLoader::sanitizedVoiceName(name);
    if (voice.empty()) throw PocketTTSError::processingFailed("Invalid voice name: " + name);
    const auto fileName = voice + ".safetensors";
    const auto file = languageRoot / Names::constantsBinDir / fileName;
    if (!entryExists(file)) {
        const std::string raw(rawValue(language));
        // This fetch does not create folders, so constants_bin has to exist already. If another
        // caller writes the voice first, the fetch returns without a request.
        fetchSingleFile({languageRoot, file, repoSubdirectory(language) + "/constants_bin/" + fileName,
                         voice + " voice prompt (" + raw + ")",
                         "Downloading voice '" + voice + "' for " + raw + " from HuggingFace (" + fileName + ")...",
                         [voice](std::size_t bytes) {
                             // Whole kilobytes, rounded down: 2047 bytes are shown as 1 KB.
                             return "Downloaded voice '" + voice + "' (" + std::to_string(bytes / 1024) + " KB)";
                         },
                         false});
    }
    return PocketTtsConstantsLoader::loadVoice(name, languageRoot);
}

} // namespace halvenmoor::PocketTtsResourceDownloader
