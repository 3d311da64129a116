#pragma once
// The local mirror of a hub repository: per file, the local copy (repository folder / R), its
// ".metadata" file of three lines (commit, entity tag, time of writing) and its ".incomplete"
// partial files (one per entity tag), both below the metadata folder
// (repository folder / ".cache/huggingface/download"). Also the content check: SHA-256 of a
// local file against a 64-hex entity tag.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace quorbel {

/// What a ".metadata" file holds.
struct LocalDownloadFileMetadata {
    std::string commitHash;
    std::string etag;
    /// The metadata file's name with every ".metadata" removed.
    std::string filename;
    platform::Date timestamp;
    bool operator==(const LocalDownloadFileMetadata&) const = default;
};

/// The metadata folder of a repository folder.
std::filesystem::path repoMetadataLocation(const std::filesystem::path& repoDestination);

/// Refuses, with EnvironmentError.invalidMetadataError naming it, a repository path R that is
/// empty or absolute, has an empty, "." or ".." component or a control character (NUL, line
/// breaks …), or lies in the mirror's bookkeeping folder ".cache/huggingface".
void checkRelativeFilename(std::string_view relativeFilename);
/// Refuses an entity tag holding "/", ".." or a NUL, which would move the partial file's path.
void checkEtagForPath(std::string_view etag);
/// Refuses a path whose existing part leads, through a symbolic link, out of `root`.
void checkStaysInside(const std::filesystem::path& root, const std::filesystem::path& path);

/// The record of a metadata file; none when there is none. A file that cannot be read or is
/// invalid is logged, deleted and counts as absent; throws EnvironmentError.invalidMetadataError
/// when it cannot be deleted.
std::optional<LocalDownloadFileMetadata> readDownloadMetadata(const std::filesystem::path& metadataPath);
/// Writes "commit\netag\nseconds\n" atomically (parents created); throws
/// EnvironmentError.fileWriteError.
void writeDownloadMetadata(const std::string& commitHash, const std::string& etag, const std::filesystem::path& metadataPath);

/// SHA-256 of a file as 64 lower-case hexadecimal digits. Throws HubClientError.fileNotFound
/// when the file cannot be opened, and a platform::FileError when a read fails (never a digest
/// of part of the file).
std::string computeFileHash(const std::filesystem::path& file);

/// The regular expression finds a match in `hash` (HubApi::commitHashPattern,
/// HubApi::sha256Pattern); false for a pattern that does not compile.
bool isValidHash(const std::string& hash, std::string_view pattern);

/// One leading "W/" removed, then every '"' at both ends.
std::optional<std::string> normalizeEtag(const std::optional<std::string>& etag);

/// "file:///…" with the bytes outside the unreserved set and "/" escaped.
std::string fileURLText(const std::filesystem::path& path);

} // namespace quorbel
