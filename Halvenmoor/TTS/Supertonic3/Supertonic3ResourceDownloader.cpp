/*
 * Maps a caller's folder, or the default cache, to the repository folder and fills it from the
 * model hub when something is missing. Both the models and the single voices follow one path:
 * build the expected file paths, return at once if they exist, otherwise download and turn a
 * failure into downloadFailed. Presence on disk is the only cache test, so the contents are first
 * examined by whoever loads the files.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ResourceDownloader.hpp"

#include <algorithm>

#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"

namespace halvenmoor {
namespace {

// A function-local static is built on first use, and the language makes that safe across threads.
const AppLogger& supertonic3DownloadLogger() {
    static const AppLogger logger("Supertonic3ResourceDownloader");
    return logger;
}

std::filesystem::path supertonic3RepositoryFolder(const std::filesystem::path& base) {
    return base / std::string(folderName(Repo::supertonic3));
}

} // namespace

std::filesystem::path Supertonic3ResourceDownloader::baseDirectory(const std::optional<std::filesystem::path>& directory) {
    // A folder given by the caller is returned as it is, without being created here; only the
    // default one is.
    if (directory) return *directory;
    const auto base = TtsCacheDirectory::ensure() / "Models";
    std::filesystem::create_directories(base);
    return base;
}

std::filesystem::path Supertonic3ResourceDownloader::ensureModels(const std::optional<std::filesystem::path>& directory,
                                                                  const std::optional<std::string>& veVariant,
                                                                  const DownloadProgressHandler& progressHandler) {
    // Stands outside the try block below, so file-system errors from creating the cache folder
    // reach the caller unwrapped.
    const auto base = baseDirectory(directory);
    const auto repository = supertonic3RepositoryFolder(base);
    const auto required = ModelNames::Supertonic3::requiredFiles(veVariant);
    // One missing file is enough to start the download. The error_code overload makes a path that
    // can't be examined count as missing instead of throwing.
    const bool complete = std::all_of(required.begin(), required.end(), [&](const auto& name) {
        std::error_code error;
        return std::filesystem::exists(repository / std::string(name), error);
    });
    if (complete) {
        supertonic3DownloadLogger().info("Supertonic-3 assets found in cache at " + repository.string());
        return repository;
    }
    supertonic3DownloadLogger().info("Downloading Supertonic-3 CoreML assets from HuggingFace\u2026");
    try {
        // Takes the base folder, whereas the lookups above use the repository folder beneath it.
        // The voice download further down passes the repository folder itself.
        ModelHub::download(Repo::supertonic3, base, veVariant, {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (const std::exception& error) {
        throw Supertonic3Error::downloadFailed(error.what());
    }
    return repository;
}

std::filesystem::path Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice voice,
                                                                        const std::optional<std::filesystem::path>& directory,
                                                                        const DownloadProgressHandler& progressHandler) {
    const auto repository = supertonic3RepositoryFolder(baseDirectory(directory));
    const std::string name(rawValue(voice));
    // The same relative name serves the cache lookup, the download filter and the final check, so
    // the three can't drift apart.
    const auto relative = fileName(voice);
    const auto file = repository / relative;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        supertonic3DownloadLogger().info("Supertonic-3 voice " + name + " found in cache");
        return file;
    }
    supertonic3DownloadLogger().info("Downloading Supertonic-3 voice " + name + " from HuggingFace\u2026");
    try {
        // The predicate is true for every path except this voice's own file, which keeps the other
        // voices in the folder from being fetched.
        ModelHub::download(Repo::supertonic3, "voice_styles", repository, DownloadConfig::defaultConfig(), progressHandler,
                           [&](const std::string& path) { return path != relative; });
    } catch (const std::exception& failure) {
        throw Supertonic3Error::downloadFailed("voice " + name + ": " + failure.what());
    }
    // A download can finish without an error and still not have produced this file, for example
    // when no listed path equals the relative name. Checking here reports that as a download
    // failure and not later as an unreadable style.
    if (!std::filesystem::exists(file, error)) throw Supertonic3Error::downloadFailed("voice " + name + " missing after download");
    return file;
}

Supertonic3VoiceStyle Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice voice,
                                                                    const std::optional<std::filesystem::path>& directory,
                                                                    const DownloadProgressHandler& progressHandler) {
    // Download errors come from the inner call; errors in reading or parsing the file come from
    // the load.
    return Supertonic3VoiceStyle::load(downloadVoiceStyle(voice, directory, progressHandler));
}

} // namespace halvenmoor
