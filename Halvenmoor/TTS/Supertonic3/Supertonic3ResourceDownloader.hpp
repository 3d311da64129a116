#pragma once
// Makes sure the Supertonic 3 models, their companion files and voice styles are in the
// repository folder ("supertonic-3" under the synthesis cache's "Models" folder, or under a
// folder the caller gives), fetching what is missing from the model hub.

#include <filesystem>
#include <optional>
#include <string>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"

namespace halvenmoor {

struct Supertonic3ResourceDownloader {
    /// The base folder: `directory`, or the synthesis cache's "Models" folder (created).
    static std::filesystem::path baseDirectory(const std::optional<std::filesystem::path>& directory);
    /// The repository folder once every file the variant needs is there. Throws
    /// Supertonic3Error (downloadFailed) and the cache folder's file-system errors.
    static std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
                                              const std::optional<std::string>& veVariant,
                                              const DownloadProgressHandler& progressHandler = nullptr);
    /// The voice's style file, fetched alone when missing. Throws Supertonic3Error (downloadFailed).
    static std::filesystem::path downloadVoiceStyle(Supertonic3Voice voice,
                                                    const std::optional<std::filesystem::path>& directory,
                                                    const DownloadProgressHandler& progressHandler = nullptr);
    /// The voice's style, fetched when missing and loaded.
    static Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice,
                                                const std::optional<std::filesystem::path>& directory,
                                                const DownloadProgressHandler& progressHandler = nullptr);
};

} // namespace halvenmoor
