#pragma once
// The lowest layer between the model hub and the model families: the offline switch, the
// settings of the shared download session, revision markers, preparing a repository folder for
// a revision, the tests whether a file needs downloading, the structure check of a compiled
// model bundle, and the removal of corrupted or unwanted caches. Nothing here uses the network.

#include <filesystem>
#include <optional>
#include <string_view>

#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"

namespace halvenmoor::ModelHub {

/// The process-wide offline switch, false at start and never stored. Downloads and fetches read
/// it at each decision point and, while it is on, throw or log instead of using the network.
bool offlineMode();
void setOfflineMode(bool offline);

/// The settings of the one session shared by listings and whole-file fetches.
struct SessionConfiguration {
    /// From `https_proxy` and `http_proxy`, read once.
    std::optional<ModelRegistry::ProxyConfiguration> proxies;
    bool operator==(const SessionConfiguration&) const = default;
};

/// Made once, on first use, from the environment.
const SessionConfiguration& sessionConfiguration();

/// The file directly inside a repository folder that names the pinned revision it holds.
inline constexpr std::string_view revisionMarkerFileName = ".halvenmoor-revision";

/// True when the folder holds `revision`: its marker, trimmed, equals it, or it has no readable
/// marker and the revision is "main". A folder that disagrees counts as holding nothing.
bool revisionMatches(const std::filesystem::path& folder, std::string_view revision);

/// True when the named file (relative, may hold "/") must be fetched into the folder: it is
/// absent, or it is a compiled bundle (".mlmodelc") that fails the structure check or still holds
/// a ".partial" leftover of an interrupted download.
bool needsDownload(std::string_view name, const std::filesystem::path& folder);

/// True when nothing exists at folder/name.
bool fileIsMissing(std::string_view name, const std::filesystem::path& folder);

/// Checks that a compiled bundle is a folder holding its ONNX model files ("model.onnx" or one
/// file per function). Throws a DomainError of the Cocoa domain: code 4 when nothing is there,
/// 259 when it is not a folder or holds no model file; `name` is used in the messages.
void validateCompiledModel(const std::filesystem::path& bundle, std::string_view name);

/// Makes the folder ready for a download at `revision`: kept as it is when it holds that
/// revision; otherwise emptied, recreated and, for a revision other than "main", marked before
/// the first file arrives. Throws the file system's errors.
void prepareCacheDirectory(const std::filesystem::path& folder, std::string_view revision);

/// Creates the folder with its parents; a file that stands where a folder of the path must be
/// is removed (with a warning) and replaced by a folder. Throws the file system's errors.
void ensureDirectory(const std::filesystem::path& directory);

/// Removes the folder and everything in it; a folder that is not there is no error, and a
/// failure is logged, never thrown.
void deleteCorruptedCache(const std::filesystem::path& folder);

/// Removes the repository's folder inside `directory` (a models root), never anything outside
/// that root. Errors, including absence, are ignored.
void clearCache(Repo repo, const std::filesystem::path& directory);

/// Removes the repository's folder inside `directory` (a models root) and everything in it,
/// never anything outside that root: a folder that is a symbolic link loses the link, not its
/// target. Absence is no error; a failed removal throws the file system's error.
void removeRepositoryFolder(Repo repo, const std::filesystem::path& directory);

/// Removes the default models root and the speech-synthesis cache root, with every repository
/// in them; roots that callers chose elsewhere are not touched.
void clearAllCaches();

} // namespace halvenmoor::ModelHub
