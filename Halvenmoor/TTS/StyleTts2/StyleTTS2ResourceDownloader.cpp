/*
 * Makes sure the engine's files are on disk by checking the expected names and downloading only
 * when something is absent. Each ensure function works out its folder, returns early when the
 * files exist, and otherwise reports a failed transfer as a StyleTTS2Error. The file-system calls
 * stand outside the try blocks, so their errors keep their own type. Presence is the whole test:
 * the contents of existing files are not looked at here.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"

#include <algorithm>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/URLText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"

namespace halvenmoor {

namespace {

// Built on first use; the language makes this initialisation happen once even when several threads
// arrive together.
const AppLogger& styleTtsDownloaderLogger() {
    static const AppLogger logger("StyleTTS2ResourceDownloader");
    return logger;
}

// Existence alone is tested, which fits both plain files and bundle folders. An empty name set
// counts as present.
bool styleTtsAllPresent(const ModelNames::NameSet& names, const std::filesystem::path& folder) {
    return std::all_of(names.begin(), names.end(),
                       [&](const auto& name) { return std::filesystem::exists(folder / std::string(name)); });
}

std::string styleTtsErrorText(const std::exception& error) { return error.what(); }

} // namespace

std::filesystem::path StyleTTS2ResourceDownloader::defaultModelsRoot() {
    const auto root = TtsCacheDirectory::ensure() / "Models";
    std::filesystem::create_directories(root);
    return root;
}

std::filesystem::path StyleTTS2ResourceDownloader::ensureDefaultModels(const std::optional<std::filesystem::path>& directory,
                                                                       const DownloadProgressHandler& progressHandler) {
    // A directory given by the caller is used as it stands; only the default root is created here.
    const auto root = directory ? *directory : defaultModelsRoot();
    const auto folder = root / std::string(folderName(Repo::styletts2));
    // One missing bundle is enough to start the download for the repository, and a complete set
    // returns without calling the hub.
    if (styleTtsAllPresent(ModelNames::StyleTTS2::requiredModels(), folder)) {
        styleTtsDownloaderLogger().info("StyleTTS2 default models found in cache at " + folder.string());
        return folder;
    }
    styleTtsDownloaderLogger().info("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace…");
    try {
        ModelHub::download(Repo::styletts2, root, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed(styleTtsErrorText(error));
    }
    return folder;
}

// The size is checked first, through its list of bundle names, so an unsupported size throws
// before the disk or the network is touched.
void StyleTTS2ResourceDownloader::ensureBucket(int tokenSize, const std::filesystem::path& folder) {
    const auto names = ModelNames::StyleTTS2::bucketModels(tokenSize);
    if (names.empty()) throw StyleTTS2Error::noBucketAvailable(tokenSize);
    // The count decides whether to download and feeds the log line; the request below names the
    // bucket, not the single missing bundle.
    const auto missing = std::count_if(names.begin(), names.end(), [&](const auto& name) {
        return !std::filesystem::exists(folder / std::string(name));
    });
    if (missing == 0) return;
    const auto size = std::to_string(tokenSize);
    styleTtsDownloaderLogger().info("Fetching StyleTTS2 bucket T=" + size + " (" + std::to_string(missing) + " bundles)");
    // The folder is the repository's own; its one-component name is dropped to get the root.
    const auto root = folder.parent_path();
    // The folder must have no trailing separator: "/m/styletts2" gives the root "/m", but
    // "/m/styletts2/" would give "/m/styletts2". For size 64 the variant asked for is "t64".
    try {
        ModelHub::download(Repo::styletts2, root, "t" + size, {}, DownloadConfig::defaultConfig());
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed("bucket T=" + size + " — " + styleTtsErrorText(error));
    }
}

// Takes no directory, unlike ensureDefaultModels, because these files are read from the default
// root whatever root the stage models use.
void StyleTTS2ResourceDownloader::ensureG2PAssets(const DownloadProgressHandler& progressHandler) {
    const auto root = defaultModelsRoot();
    const auto folder = root / std::string(folderName(Repo::kokoro));
    if (styleTtsAllPresent(ModelNames::G2P::requiredModels(), folder)) return;
    styleTtsDownloaderLogger().info("Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace…");
    try {
        ModelHub::download(Repo::kokoro, root, "g2p-only", {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed("kokoro G2P assets: " + styleTtsErrorText(error));
    }
}

std::filesystem::path StyleTTS2ResourceDownloader::ensureLexiconCache() {
    const auto folder = defaultModelsRoot() / std::string(folderName(Repo::kokoro));
    // Created before the existence test, so the returned folder exists on both paths.
    std::filesystem::create_directories(folder);
    const std::string fileName = "us_lexicon_cache.json";
    const auto destination = folder / fileName;
    // An existing file returns before the address is built, so the registry is not consulted for
    // it.
    if (std::filesystem::exists(destination)) return folder;
    const auto address = ModelRegistry::baseURL() + "/" + ModelRegistry::resolvedRepo(remotePath(Repo::kokoro)) +
                         "/resolve/main/" + fileName;
    // Tested before the transfer, so a malformed address is reported as an invalid URL, not as a
    // failed download.
    if (!parseURL(address))
        throw StyleTTS2Error::downloadFailed(fileName + ": " + ModelRegistry::Error::invalidURL(address).what());
    try {
        // The fields are given by position, so their order must follow the descriptor's
        // declaration.
        AssetDownloader::ensure({fileName, address, destination, true,
                                 AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)},
                                ModelHub::session(), styleTtsDownloaderLogger());
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed(fileName + ": " + styleTtsErrorText(error));
    }
    return folder;
}

} // namespace halvenmoor
