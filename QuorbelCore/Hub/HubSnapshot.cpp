/*
 * Serves a repository folder from the local mirror, either after refreshing it file by file or
 * after verifying what is already there. snapshot() chooses the road: online it lists the matching
 * names and runs one HubFileDownloader per name in sequence, offline it hands over to
 * offlineSnapshot(). The offline road walks the folder, narrows the files by pattern and insists
 * on a metadata record for each remaining file. Both roads use the same folder layout, so records
 * written online are the ones checked offline.
 */
#include "QuorbelCore/Hub/HubSnapshot.hpp"

#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/NetworkMonitor.hpp"
#include "QuorbelCore/Hub/HubFileDownloader.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace quorbel {
namespace {

// weakly_canonical follows links and tidies the path; when it fails, the path is used as given
// rather than raising an error.
std::string resolvedSnapshotPath(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path.string() : resolved.string();
}

// Matching one pattern is enough. An empty list matches nothing here, so the caller skips the
// filter when no patterns were given.
bool snapshotPatternMatches(const std::string& relativePath, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns)
        if (!matching({relativePath}, pattern).empty()) return true;
    return false;
}

} // namespace

std::vector<std::filesystem::path> regularFileURLs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(folder, std::filesystem::directory_options::none, error);
    if (error) return files;
    for (auto entry = entries; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        // An error while moving on ends the walk; the files found up to then are returned.
        if (error) break;
        const auto name = entry->path().filename().string();
        if (name.starts_with(".")) {
            // Hidden folders are not descended into, which keeps the ".cache" folder with records
            // and partial files out of the result.
            if (entry->is_directory()) entry.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        // Looks at the entry itself, not at a link's target. The test below then admits a link
        // only if its target is a regular file, so dangling links and links to folders drop out.
        const auto status = entry->symlink_status(statusError);
        if (statusError) throw std::filesystem::filesystem_error("Cannot read the attributes of a file", entry->path(), statusError);
        // Regular files, links to regular files included (their target is checked later).
        if (std::filesystem::is_regular_file(status) || (std::filesystem::is_symlink(status) && entry->is_regular_file(statusError)))
            files.push_back(entry->path());
    }
    return files;
}

std::filesystem::path offlineSnapshot(const std::filesystem::path& repoFolder, const std::vector<std::string>& patterns) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(repoFolder, error)))
        throw EnvironmentError::offlineModeError("Repository not available locally");
    std::string base = resolvedSnapshotPath(repoFolder);
    // The closing slash makes the prefix tests below stop at a folder boundary: "/m/repo2/a" does
    // not begin with "/m/repo/".
    if (base.empty() || base.back() != '/') base += '/';
    auto files = regularFileURLs(repoFolder);
    if (files.empty()) throw EnvironmentError::offlineModeError("No files available locally for this repository");
    if (!patterns.empty()) {
        std::vector<std::filesystem::path> selected;
        for (const auto& file : files) {
            const auto resolved = resolvedSnapshotPath(file);
            // With patterns, a file whose real location is outside the folder is passed over;
            // without patterns it reaches the loop below and raises an error.
            if (resolved.compare(0, base.size(), base) != 0) continue;
            // Patterns see the path relative to the folder after links were resolved:
            // "/m/repo/sub/a.json" under "/m/repo/" is matched as "sub/a.json".
            if (snapshotPatternMatches(resolved.substr(base.size()), patterns)) selected.push_back(file);
        }
        if (selected.empty()) throw EnvironmentError::offlineModeError("No files matching the requested patterns are available locally");
        files = std::move(selected);
    }
    const auto metadataFolder = repoMetadataLocation(repoFolder);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const auto resolved = resolvedSnapshotPath(file);
        if (resolved.compare(0, base.size(), base) != 0) throw EnvironmentError::offlineModeError("Metadata not available for " + name);
        // The record mirrors the file's relative path, so "sub/a.json" needs "sub/a.json.metadata"
        // below the metadata folder. A malformed record is deleted by this read and then counts as
        // missing.
        const auto metadata = readDownloadMetadata(metadataFolder / (resolved.substr(base.size()) + ".metadata"));
        if (!metadata) throw EnvironmentError::offlineModeError("Metadata not available for " + name);
        // Only a tag that looks like a SHA-256 can be compared with the content. For other tags
        // the existence of the record is the whole check.
        if (isValidHash(metadata->etag, HubApi::sha256Pattern) && computeFileHash(file) != metadata->etag)
            throw EnvironmentError::fileIntegrityError("Hash mismatch for " + name);
    }
    return repoFolder;
}

std::filesystem::path snapshot(const HubApi& hub, const HubApi::Repo& repo, const std::string& revision,
                               const std::vector<std::string>& patterns, const SnapshotProgressHandler& progressHandler,
                               const platform::CancellationToken& cancellation) {
    const auto repoDestination = hub.localRepoLocation(repo);
    const auto repoMetadataDestination = repoMetadataLocation(repoDestination);
    const bool monitorSaysOffline = NetworkMonitor::shared().state().shouldUseOfflineMode();
    // An explicit setting wins in both directions; the network monitor decides only when none was
    // made.
    if (hub.useOfflineMode.value_or(monitorSaysOffline)) return offlineSnapshot(repoDestination, patterns);

    const auto filenames = hub.getFilenames(repo, revision, patterns, cancellation);
    // The total is the number of files, and each file adds one unit whatever its size, so a small
    // JSON file weighs as much as a large one.
    const auto overall = platform::Progress::make(static_cast<std::int64_t>(filenames.size()));
    for (const auto& filename : filenames) {
        const auto fileProgress = platform::Progress::make(100);
        overall->addChild(fileProgress, 1);
        // The values are matched to the fields by position, so the order here has to follow the
        // declaration order in the struct.
        const HubFileDownloader downloader{hub, repo, revision, repoDestination, repoMetadataDestination, filename,
                                           hub.hfToken, hub.endpoint, hub.useBackgroundSession};
        try {
            downloader.download(
            [&](double fraction, std::optional<double> speed) {
                // Turns a fraction into whole percent, cutting off the rest: 0.456 gives 45.
                fileProgress->setCompletedUnitCount(static_cast<std::int64_t>(fraction * 100));
                // A state without a speed leaves the last known throughput standing.
                if (speed) {
                    fileProgress->setThroughput(speed);
                    overall->setThroughput(speed);
                }
                if (progressHandler) progressHandler(*overall);
            },
            cancellation);
        } catch (const platform::CancellationError&) {
            // The file's transfer was stopped: its metadata stays as it was, and the snapshot
            // ends as a cancelled one does between files.
            if (cancellation.isCancelled()) return repoDestination;
            // The caller's token was not cancelled, so the stop came from elsewhere and is passed
            // on as an error.
            throw;
        }
        if (cancellation.isCancelled()) return repoDestination;
        // A file that was kept reports no states, so its unit is filled here.
        fileProgress->setCompletedUnitCount(100);
    }
    // The one report that comes even when nothing had to be transferred or the listing was empty.
    if (progressHandler) progressHandler(*overall);
    return repoDestination;
}

} // namespace quorbel
