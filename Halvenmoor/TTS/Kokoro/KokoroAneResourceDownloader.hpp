#pragma once
// Makes sure the files a Kokoro variant needs are in the local model cache, fetching what is
// missing from the model hub: the variant's repository folder (seven stage bundles, vocabulary,
// default voice), single voice packs (raw, or converted from the published JSON form), and the
// front ends' assets (pinyin, jieba and g2pW tables, the Japanese dictionary, lexicon caches,
// the shared grapheme-to-phoneme models). Holds no state. Every fetch honours the hub's offline
// switch, and writers of one folder take that folder's lock in turn.
//
// Layout: <models root>/kokoro-82m-coreml/ANE (English, Spanish, French), …/ANE-zh, …/ANE-ja,
// and the shared folder <models root>/kokoro; the models root defaults to
// TtsCacheDirectory::ensure()/"Models".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"

namespace halvenmoor {
class AppLogger;
} // namespace halvenmoor

namespace halvenmoor::KokoroAneResourceDownloader {

inline constexpr std::string_view modelsSubdirectory = "Models";

/// The given models root, or the default one (created with the cache folder).
std::filesystem::path modelsRoot(const std::optional<std::filesystem::path>& directory);
/// The variant's repository folder under the models root; touches no network and checks nothing.
std::filesystem::path repoDirectory(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory);

/// Runs the cache migration, then downloads the repository folder unless every required file is
/// there. Returns the folder. Throws the migration's and the model hub's errors.
std::filesystem::path ensureModels(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory,
                                   const DownloadProgressHandler& progressHandler = nullptr);

/// The voice's ".bin" file in the repository folder ("voices/" for Mandarin and Japanese),
/// fetched when missing: the raw pack, else (English, Spanish, French) the JSON pack at the
/// repository root, converted. Throws KokoroAneError (downloadFailed "Invalid voice name: …",
/// voiceNotFound), DownloadError (networkDisabled) and file-system errors.
std::filesystem::path ensureVoicePack(const std::string& voice, const std::filesystem::path& repoDirectory,
                                      KokoroAneVariant variant);

/// The "g2p" folder with both pinyin tables. Throws the fetch's errors.
std::filesystem::path ensureMandarinG2P(const std::filesystem::path& repoDirectory,
                                        const DownloadProgressHandler& progressHandler = nullptr);
/// The "g2p" folder with the three jieba tables, or none (with a warning).
std::optional<std::filesystem::path> ensureMandarinJiebaHmm(const std::filesystem::path& repoDirectory);
/// The "g2pw" folder with its two text files and the model bundle, or none (with a message).
std::optional<std::filesystem::path> ensureMandarinG2pw(const std::filesystem::path& repoDirectory);
/// The "g2p" folder with the five Japanese dictionary files; cached files are validated first
/// and fetched again when rejected. Throws the fetch's errors.
std::filesystem::path ensureJapaneseG2P(const std::filesystem::path& repoDirectory);
/// The lexicon cache file of that name in the shared folder, fetched when missing.
std::filesystem::path ensureLexiconCache(std::string_view name, const std::optional<std::filesystem::path>& directory);
/// The shared folder holding "us_lexicon_cache.json", or none (with a warning).
std::optional<std::filesystem::path> ensureEnglishLexicon(const std::optional<std::filesystem::path>& directory);
/// The English grapheme-to-phoneme model files in the shared folder.
void ensureG2PAssets(const std::optional<std::filesystem::path>& directory,
                     const DownloadProgressHandler& progressHandler = nullptr);
/// The two multilingual grapheme-to-phoneme bundles in the shared folder; a bundle is complete
/// when it passes the compiled-model check.
void ensureMultilingualG2PAssets(const std::optional<std::filesystem::path>& directory,
                                 const DownloadProgressHandler& progressHandler = nullptr);

/// The downloader's log ("KokoroAneResourceDownloader").
const AppLogger& downloaderLogger();
/// One GET of a file of the repository at revision "main" through the hub's session. Throws
/// ModelRegistry::Error (invalidURL), DownloadError (networkDisabled while offline, sending
/// nothing), the session's error, or AssetDownloader::Error (invalidResponse) for a status
/// outside 2xx.
std::string fetchRepositoryFile(const std::string& repository, const std::string& path, const std::string& description);

} // namespace halvenmoor::KokoroAneResourceDownloader
