#pragma once
// Keeping one file of a hub repository current in the local mirror: the hub's metadata for it
// (commit, entity tag, size, location) is compared with the file's ".metadata" record; the local
// copy stays when the commit or the entity tag still matches (or its SHA-256 equals a 64-hex
// tag), otherwise it is fetched again, resuming from the tag's ".incomplete" partial file.
// Names from the listing and tags from the headers are checked before they become paths.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Dispatch/Cancellation.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"

namespace quorbel {

/// What the hub says about a remote file.
struct FileMetadata {
    std::optional<std::string> commitHash;
    std::optional<std::string> etag;
    std::string location;
    std::optional<std::int64_t> size;
    bool operator==(const FileMetadata&) const = default;
};

/// The HEAD answer for `url` read as file metadata: "X-Repo-Commit"; "X-Linked-Etag", else
/// "Etag", normalised; "Location" for a 302, else the answering URL; "X-Linked-Size", else
/// "Content-Length", when a whole decimal number. Throws the hub client's errors.
FileMetadata getFileMetadata(const HubApi& hub, const std::string& url, const platform::CancellationToken& cancellation = {});

/// A size header's value: an optional sign and digits only, else none.
std::optional<std::int64_t> parseSizeHeader(const std::string& text);

struct HubFileDownloader {
    using ProgressHandler = std::function<void(double fraction, std::optional<double> bytesPerSecond)>;

    HubApi hub;
    HubApi::Repo repo;
    std::string revision;
    std::filesystem::path repoDestination;
    std::filesystem::path repoMetadataDestination;
    std::string relativeFilename;
    std::optional<std::string> hfToken;
    std::optional<std::string> endpoint;
    bool backgroundSession = false;

    /// endpoint[/datasets|/spaces]/owner/name/resolve/<revision, "/" escaped>/R
    std::string source() const;
    bool localCopyExists() const;
    std::filesystem::path localCopy() const { return repoDestination / relativeFilename; }

    /// Returns the local copy's path. The handler hears each `downloading` state of a transfer,
    /// never when the local copy stays. Throws EnvironmentError (a refused name or tag,
    /// incomplete metadata from the hub, a metadata file that cannot be written), the hub client's
    /// errors, the transfer's error, and platform::CancellationError when cancelled (the metadata
    /// file then stays as it was).
    std::filesystem::path download(const ProgressHandler& progressHandler = {},
                                   const platform::CancellationToken& cancellation = {}) const;
};

} // namespace quorbel
