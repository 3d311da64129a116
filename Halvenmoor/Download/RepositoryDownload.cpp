/*
 * Fills a local folder from a repository listing in two ways. Both refuse offline mode, resolve
 * the revision, list the tree through a filter that drops unsafe paths, take a folder lock and
 * prepare the folder before any file is written. The first form works through the files a model
 * family needs one by one, then checks that every wanted name is on disk. The second takes
 * everything below one folder and keeps a bounded number of transfers running, with one shared
 * progress count.
 */
#include "Halvenmoor/Download/RepositoryDownload.hpp"

#include <algorithm>
#include <fstream>

#include "Halvenmoor/Download/HFTreeLister.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Download/Progress.hpp"
#include "Halvenmoor/Download/ResumableDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/RequiredModelNames.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::ModelHub {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// True for a bundle folder itself and for anything inside one: "a/X.mlmodelc" matches by its
// ending, "a/X.mlmodelc/model.mil" by the part in the middle.
bool isModelBundlePath(std::string_view path) {
    return endsWith(path, ".mlmodelc") || endsWith(path, ".mlpackage") || path.find(".mlmodelc/") != std::string_view::npos ||
           path.find(".mlpackage/") != std::string_view::npos;
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::int64_t byteTotal(const std::vector<RemoteFile>& files) {
    std::int64_t total = 0;
    // A negative size counts as 0, so it cannot pull the total down.
    for (const auto& file : files) total += std::max<std::int64_t>(file.size, 0);
    return total;
}

/// Keeps only entries whose paths can safely become local paths.
HFTreeLister::EntryFilter safely(HFTreeLister::EntryFilter include) {
    // The path check comes first, so `include` sees safe paths only. A rejected folder is not
    // listed further, which drops all that lies below it too.
    return [include = std::move(include)](const std::string& path, bool isDirectory) {
        if (!isSafeRelativePath(path)) {
            downloadLogger().warning("Skipping unsafe path in repository listing: " + path);
            return false;
        }
        return include(path, isDirectory);
    };
}

fs::path checkedLocalPath(const fs::path& folder, const std::string& relative, const std::string& path) {
    // `relative` is the path that gets checked and joined; `path` is the name in the repository
    // and serves only the error message.
    if (auto local = localPathInside(folder, relative)) return *local;
    throw DownloadError::invalidArtifact(path, "local path leaves the repository folder");
}

void report(const DownloadProgressHandler& handler, double fraction, DownloadPhase phase) {
    if (handler) handler({fraction, std::move(phase)});
}

} // namespace

bool isSafeRelativePath(std::string_view path) {
    // The cast matters where `char` is signed: bytes of 0x80 and above, as in UTF-8 names, would
    // be negative there and pass for control characters.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (path.empty() || path.front() == '/' || std::any_of(path.begin(), path.end(), isControl)) return false;
    std::size_t start = 0;
    // The `<=` gives a trailing slash one more round: for "a/" the second round starts at 2, the
    // size, finds an empty component and rejects the path. For "a" the start moves to 2, past the
    // size of 1, and the loop ends.
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const auto component = path.substr(start, slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = slash + 1;
    }
    return true;
}

std::optional<fs::path> localPathInside(const fs::path& folder, std::string_view relative) {
    if (!isSafeRelativePath(relative)) return std::nullopt;
    auto current = folder;
    std::size_t start = 0;
    while (start < relative.size()) {
        const auto slash = std::min(relative.find('/', start), relative.size());
        current /= std::string(relative.substr(start, slash - start));
        std::error_code error;
        // A link anywhere on the way could lead outside; the file itself may not be one either.
        if (fs::is_symlink(fs::symlink_status(current, error))) return std::nullopt;
        start = slash + 1;
    }
    return current;
}

bool includesRepositoryEntry(const std::string& path, bool isDirectory, const std::optional<std::string>& subPath,
                             const std::vector<std::string>& wantedPrefixes) {
    // The wanted prefixes end in "/", so the path gets one too before comparing. A folder is
    // related when it lies in a wanted one or leads to it: for the prefix "a/X.mlmodelc/", both
    // "a" and "a/X.mlmodelc/weights" are related, but "a/X.mlmodelc2" is not.
    const auto withSlash = path + "/";
    const bool related = std::any_of(wantedPrefixes.begin(), wantedPrefixes.end(), [&](const std::string& prefix) {
        return startsWith(withSlash, prefix) || startsWith(prefix, withSlash);
    });
    const bool insideWanted = std::any_of(wantedPrefixes.begin(), wantedPrefixes.end(),
                                          [&](const std::string& prefix) { return startsWith(path, prefix); });
    const bool noPrefixes = wantedPrefixes.empty();
    // For a folder the answer decides whether the listing goes down into it, so parents of wanted
    // names must be accepted as well.
    if (isDirectory) {
        if (!subPath) return noPrefixes || related;
        // Bundles below the sub-path that nobody asked for are left out here, before the wider
        // sub-path rule would let them in.
        if (isModelBundlePath(path) && !noPrefixes) return related;
        return path == *subPath || startsWith(path, *subPath + "/") || related;
    }
    if (!subPath) {
        // A wanted plain file also carries a slash in its prefix: "vocab.json" is looked for as
        // "vocab.json/", which no file path starts with. Only this comparison with the slash added
        // finds it.
        const bool isWantedName = std::find(wantedPrefixes.begin(), wantedPrefixes.end(), withSlash) != wantedPrefixes.end();
        return noPrefixes || insideWanted || isWantedName || endsWith(path, ".json") || endsWith(path, ".txt");
    }
    if (!startsWith(path, *subPath + "/")) return false;
    // Inside a bundle the file endings below do not count; otherwise the .json and .bin files of
    // unwanted bundles would come along.
    if (isModelBundlePath(path)) return noPrefixes || insideWanted;
    return noPrefixes || insideWanted || endsWith(path, ".json") || endsWith(path, ".model") || endsWith(path, ".bin");
}

std::set<std::string> requiredNamesNotListed(const std::set<std::string>& wanted, const std::set<std::string>& found) {
    std::set<std::string> missing;
    for (const auto& name : wanted) {
        // Bundles are folders, while `found` holds the last components of files, so they could not
        // be matched here.
        if (endsWith(name, ".mlmodelc") || endsWith(name, ".mlpackage")) continue;
        if (!found.count(lastComponent(name))) missing.insert(name);
    }
    return missing;
}

bool includesMissingRootFile(const std::string& path, bool isDirectory, const std::set<std::string>& missing) {
    return !isDirectory && missing.count(lastComponent(path)) > 0;
}

void download(Repo repo, const fs::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    const std::string folderName(halvenmoor::folderName(repo));
    if (offlineMode()) throw DownloadError::networkDisabled("download(" + folderName + ")");
    const auto& logger = downloadLogger();
    logger.info("Downloading " + folderName + " from HuggingFace...");

    const auto repoFolder = to / folderName;
    // One download into a folder at a time; a later one finds the files already there.
    const ModelFolderLock folderLock(repoFolder);
    const auto repoId = remotePath(repo);
    const auto revision = ModelRegistry::resolvedRevision(repoId, halvenmoor::revision(repo));
    auto wanted = ModelNames::getRequiredModelNames(repo, variant);
    wanted.insert(additionalModelNames.begin(), additionalModelNames.end());
    const auto sub = subPath(repo);
    std::vector<std::string> prefixes;
    // The closing slash makes a prefix stand for a whole name, so that one name cannot match a
    // longer one that begins the same way.
    for (const auto& name : wanted) prefixes.push_back(sub ? *sub + "/" + name + "/" : name + "/");

    report(progressHandler, 0, DownloadPhase::listing());
    const auto fetch = HFTreeLister::sharedSessionFetch(token);
    auto files = HFTreeLister::listTree(
        repoId, revision, sub.value_or(""),
        safely([&](const std::string& path, bool isDirectory) { return includesRepositoryEntry(path, isDirectory, sub, prefixes); }),
        fetch);
    // With a sub-path, wanted files may lie at the repository's root instead. The second listing
    // looks for just those names and accepts no folders, so it stays at the root.
    if (sub) {
        std::set<std::string> found;
        for (const auto& file : files) found.insert(lastComponent(file.path));
        const auto missing = requiredNamesNotListed(wanted, found);
        if (!missing.empty()) {
            auto rootFiles = HFTreeLister::listTree(
                repoId, revision, "",
                safely([&](const std::string& path, bool isDirectory) { return includesMissingRootFile(path, isDirectory, missing); }),
                fetch);
            files.insert(files.end(), rootFiles.begin(), rootFiles.end());
        }
    }

    prepareCacheDirectory(repoFolder, revision);
    const auto count = static_cast<int>(files.size());
    logger.info("Found " + std::to_string(count) + " files to download");
    const auto totalBytes = byteTotal(files);
    // The download fills the first half of the caller's progress; fractions from 0.5 to 1 are left
    // for loading the models.
    const ProgressReporter reporter{progressHandler, 0.5};
    const auto requestURL = [&](const std::string& path) {
        platform::URLRequest request(ModelRegistry::resolveModel(repoId, platform::percentEncodePath(path), revision),
                                     config.timeout);
        HFTreeLister::authorize(request);
        return request;
    };

    std::int64_t bytesDone = 0;
    for (int index = 0; index < count; ++index) {
        token.checkCancellation();
        const auto& file = files[static_cast<std::size_t>(index)];
        auto relative = file.path;
        // Files below the sub-path lose that part, and files from the root have none, so both
        // kinds land directly in `repoFolder`.
        if (sub && startsWith(relative, *sub + "/")) relative = relative.substr(sub->size() + 1);
        const auto local = checkedLocalPath(repoFolder, relative, file.path);
        const auto size = std::max<std::int64_t>(file.size, 0);
        std::error_code error;
        // Presence decides here, not size. The published size is still credited, so that the
        // fractions of later files start from the right place.
        if (fs::exists(fs::symlink_status(local, error))) {
            bytesDone += size;
            continue;
        }
        ensureDirectory(local.parent_path());
        // An empty file needs no request; it is created on the spot and adds no bytes. A negative
        // size does not count as empty and goes on to the transfer.
        if (file.size == 0) {
            std::ofstream(local, std::ios::binary | std::ios::trunc);
            continue;
        }
        // For "x.bin" these are "x.bin.partial" and "x.bin.partial.etag". Every attempt gets the
        // same two paths, and neither takes the final name, which the presence test above relies
        // on.
        auto partial = local;
        partial += ".partial";
        auto validator = partial;
        validator += ".etag";
        const auto request = requestURL(file.path);
        // `bytesDone` is passed by value before this file is added to it, so the handler counts on
        // from the files already finished.
        const auto onProgress =
            progressHandler ? reporter.fileByteHandler(bytesDone, totalBytes, index, count) : ByteProgressHandler{};
        const auto complete = withDownloadRetry(
            file.path, 4, 1.0, logger,
            [&](int attempt) {
                return downloadAttempt(attempt, file.path, request, partial, validator, file.size, config.minStallBytes,
                                       config.stallWindow, std::nullopt, onProgress, token);
            },
            token);
        // An error from the removal is ignored, since usually there is nothing to remove, but a
        // failed rename throws. Renaming last means that the final name appears only once
        // `downloadAttempt` has returned.
        fs::remove(local, error);
        fs::rename(complete, local);

        bytesDone += size;
        if ((index + 1) % 10 == 0 || index + 1 == count)
            logger.info("Downloaded " + std::to_string(index + 1) + "/" + std::to_string(count) + " files");
        double fraction = 1;
        if (count > 0)
            fraction = totalBytes < 1 ? static_cast<double>(index + 1) / count
                                      : static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
        report(progressHandler, 0.5 * std::min(fraction, 1.0), DownloadPhase::downloading(index + 1, count));
    }

    // Looks at the disk rather than the listing, so a wanted name the repository does not hold is
    // noticed as well. The error names just the first one missing.
    std::vector<std::string> stillMissing;
    for (const auto& name : wanted)
        if (fileIsMissing(name, repoFolder)) stillMissing.push_back(name);
    if (!stillMissing.empty()) throw DownloadError::modelNotFound(stillMissing.front());
    logger.info("Downloaded all required models for " + folderName);
}

void download(Repo repo, const std::string& subdirectory, const fs::path& to, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const std::function<bool(const std::string&)>& shouldSkip,
              const platform::CancellationToken& token) {
    const std::string folderName(halvenmoor::folderName(repo));
    if (offlineMode()) throw DownloadError::networkDisabled("download(" + folderName + "/" + subdirectory + ")");
    const auto& logger = downloadLogger();
    report(progressHandler, 0, DownloadPhase::listing());
    const auto repoId = remotePath(repo);
    const auto revision = ModelRegistry::resolvedRevision(repoId, halvenmoor::revision(repo));

    const auto files = HFTreeLister::listTree(
        repoId, revision, subdirectory,
        safely([&](const std::string& path, bool) { return !(shouldSkip && shouldSkip(path)); }),
        HFTreeLister::sharedSessionFetch(token));
    // An empty sub-folder is the repository's root: `to` itself.
    const auto target = subdirectory.empty() ? to : checkedLocalPath(to, subdirectory, subdirectory);
    const ModelFolderLock folderLock(target);
    prepareCacheDirectory(target, revision);
    const auto count = static_cast<int>(files.size());
    logger.info("Found " + std::to_string(count) + " files in " + subdirectory);

    // Declared before the pool and the group, so it is destroyed after them; running transfers
    // hold a reference to it.
    ConcurrentProgress progress(ProgressReporter{progressHandler, 1.0}, byteTotal(files), count);
    // With no files there will be no further report, so this one already says 1.
    report(progressHandler, count == 0 ? 1.0 : 0.0, DownloadPhase::downloading(0, count));

    // A limit below 1 is raised to 1, and no more slots are used than there are files: 3 files
    // with a limit of 8 give 3, and with a limit of 0 give 1.
    const int width = count == 0 ? 0 : std::min(count, std::max(config.maxConcurrentFiles, 1));
    // Transfers wait on the network, not the processor: they get threads of their own, as many as
    // files may move at once, so the compute pool's size (the core count) never limits them and
    // its threads are never held through a transfer's back-off. Declared before the group, the
    // pool outlives it and joins every thread when the download ends, also on a failure.
    platform::WorkerPool transfers(static_cast<std::size_t>(std::max(width, 1)));
    platform::TaskGroup<RepoFileOutcome> group(transfers, token);
    int started = 0;
    // Files are added strictly in list order, because the index that comes back from the group is
    // used to look up `files`.
    const auto startNext = [&] {
        const auto& file = files[static_cast<std::size_t>(started)];
        const int index = started++;
        // Listed paths count from the repository's root, so they are joined to `to`, not to
        // `target`, which already contains the sub-folder.
        const auto destination = checkedLocalPath(to, file.path, file.path);
        ByteProgressHandler onProgress;
        if (file.size > 0 && progressHandler)
            onProgress = [&progress, index](std::int64_t bytes, std::int64_t) { progress.updateFileBytes(index, bytes); };
        // `file`, `destination` and `onProgress` are copied because they end with this call while
        // the transfer runs on. What is taken by reference belongs to the enclosing function and
        // outlives the group.
        group.add([&, file, destination, onProgress](const platform::CancellationToken& childToken) {
            return downloadRepoFile(file.path, file.size, repoId, destination, revision, config, std::nullopt,
                                    onProgress, childToken);
        });
    };
    while (started < width) startNext();
    int completed = 0;
    while (auto finished = group.next()) {
        const auto& [index, outcome] = *finished;
        // Files that were already present count as well, or the fraction would never reach 1; only
        // the log line leaves them out.
        progress.completeFile(static_cast<int>(index), files[index].size);
        ++completed;
        if (outcome != RepoFileOutcome::alreadyPresent && (completed % 5 == 0 || completed == count))
            logger.info("Downloaded " + std::to_string(completed) + "/" + std::to_string(count) + " " + subdirectory +
                        " files");
        // One transfer starts for each that ends, so no more than `width` are under way.
        if (started < count) startNext();
    }
    logger.info("Downloaded " + subdirectory + " from " + folderName);
}

} // namespace halvenmoor::ModelHub
