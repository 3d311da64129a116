/*
 * Keeps the catalogue of speech and speaker models and finds, downloads, measures and deletes
 * their copies on disk. Models come from the download root, which an override can move, from a
 * shared folder that is read but not written here, or from a bundled root. Paths are worked out
 * again on each call, so the answers follow the disk instead of a stored state. Deletion starts
 * from the copies under the download root and checks each path before removing it. The override
 * and the Whisper downloader are process-wide, each behind its own mutex.
 */
#include "VellacordCore/Speakers/ModelStore.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Platform/Foundation/DiskUsage.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Transcription/Engines/WhisperModels.hpp"

namespace vellacord {
namespace {

// The position is the link to ModelID: rawValue indexes this array with the enumerator's value and
// caseForRawValue casts the index back. Reordering either side alone would swap the models' names.
constexpr std::array<std::string_view, 5> modelRawValues = {"whisper-base-en", "speakers-standard", "parakeet-v2",
                                                             "whisper-large-v3-turbo", "nemotron-3"};
constexpr std::string_view nemotronFolderName = "nemotron-3-diarization";

// Guards overrideFolder. Both are function-local statics, so they are built on first use and do
// not depend on initialization order between source files.
std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<std::filesystem::path>& overrideFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

// Linux exposes the running program as this link. When it cannot be read, findBundledRoot gets no
// executable and skips its walk up the folders.
std::optional<std::filesystem::path> runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

/// Logs where preinstalled models come from whenever that place changes.
void noteBundledRoot(const std::optional<std::filesystem::path>& root) {
    static std::mutex mutex;
    // The outer optional says whether anything was logged yet, the inner one whether a folder was
    // found. A first lookup that finds nothing is therefore still logged, once. The lock covers
    // both comparison and update, so two threads do not log the same change.
    static std::optional<std::optional<std::filesystem::path>> logged;
    std::lock_guard lock(mutex);
    if (logged && *logged == root) return;
    logged = root;
    static const platform::Logger logger("llc.kestravine.vellacord", "ModelStore");
    if (root) {
        logger.write(platform::LogLevel::info, "Preinstalled models come from " + root->string());
    } else {
        logger.write(platform::LogLevel::info, "No folder of preinstalled models was found");
    }
}

// Uses the overload with an error code, so a path that cannot be examined counts as absent instead
// of throwing.
bool itemExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The Whisper variants: the library's model name, its folder under the download base and its
// tokenizer folder.
struct WhisperVariantFolders {
    std::string_view model;
    std::string_view tokenizer;
};
constexpr WhisperVariantFolders whisperBaseFolders{"openai_whisper-base.en", "whisper-base.en"};
constexpr WhisperVariantFolders whisperTurboFolders{"openai_whisper-large-v3-v20240930_turbo_632MB", "whisper-large-v3"};

std::filesystem::path whisperModelFolder(const WhisperVariantFolders& variant) {
    return ModelStore::downloadRoot() / "models/quorbelinc/ostrivox-coreml" / variant.model;
}
std::filesystem::path whisperTokenizerFolder(const WhisperVariantFolders& variant) {
    return ModelStore::downloadRoot() / "models/openai" / variant.tokenizer;
}

// The model and its tokenizer live in separate trees, and one item from each must exist. A model
// folder without its tokenizer counts as not installed.
bool whisperInstalled(const WhisperVariantFolders& variant) {
    return itemExists(whisperModelFolder(variant) / "AudioEncoder.mlmodelc") &&
           itemExists(whisperTokenizerFolder(variant) / "tokenizer.json");
}

// An item at the path, or a link there whose target may be gone.
bool isPresent(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself. Following it would report a dangling link as
    // missing, and the link would then not be listed for deletion.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::mutex& whisperDownloaderMutex() {
    static std::mutex mutex;
    return mutex;
}
// Access needs whisperDownloaderMutex. An empty function here makes download use
// downloadWhisperModel.
ModelStore::WhisperDownloader& whisperDownloaderSlot() {
    static ModelStore::WhisperDownloader downloader;
    return downloader;
}

// The absolute, lexically normal form without a trailing "/", links resolved as far as the path
// exists.
std::string resolvedModelPath(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    // Normalizing keeps a trailing slash, so the loop below strips it: "/m/" and "/m" must give
    // the same text for the comparison in isInside. The size test leaves a lone "/" as it is.
    std::string text = (error ? absolute : canonical).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

std::string_view rawValue(ModelID id) { return modelRawValues[static_cast<std::size_t>(id)]; }

// The first parameter carries just a type, which selects the overload for this enum. The text must
// match a raw value exactly, including case.
std::optional<ModelID> caseForRawValue(std::type_identity<ModelID>, std::string_view text) {
    for (std::size_t i = 0; i < modelRawValues.size(); ++i) {
        if (modelRawValues[i] == text) return static_cast<ModelID>(i);
    }
    return std::nullopt;
}

// The rows are built once and never changed, so references into them stay valid. download and
// deleteModel rely on this when they hold a row or its title.
const std::vector<ModelInfo>& ModelStore::catalog() {
    static const std::vector<ModelInfo> rows = [] {
        using Kind = ModelInfo::Kind;
        return std::vector<ModelInfo>{
            {ModelID::whisperBaseEnglish, Kind::speech, "Whisper base, English",
             "A small download. Fast and more accurate than the built-in PocketSphinx; best on clear speech, weaker "
             "on noisy or overlapping talk. English only.",
             false, 150000000, "OpenAI Whisper, MIT", LanguageCapabilities::whisper(false)},
            {ModelID::speakersStandard, Kind::speakers, "Standard speaker separation",
             "Built in. Finds who is speaking and takes a voice print for speaker memory.", true, 13000000,
             "pyannote segmentation (MIT) and WeSpeaker (Apache 2.0), converted by Dravenholt", std::nullopt},
            {ModelID::parakeetV2, Kind::speech, "NVIDIA Parakeet, English",
             "The most accurate choice for English, and fast. English only.",
             false, 470000000, "NVIDIA Parakeet TDT 0.6B v2, CC BY 4.0", LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::v2)},
            {ModelID::whisperLargeTurbo, Kind::speech, "Whisper large v3 turbo, many languages",
             "The most accurate choice for languages other than English. Slower and larger.", false, 650000000,
             "OpenAI Whisper, MIT", LanguageCapabilities::whisper(true)},
            {ModelID::nemotron3, Kind::speakers, "NVIDIA Nemotron 3 speaker separation (recommended)",
             "Up to 8 speakers. On five real two-person recordings it missed 1.9% of the speech against 11% for the "
             "standard model; on two AMI meetings it matched it.",
             false, 193000000, "NVIDIA Nemotron 3 Diarization, OpenMDW 1.1", std::nullopt},
        };
    }();
    return rows;
}

const ModelInfo& ModelStore::info(ModelID id) {
    for (const auto& row : catalog()) {
        if (row.id == id) return row;
    }
    return catalog().front(); // every id has a row
}

bool ModelStore::isInstalled(ModelID id) {
    switch (id) {
    case ModelID::whisperBaseEnglish: return whisperInstalled(whisperBaseFolders);
    case ModelID::whisperLargeTurbo: return whisperInstalled(whisperTurboFolders);
    case ModelID::parakeetV2: {
        std::error_code error;
        // One compiled model in the folder is enough. A missing or unreadable folder sets the
        // error, which ends the loop and gives false.
        for (std::filesystem::directory_iterator it(parakeetFolder(), error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename().string().ends_with(".mlmodelc")) return true;
        }
        return false;
    }
    // Looked up under the bundled root alone, and both the segmentation and the embedding model
    // must be there.
    case ModelID::speakersStandard: {
        const auto root = bundledRoot();
        return root && itemExists(*root / "speakers/pyannote_segmentation.mlmodelc") &&
               itemExists(*root / "speakers/wespeaker_v2.mlmodelc");
    }
    // Stricter than a look for a folder: the default preset counts as installed only when its
    // store reports no problem.
    case ModelID::nemotron3: return !NemotronModelStore::problem(std::string(DiarizerEngine::Nemotron::defaultPreset));
    }
    return false;
}

// Passing no folder restores the default location.
void ModelStore::setDownloadRootOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(overrideMutex());
    overrideFolder() = std::move(folder);
}

// Returns a copy made under the lock, so the caller holds no reference into the shared slot.
std::optional<std::filesystem::path> ModelStore::downloadRootOverride() {
    std::lock_guard lock(overrideMutex());
    return overrideFolder();
}

std::filesystem::path ModelStore::downloadRoot() {
    if (auto folder = downloadRootOverride()) return *folder;
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Models";
}

// Tries the environment value, then the resource folder, then assets/models beside the executable
// and in the folders above it, up to six levels. For /opt/app/build/bin/app it checks
// /opt/app/build/bin, /opt/app/build, /opt/app, /opt and finally /. An environment value that is
// empty or names nothing on disk falls through to the next source.
std::optional<std::filesystem::path> ModelStore::findBundledRoot(const std::optional<std::string>& environmentValue,
                                                                 const std::optional<std::filesystem::path>& resourceFolder,
                                                                 const std::optional<std::filesystem::path>& executable) {
    if (environmentValue && !environmentValue->empty() && itemExists(*environmentValue))
        return std::filesystem::path(*environmentValue);
    if (resourceFolder && itemExists(*resourceFolder / "Models")) return *resourceFolder / "Models";
    if (!executable) return std::nullopt;
    auto folder = executable->parent_path();
    for (int level = 0; level < 6; ++level) {
        if (itemExists(folder / "assets" / "models")) return folder / "assets" / "models";
        // The parent of the file system root is the root itself, so going on would test the same
        // folder again.
        if (!folder.has_relative_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ModelStore::bundledRoot() {
    std::optional<std::string> environmentValue;
    // getenv gives null for an unset variable, and a string must not be built from null.
    if (const char* value = std::getenv("VELLACORD_MODELS_DIR")) environmentValue = value;
    auto root = findBundledRoot(environmentValue, std::filesystem::path(VELLACORD_RESOURCES_DIR), runningExecutable());
    noteBundledRoot(root);
    return root;
}

std::filesystem::path ModelStore::sharedRoot() {
    return platform::StandardFolders::applicationSupport() / "Halvenmoor" / "Models";
}

// A copy under the download root wins over the shared one. With neither on disk the download path
// is returned, so a result does not mean that the model exists.
std::filesystem::path ModelStore::parakeetFolder() {
    const auto downloaded = downloadRoot() / "Halvenmoor" / "parakeet-tdt-0.6b-v2";
    if (itemExists(downloaded)) return downloaded;
    const auto shared = sharedRoot() / "parakeet-tdt-0.6b-v2";
    if (itemExists(shared)) return shared;
    return downloaded;
}

// Gives the folder that holds the model's folder, not the model's folder itself; the tests append
// the name. The order of preference is the same as in parakeetFolder.
std::filesystem::path ModelStore::nemotronRoot() {
    const auto own = downloadRoot() / "Halvenmoor";
    if (itemExists(own / nemotronFolderName)) return own;
    const auto shared = sharedRoot();
    if (itemExists(shared / nemotronFolderName)) return shared;
    return own;
}

// Gives a folder only when the lookup above really settled on the shared copy, which means that no
// copy was found under the download root. deleteModel uses this to explain a refusal and
// bytesOnDisk to count the shared bytes.
std::optional<std::filesystem::path> ModelStore::sharedFolder(ModelID id) {
    switch (id) {
    case ModelID::parakeetV2: {
        const auto shared = sharedRoot() / "parakeet-tdt-0.6b-v2";
        if (parakeetFolder().string() == shared.string()) return shared;
        return std::nullopt;
    }
    case ModelID::nemotron3:
        if (nemotronRoot().string() == sharedRoot().string()) return sharedRoot() / nemotronFolderName;
        return std::nullopt;
    case ModelID::whisperBaseEnglish:
    case ModelID::speakersStandard:
    case ModelID::whisperLargeTurbo: return std::nullopt;
    }
    return std::nullopt;
}

ModelStoreError ModelStoreError::bundled(const std::string& title) {
    return {Kind::bundled, title, title + " is part of the app and cannot be deleted."};
}

ModelStoreError ModelStoreError::notInstalled(const std::string& title) {
    return {Kind::notInstalled, title, title + " is not installed."};
}

ModelStoreError ModelStoreError::shared(const std::string& title) {
    return {Kind::shared, title,
            title + " is in Halvenmoor's shared folder, which other apps may use, so Vellacord does not delete it."};
}

// The second field holds the path here, where the other errors carry a title.
ModelStoreError ModelStoreError::outsideModelFolder(const std::string& path) {
    return {Kind::outsideModelFolder, path, path + " is not inside Vellacord's model folder, so it was not deleted."};
}

void ModelStore::setWhisperDownloader(WhisperDownloader downloader) {
    std::lock_guard lock(whisperDownloaderMutex());
    whisperDownloaderSlot() = std::move(downloader);
}

// Reports a message without a fraction first, then fractions as they arrive, and throws on
// failure. The target is always under the download root, even when a shared copy is in use. An
// empty progress function is allowed, hence the test before each call.
void ModelStore::download(ModelID id, const Progress& progress, const platform::CancellationToken& token) {
    const auto& title = info(id).title;
    const std::string downloading = "Downloading " + title + "…";
    if (progress) progress(std::nullopt, downloading);
    const halvenmoor::DownloadProgressHandler forward = [&](const halvenmoor::DownloadProgress& report) {
        if (progress) progress(report.fractionCompleted, downloading);
    };
    const auto createFolder = [](const std::filesystem::path& folder) {
        std::error_code error;
        // An existing folder is not an error for create_directories, so the error code is tested,
        // not the returned bool.
        std::filesystem::create_directories(folder, error);
        if (error) throw platform::FileError(folder, error.value(), "create the folder");
    };
    switch (id) {
    case ModelID::speakersStandard: throw ModelStoreError::bundled(title);
    case ModelID::whisperBaseEnglish:
    case ModelID::whisperLargeTurbo: {
        const auto root = downloadRoot();
        createFolder(root);
        // The function is copied under the lock and called after it is released. A long download
        // thus does not block setWhisperDownloader, and replacing the downloader meanwhile does
        // not affect this run.
        WhisperDownloader downloader;
        {
            std::lock_guard lock(whisperDownloaderMutex());
            downloader = whisperDownloaderSlot();
        }
        if (!downloader) downloader = downloadWhisperModel;
        const auto& variant = id == ModelID::whisperBaseEnglish ? whisperBaseFolders : whisperTurboFolders;
        downloader(std::string(variant.model), root, [&](double fraction) {
            if (progress) progress(fraction, downloading);
        });
        break;
    }
    case ModelID::parakeetV2: {
        const auto root = downloadRoot() / "Halvenmoor";
        createFolder(root);
        using halvenmoor::AsrModels;
        const auto folder = AsrModels::download(root / "parakeet-tdt-0.6b-v2", false, halvenmoor::AsrModelVersion::v2,
                                                halvenmoor::ParakeetEncoderPrecision::int8, forward, token);
        // Loading proves the downloaded set can be used; the models are dropped again.
        AsrModels::load(folder, std::nullopt, halvenmoor::AsrModelVersion::v2, halvenmoor::ParakeetEncoderPrecision::int8,
                        std::nullopt, forward, token);
        break;
    }
    case ModelID::nemotron3:
        NemotronModelStore::download(halvenmoor::Nemotron3Config::fast128(), downloadRoot() / "Halvenmoor", forward);
        break;
    }
    // Reached only when nothing above threw, so a failed download or a failed trial load never
    // reports that the model is ready.
    if (progress) progress(1.0, title + " is ready.");
}

// Lists copies under the download root, never shared or bundled ones. The two Whisper folders are
// listed whether or not they exist, while Parakeet and Nemotron appear only when present, so
// callers that need real folders must filter as presentModelFolders does.
std::vector<std::filesystem::path> ModelStore::folders(ModelID id) {
    const auto root = downloadRoot();
    const auto ifPresent = [](std::filesystem::path folder) {
        return isPresent(folder) ? std::vector<std::filesystem::path>{std::move(folder)} : std::vector<std::filesystem::path>{};
    };
    switch (id) {
    case ModelID::whisperBaseEnglish:
        return {whisperModelFolder(whisperBaseFolders), whisperTokenizerFolder(whisperBaseFolders)};
    case ModelID::whisperLargeTurbo:
        return {whisperModelFolder(whisperTurboFolders), whisperTokenizerFolder(whisperTurboFolders)};
    case ModelID::speakersStandard: return {};
    case ModelID::parakeetV2: return ifPresent(root / "Halvenmoor/parakeet-tdt-0.6b-v2");
    case ModelID::nemotron3: return ifPresent(root / "Halvenmoor" / nemotronFolderName);
    }
    return {};
}

namespace {

std::vector<std::filesystem::path> presentModelFolders(ModelID id) {
    auto folders = ModelStore::folders(id);
    std::erase_if(folders, [](const std::filesystem::path& folder) { return !isPresent(folder); });
    return folders;
}

} // namespace

// A model found only in the shared folder has no folder of its own here and so cannot be deleted.
bool ModelStore::canDelete(ModelID id) {
    if (info(id).bundled || presentModelFolders(id).empty()) return false;
    // Its installed check can fail while files are on disk; returning early lets such a copy be
    // removed too.
    if (id == ModelID::nemotron3) return true;
    return isInstalled(id);
}

void ModelStore::deleteModel(ModelID id) {
    const auto& row = info(id);
    if (row.bundled) throw ModelStoreError::bundled(row.title);
    if (!canDelete(id)) {
        // The shared case is tested first, because a shared model does work and "not installed"
        // would be the wrong reason to give.
        if (sharedFolder(id)) throw ModelStoreError::shared(row.title);
        throw ModelStoreError::notInstalled(row.title);
    }
    const auto present = presentModelFolders(id);
    const auto root = downloadRoot();
    // All folders are checked before the first is removed, so one refused path leaves the whole
    // model in place.
    for (const auto& folder : present)
        if (!isInside(folder, root)) throw ModelStoreError::outsideModelFolder(folder.string());
    for (const auto& folder : present) {
        // Repeated right before the removal, because the answer depends on links on disk, which
        // can change while an earlier folder is being removed.
        if (!isInside(folder, root)) throw ModelStoreError::outsideModelFolder(folder.string());
        std::error_code error;
        // For a symbolic link, remove_all deletes the link and not what it points to.
        std::filesystem::remove_all(folder, error);
        // Stops at the first failure; folders already removed are not restored.
        if (error) throw platform::FileError(folder, error.value(), "remove");
    }
}

// The two parts do not count one model twice, since sharedFolder answers only when no copy of its
// own was found. The built-in speaker models have neither part and give 0.
std::int64_t ModelStore::bytesOnDisk(ModelID id) {
    std::int64_t total = 0;
    for (const auto& folder : folders(id)) total += platform::allocatedBytes(folder);
    if (const auto shared = sharedFolder(id)) total += platform::allocatedBytes(*shared);
    return total;
}

// True only for a path strictly below the root. With root /m, the folder /m/models/a passes
// because its parent /m/models starts with "/m/"; /m itself fails because its parent is "/".
bool ModelStore::isInside(const std::filesystem::path& folder, const std::filesystem::path& root) {
    for (const auto& component : folder)
        if (component == "." || component == "..") return false;
    // A trailing slash leaves the last name empty. Without this test "/m/" would have the parent
    // "/m", equal to the root, and the root itself would pass.
    const auto last = folder.filename();
    if (last.empty() || last == "/") return false;
    const std::string rootPath = resolvedModelPath(root);
    // With "/" as root, a top-level folder such as /x would match, its parent being "/".
    if (rootPath == "/") return false;
    // Resolves the parent and not the folder, so a link kept inside the root is judged by where it
    // lies, not by its target.
    const std::string parent = resolvedModelPath(folder.parent_path());
    // The added slash keeps a sibling such as /m2 from passing as part of /m.
    return parent == rootPath || parent.starts_with(rootPath + "/");
}

} // namespace vellacord
