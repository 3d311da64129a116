/*
 * Maps a variant to its folder below the models root and fetches what is not there yet.
 * ensureModels() treats the repository folder as a whole, while ensureVoicePack() gets a single
 * voice and, for one repository, can fall back to a JSON form that it converts. Both take the
 * existence of a file as proof that it is usable, so voice packs are checked for size or parsed
 * before they are written. Single files go through fetchRepositoryFile(), which applies the
 * offline switch.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"

#include <algorithm>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/RequiredModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelCacheMigration.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneVocab.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::KokoroAneResourceDownloader {

const AppLogger& downloaderLogger() {
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe, so callers need no set-up order.
    static const AppLogger logger("KokoroAneResourceDownloader");
    return logger;
}

std::string fetchRepositoryFile(const std::string& repository, const std::string& path, const std::string& description) {
    // The address is resolved before the offline test, so a malformed one is reported as such even
    // when offline.
    const auto url = ModelRegistry::resolveModel(repository, path, "main");
    if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetch(" + description + ")");
    return AssetDownloader::fetchData(url, description, ModelHub::session(), downloaderLogger());
}

fs::path modelsRoot(const std::optional<fs::path>& directory) {
    // A given root is returned as it is and not created here; only the default goes through the
    // cache directory's ensure().
    if (directory) return *directory;
    return TtsCacheDirectory::ensure() / std::string(modelsSubdirectory);
}

fs::path repoDirectory(KokoroAneVariant variant, const std::optional<fs::path>& directory) {
    return modelsRoot(directory) / std::string(folderName(repo(variant)));
}

namespace {

/// The seven stage bundles and the variant's extra files.
ModelNames::NameSet requiredKokoroFiles(KokoroAneVariant variant) {
    return ModelNames::getRequiredModelNames(repo(variant), std::nullopt);
}

/// Letters, numbers and "_" of the name, in order.
std::string sanitisedVoiceName(const std::string& voice) {
    std::u32string kept;
    for (const auto scalar : platform::u32FromUtf8(voice)) {
        const auto category = platform::generalCategory(scalar);
        using Category = platform::GeneralCategory;
        // Relies on the enumeration listing the letter categories first, with Lo as the last of
        // them. Dots and slashes match neither test, so the result is a single path component:
        // "../af_heart" becomes "af_heart". Different spellings can meet in one file, as
        // "af-heart" and "afheart" do.
        const bool letter = category <= Category::Lo;
        const bool number = category == Category::Nd || category == Category::Nl || category == Category::No;
        if (letter || number || scalar == U'_') kept.push_back(scalar);
    }
    return platform::utf8FromU32(kept);
}

} // namespace

fs::path ensureModels(KokoroAneVariant variant, const std::optional<fs::path>& directory,
                      const DownloadProgressHandler& progressHandler) {
    const auto root = modelsRoot(directory);
    const auto folder = root / std::string(folderName(repo(variant)));
    const auto required = requiredKokoroFiles(variant);
    // Has to come before the completeness check, so that the check sees the folder as the
    // migration leaves it.
    KokoroAneModelCacheMigrationCoordinator::shared().migrateIfNeeded(repo(variant), root, folder, progressHandler);
    // One missing name is enough to start the download. Only existence is tested, not content, and
    // the error code makes a path that cannot be examined count as missing.
    const bool complete = std::all_of(required.begin(), required.end(), [&](const std::string& name) {
        std::error_code error;
        return fs::exists(folder / name, error);
    });
    const std::string variantName(rawValue(variant));
    if (complete) {
        downloaderLogger().info("Kokoro " + variantName + " models found in cache at " + folder.string());
        return folder;
    }
    downloaderLogger().info("Downloading Kokoro " + variantName + " models from HuggingFace...");
    // The hub is given the models root, not the repository folder, so it has to place the files
    // under the same folder name that was used to build the returned path.
    ModelHub::download(repo(variant), root, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler);
    return folder;
}

fs::path ensureVoicePack(const std::string& voice, const fs::path& repoDirectory, KokoroAneVariant variant) {
    const auto name = sanitisedVoiceName(voice);
    // A name made only of punctuation or spaces ends up empty and would otherwise turn into the
    // file ".bin". The message shows the name as the caller gave it.
    if (name.empty()) throw KokoroAneError::downloadFailed("Invalid voice name: " + voice);
    const auto fileName = name + ".bin";
    const auto localPath = useVoicesSubdir(variant) ? "voices/" + fileName : fileName;
    const auto destination = repoDirectory / localPath;
    std::error_code error;
    // Voices already on disk return here without waiting for the folder lock.
    if (fs::exists(destination, error)) return destination;
    // The folder must exist before the lock on it is taken below.
    fs::create_directories(destination.parent_path());

    // Writers of this folder take turns; a pack another writer just finished is used as it is.
    const ModelFolderLock folderLock(destination.parent_path());
    if (fs::exists(destination, error)) return destination;
    const auto variantName = std::string(rawValue(variant));
    downloaderLogger().info("Downloading voice pack '" + name + "' (" + variantName + ") from HuggingFace...");
    const auto repository = remotePath(repo(variant));
    const auto notFound = [&] { return KokoroAneError::voiceNotFound(voice, variant, knownVoices(variant)); };
    // Stays empty when the fetch fails, so the size test below handles a failed fetch and a body
    // of the wrong length in the same way.
    std::string body;
    try {
        body = fetchRepositoryFile(repository, subPath(repo(variant)).value_or("") + "/" + localPath,
                                   name + " voice pack");
    } catch (const DownloadError& failure) {
        // Being offline is passed on as it is; swallowed here, it would end up reported as an
        // unknown voice. Other fetch errors fall through to the size test.
        if (failure.kind() == DownloadError::Kind::networkDisabled) throw;
    } catch (const std::exception&) {
    }
    // Only the fetch may fail over to the fallback: a write error ends the call.
    if (body.size() == KokoroAneVoicePack::byteCount) {
        // Only a body of exactly the pack's size gets here, so an error page or a cut-off transfer
        // is not stored. The atomic write keeps the unlocked existence test above from seeing a
        // half-written pack.
        platform::writeFileAtomically(destination, body);
        downloaderLogger().info("Downloaded voice pack '" + name + "' (" + std::to_string(body.size() / 1024) + " KB)");
        return destination;
    }
    // Only this repository has the JSON fallback; for the others a failed or wrongly sized raw
    // pack is final.
    if (repo(variant) != Repo::kokoroAne) throw notFound();

    // Unlike the raw pack's path, this one does not get the variant's sub path in front.
    const auto jsonPath = "voices/" + name + ".json";
    std::string json;
    std::optional<KokoroAneVoicePack> pack;
    try {
        json = fetchRepositoryFile(repository, jsonPath, name + " voice pack (json)");
        pack.emplace(KokoroAneVoicePack::loadFromJSON(json));
    } catch (const std::exception&) {
        // A failed fetch and JSON that cannot be read as a pack both end as voiceNotFound, which
        // carries the list of known voices.
        throw notFound();
    }
    // The converted pack is stored under the raw pack's ".bin" name, so later calls find it in the
    // first existence test and do not convert again.
    platform::writeFileAtomically(destination, pack->binaryData());
    downloaderLogger().info("Converted voice pack '" + name + "' from " + jsonPath + " (" + std::to_string(json.size() / 1024) +
                            " KB \u2192 510 KB)");
    return destination;
}

} // namespace halvenmoor::KokoroAneResourceDownloader
