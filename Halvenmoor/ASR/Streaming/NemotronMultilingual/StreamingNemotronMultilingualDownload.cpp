// Downloading one language group and chunk size of the multilingual model repository, with the
// repair of a known tokenizer defect in cached copies.

#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/Shared/NumberParsing.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <nlohmann/json.hpp>

namespace halvenmoor {

std::string StreamingNemotronMultilingualAsrManager::languageDirectory(const std::string& languageCode) {
    const auto lower = platform::lowercased(languageCode);
    for (const char* prefix : {"en", "es", "fr", "it", "pt", "de"})
        if (lower.starts_with(prefix)) return "latin";
    return "multilingual";
}

bool StreamingNemotronMultilingualAsrManager::tokenizerHasDuplicateBlank(const std::filesystem::path& tokenizerFile,
                                                                         const std::filesystem::path& metadataFile) {
    try {
        const auto blankIdx = NemotronMultilingualStreamingConfig::fromFile(metadataFile).blankIdx;
        const nlohmann::json document = platform::readJsonFile(tokenizerFile);
        if (!document.is_object()) return false;
        for (const auto& [key, value] : document.items())
            if (!value.is_string()) return false;
        for (const auto& [key, value] : document.items()) {
            if (value.get<std::string>() != "<blank>" || key.empty()) continue;
            const auto id = parseStrictInt64(key);
            if (id && *id != blankIdx) return true;
        }
    } catch (const std::exception&) {
        // An unreadable or malformed file is no known defect: the cached copy is used as it is.
    }
    return false;
}

std::filesystem::path StreamingNemotronMultilingualAsrManager::downloadVariant(
    const std::string& languageCode, std::int64_t chunkMs, const std::optional<std::filesystem::path>& to,
    const DownloadProgressHandler& progressHandler) {
    const AppLogger logger("NemotronMultilingualStreaming");
    const std::string subPath = languageDirectory(languageCode) + "/" + std::to_string(chunkMs) + "ms";
    const auto base = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    const auto root = base / std::string(folderName(Repo::nemotronMultilingual));
    const auto variant = root / subPath;
    const auto metadata = variant / "metadata.json";
    auto runDownload = [&] {
        ModelHub::download(Repo::nemotronMultilingual, subPath, root, DownloadConfig::defaultConfig(), progressHandler,
                           [](const std::string& path) { return path.find(".mlpackage") != std::string::npos; });
    };

    // Another check, download or repair of the same variant finishes first. (The transfer itself
    // takes the variant folder's own lock, so this one has a name of its own.)
    auto turn = variant;
    turn += ".repair";
    const ModelFolderLock lock(turn);
    std::error_code error;
    if (!std::filesystem::exists(metadata, error)) {
        logger.info("Downloading multilingual variant " + subPath + " (.mlmodelc only)...");
        runDownload();
        return variant;
    }
    const auto tokenizer = variant / "tokenizer.json";
    if (!tokenizerHasDuplicateBlank(tokenizer, metadata)) {
        logger.info("Using cached multilingual variant at " + variant.string());
        return variant;
    }
    logger.warning("Cached tokenizer.json at " + tokenizer.string() +
                   " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file");
    auto backup = tokenizer;
    backup += ".corrupt";
    std::filesystem::remove(backup, error);
    std::filesystem::rename(tokenizer, backup); // its failure ends the call before any download
    try {
        runDownload();
    } catch (const std::exception& failure) {
        // Only into an empty place: a new file the failed download already put there stays, and
        // the backup beside it.
        platform::renameNoReplace(backup, tokenizer);
        logger.warning(std::string("Could not re-download tokenizer.json (") + failure.what() +
                       "); keeping the cached copy");
        return variant;
    }
    std::filesystem::remove(backup, error);
    logger.info("Repaired tokenizer.json for " + subPath);
    return variant;
}

std::shared_ptr<const SharedNemotronMultilingualModels> StreamingNemotronMultilingualAsrManager::downloadAndPreloadShared(
    const std::string& languageCode, std::int64_t chunkMs, const std::optional<std::filesystem::path>& to,
    std::optional<platform::MLModelConfiguration> configuration, const DownloadProgressHandler& progressHandler) {
    const auto variant = downloadVariant(languageCode, chunkMs, to, progressHandler);
    return preloadShared(variant, std::move(configuration));
}

} // namespace halvenmoor
