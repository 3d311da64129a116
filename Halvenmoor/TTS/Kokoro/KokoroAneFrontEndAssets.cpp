// The front ends' assets, fetched by the resource downloader into the repository folders and
// the shared folder.

#include <algorithm>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseMecabDictionary.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::KokoroAneResourceDownloader {

namespace {

// Folder under the models root for the lexicon caches and the shared G2P bundles; the Mandarin and
// Japanese tables go into the repository folder passed by the caller instead.
constexpr std::string_view kokoroSharedFolder = "kokoro";

/// How one kind of directly fetched table is announced and described.
struct KokoroTableSet {
    std::string_view folder;       ///< "g2p" or "g2pw" in the repository folder
    std::string_view remoteFolder; ///< "ANE-zh/assets" or "ANE-zh/g2pw"
    // Tables are fetched in this order, and firstMissingKokoroTable walks the same order to name
    // the one that failed. The list must not be empty, because that function falls back to back().
    std::vector<std::string_view> files;
    std::string_view announcement; ///< "" for none
    std::string_view descriptionPrefix;
};

/// Fetches the set's missing tables in order into its folder and returns the folder. The
/// first failure is thrown; tables written before it stay.
fs::path fetchKokoroTables(const fs::path& repoDirectory, const KokoroTableSet& set) {
    const auto folder = repoDirectory / std::string(set.folder);
    std::error_code error;
    if (!fs::exists(folder, error)) fs::create_directories(folder);
    // Taken before the presence checks and held until the last table is written, so a caller that
    // had to wait for the lock looks afterwards and finds what the previous holder fetched.
    const ModelFolderLock folderLock(folder);
    for (const auto file : set.files) {
        const auto destination = folder / std::string(file);
        // Presence is the whole test and content is not checked, so a call repeated after a
        // partial failure resumes at the first absent table.
        if (fs::exists(destination, error)) continue;
        if (!set.announcement.empty())
            downloaderLogger().info(std::string(set.announcement) + "'" + std::string(file) + "' from " +
                                    std::string(KokoroAneConstants::g2pRemoteRepo) + "/" + std::string(set.remoteFolder) +
                                    "/...");
        const auto body = fetchRepositoryFile(std::string(KokoroAneConstants::g2pRemoteRepo),
                                              std::string(set.remoteFolder) + "/" + std::string(file),
                                              std::string(set.descriptionPrefix) + std::string(file));
        // The atomic write goes with the presence check above: a half-written table left by a
        // crash would otherwise pass for a cached one on the next call.
        platform::writeFileAtomically(destination, body);
        downloaderLogger().info("Cached " + std::string(file) + " (" + std::to_string(body.size() / 1024) + " KB)");
    }
    return folder;
}

/// The file the failure concerns, for the degraded messages: the first table still missing.
std::string firstMissingKokoroTable(const fs::path& repoDirectory, const KokoroTableSet& set) {
    // Relies on fetchKokoroTables stopping at its first failure: with files A, B and C, if A was
    // written and B failed, B is the first one absent and its name is returned.
    std::error_code error;
    for (const auto file : set.files)
        if (!fs::exists(repoDirectory / std::string(set.folder) / std::string(file), error)) return std::string(file);
    return std::string(set.files.back());
}

const KokoroTableSet& mandarinPinyinTables() {
    static const KokoroTableSet set{KokoroAneConstants::g2pSubdir,
                                    KokoroAneConstants::g2pRemoteSubdir,
                                    {KokoroAneConstants::g2pPinyinPhrasesFile, KokoroAneConstants::g2pPinyinSingleFile},
                                    "Downloading Mandarin G2P asset ",
                                    "Mandarin G2P asset "};
    return set;
}

// Uses the same folder as the pinyin tables, and so the same folder lock. One failed file makes
// ensureMandarinJiebaHmm give up the whole set.
const KokoroTableSet& mandarinJiebaTables() {
    static const KokoroTableSet set{KokoroAneConstants::g2pSubdir,
                                    KokoroAneConstants::g2pRemoteSubdir,
                                    {KokoroAneConstants::jiebaHmmStartFile, KokoroAneConstants::jiebaHmmTransFile,
                                     KokoroAneConstants::jiebaHmmEmitFile},
                                    "Downloading jieba HMM asset ",
                                    "jieba HMM asset "};
    return set;
}

// The empty announcement keeps fetchKokoroTables from logging before each download. The model
// bundle is not in this list; ensureMandarinG2pw checks for it separately.
const KokoroTableSet& mandarinG2pwTables() {
    static const KokoroTableSet set{KokoroAneConstants::g2pwSubdir,
                                    KokoroAneConstants::g2pwRemoteSubdir,
                                    {KokoroAneConstants::g2pwVocabFile, KokoroAneConstants::g2pwPolyphonicCharsFile},
                                    "",
                                    "Mandarin g2pW asset "};
    return set;
}

/// The shared folder of the models root, created when asked.
fs::path kokoroSharedFolderOf(const std::optional<fs::path>& directory, bool create) {
    const auto folder = modelsRoot(directory) / std::string(kokoroSharedFolder);
    if (create) fs::create_directories(folder);
    return folder;
}

fs::path fetchKokoroLexiconCache(std::string_view name, const std::optional<fs::path>& directory) {
    const auto folder = kokoroSharedFolderOf(directory, true);
    const auto destination = folder / std::string(name);
    std::error_code error;
    // Checked before offline mode and before the lock, so a cached lexicon is returned without
    // network access and without waiting for another download in the same folder.
    if (fs::exists(destination, error)) return destination;
    const auto url = ModelRegistry::resolveModel(std::string(KokoroAneConstants::g2pRemoteRepo), name, "main");
    if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetch(" + std::string(name) + ")");
    const ModelFolderLock folderLock(folder);
    return AssetDownloader::ensure({std::string(name), url, destination, true,
                                    AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)},
                                   ModelHub::session(), downloaderLogger());
}

} // namespace

// The pinyin tables are required: a failure to create the folder, fetch or write passes to the
// caller, unlike the two optional Mandarin sets below.
fs::path ensureMandarinG2P(const fs::path& repoDirectory, const DownloadProgressHandler&) {
    return fetchKokoroTables(repoDirectory, mandarinPinyinTables());
}

// Turns a failure into a warning and an empty result, on which mandarinG2PPipeline builds without
// HMM segmentation. A partly fetched set also gives an empty result, but the tables already
// written stay for the next attempt.
std::optional<fs::path> ensureMandarinJiebaHmm(const fs::path& repoDirectory) {
    const auto& set = mandarinJiebaTables();
    try {
        // fetchKokoroTables would create the folder too; doing it first lets a folder failure be
        // reported as such instead of being blamed on a table.
        fs::create_directories(repoDirectory / std::string(set.folder));
    } catch (const std::exception& error) {
        downloaderLogger().warning(std::string("Could not create jieba HMM cache dir: ") + error.what());
        return std::nullopt;
    }
    try {
        return fetchKokoroTables(repoDirectory, set);
    } catch (const std::exception& error) {
        downloaderLogger().warning("Jieba HMM asset '" + firstMissingKokoroTable(repoDirectory, set) + "' unavailable (" +
                                   error.what() + "); HMM segmentation disabled.");
        return std::nullopt;
    }
}

// Returns the folder only when the vocabulary, the polyphonic character list and the model bundle
// are in it, since loadMandarinG2pw opens the three from that one path. Anything less is logged
// and gives an empty result.
std::optional<fs::path> ensureMandarinG2pw(const fs::path& repoDirectory) {
    const auto& set = mandarinG2pwTables();
    const std::string dictOnly = " \u2014 Mandarin G2P will run dict-only";
    try {
        fs::create_directories(repoDirectory / std::string(set.folder));
    } catch (const std::exception& error) {
        downloaderLogger().info(std::string("g2pW assets unavailable (could not create cache dir: ") + error.what() + ")" +
                                dictOnly);
        return std::nullopt;
    }
    fs::path folder;
    try {
        folder = fetchKokoroTables(repoDirectory, set);
    } catch (const std::exception& error) {
        downloaderLogger().info("g2pW asset '" + firstMissingKokoroTable(repoDirectory, set) + "' unavailable (" +
                                error.what() + ")" + dictOnly);
        return std::nullopt;
    }
    // The bundle is looked for but not fetched here, so it must already be in the folder; the two
    // tables stay cached even when it is absent.
    const auto bundle = folder / std::string(KokoroAneConstants::g2pwModelBundle);
    std::error_code error;
    if (!fs::exists(bundle, error)) {
        downloaderLogger().info("g2pW CoreML bundle missing at " + bundle.string() + dictOnly);
        return std::nullopt;
    }
    return folder;
}

// Unlike the Mandarin tables, a cached file is validated on each call and fetched again when
// rejected. The folder stays locked over the whole pass, so the check, the removal and the
// download of a file happen under one lock. A failed download is thrown.
fs::path ensureJapaneseG2P(const fs::path& repoDirectory) {
    const auto folder = repoDirectory / std::string(KokoroAneConstants::g2pSubdir);
    fs::create_directories(folder);
    const ModelFolderLock folderLock(folder);
    for (const auto file : KokoroAneConstants::japaneseG2PFiles) {
        const auto path = folder / std::string(file);
        std::error_code error;
        if (fs::exists(path, error)) {
            try {
                // Throws on a file it rejects; a normal return leads to the next file, so a fully
                // valid cache reaches neither the offline check nor the network.
                validateJapaneseG2PAsset(file, path);
                continue;
            } catch (const std::exception& rejection) {
                downloaderLogger().warning("Cached Japanese G2P asset '" + std::string(file) + "' rejected (" +
                                           rejection.what() + "); re-downloading");
                // This overload reports through the error code instead of throwing; the exists
                // check further down decides whether the removal worked.
                fs::remove(path, error);
            }
        }
        downloaderLogger().info("Downloading Japanese G2P asset '" + std::string(file) + "' from " +
                                std::string(KokoroAneConstants::g2pRemoteRepo) + "/" +
                                std::string(KokoroAneConstants::japaneseG2PRemoteSubdir) + "/...");
        const auto url = ModelRegistry::resolveModel(
            std::string(KokoroAneConstants::g2pRemoteRepo),
            std::string(KokoroAneConstants::japaneseG2PRemoteSubdir) + "/" + std::string(file), "main");
        if (fs::exists(path, error)) continue; // a rejected file that could not be removed stays
        if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetch(Japanese G2P asset " + std::string(file) + ")");
        AssetDownloader::ensure({"Japanese G2P asset " + std::string(file), url, path, true,
                                 AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover)},
                                ModelHub::session(), downloaderLogger());
    }
    return folder;
}

fs::path ensureLexiconCache(std::string_view name, const std::optional<fs::path>& directory) {
    return fetchKokoroLexiconCache(name, directory);
}

// Returns the folder that holds the lexicon, not the file itself. A failure is logged and gives an
// empty result instead of an exception.
std::optional<fs::path> ensureEnglishLexicon(const std::optional<fs::path>& directory) {
    try {
        return fetchKokoroLexiconCache(KokoroAneConstants::englishLexiconCacheFile, directory).parent_path();
    } catch (const std::exception& error) {
        downloaderLogger().warning(std::string("English lexicon cache unavailable (") + error.what() +
                                   ") \u2014 falling back to BART G2P only");
        return std::nullopt;
    }
}

void ensureG2PAssets(const std::optional<fs::path>& directory, const DownloadProgressHandler& progressHandler) {
    const auto root = modelsRoot(directory);
    const auto folder = root / std::string(kokoroSharedFolder);
    const auto& required = ModelNames::G2P::requiredModels();
    // One absent name is enough to request the group; a name that cannot be probed counts as
    // absent.
    if (std::all_of(required.begin(), required.end(), [&](const std::string& name) {
            std::error_code error;
            return fs::exists(folder / name, error);
        }))
        return;
    downloaderLogger().info("Downloading shared kokoro G2P assets from HuggingFace...");
    // This overload gets the models root, whereas the one in ensureMultilingualG2PAssets gets the
    // kokoro folder itself, so the two paths are not interchangeable.
    ModelHub::download(Repo::kokoro, root, std::string("g2p-only"), {}, DownloadConfig::defaultConfig(), progressHandler);
}

void ensureMultilingualG2PAssets(const std::optional<fs::path>& directory, const DownloadProgressHandler& progressHandler) {
    const auto folder = modelsRoot(directory) / std::string(kokoroSharedFolder);
    // Bundles are handled one by one, so a valid one is kept and only those that fail validation
    // are downloaded. The first download that fails is thrown and the rest are not tried.
    for (const auto& bundle : ModelNames::MultilingualG2P::requiredModels()) {
        try {
            // Validation answers by exception: a normal return goes on to the next bundle, while a
            // std::exception is swallowed and control falls through to the download.
            ModelHub::validateCompiledModel(folder / bundle, bundle);
            continue;
        } catch (const std::exception&) {
        }
        downloaderLogger().info("Downloading " + bundle + " from HuggingFace...");
        ModelHub::download(Repo::kokoro, bundle, folder, DownloadConfig::defaultConfig(), progressHandler);
    }
}

} // namespace halvenmoor::KokoroAneResourceDownloader
