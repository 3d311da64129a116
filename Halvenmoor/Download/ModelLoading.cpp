/*
 * Brings a repository's models from the hub to disk and into memory, and recovers once from a load
 * that fails. `loadModels` loads the models itself, while `loadWithRecovery` runs a callback; both
 * check the folder, download if needed and load. After a failure `keepsCacheAfter` decides between
 * rethrowing and deleting the folder for a second try. If that load fails too,
 * `diagnoseLoadFailure` compares local sizes with the hub's listing before the error goes to the
 * caller. `fetchFile` and `fetchWithAuth` serve single requests, and offline mode is checked ahead
 * of each network step.
 */
#include "Halvenmoor/Download/ModelLoading.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/Download/ResumableDownload.hpp"
#include "Halvenmoor/Host/SystemInfo.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/RequiredModelNames.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::ModelHub {
namespace {

std::string printedList(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index) text += ", ";
        text += "\"" + names[index] + "\"";
    }
    return text + "]";
}

// The presence checks and the failure diagnosis both use this value, so local files are compared
// with the listing of the same revision they were checked against.
std::string wantedRevision(Repo repo) { return ModelRegistry::resolvedRevision(remotePath(repo), revision(repo)); }

// set_difference needs sorted input, which std::set provides. Its output is sorted as well, so
// inserting at the end is cheap.
std::set<std::string> minus(const std::set<std::string>& names, const std::set<std::string>& removed) {
    std::set<std::string> result;
    std::set_difference(names.begin(), names.end(), removed.begin(), removed.end(), std::inserter(result, result.end()));
    return result;
}

/// The presence check of `loadWithRecovery`: downloads what is missing, or throws offline.
void ensurePresent(Repo repo, const fs::path& directory, const std::set<std::string>& requiredFiles,
                   const std::optional<std::string>& variant, const DownloadConfig& config,
                   const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    const std::string name(folderName(repo));
    const auto folder = directory / name;
    const auto revision = wantedRevision(repo);
    // Names beyond the repository's own list, passed to `download` next to the variant. With a
    // list of {A, B} and `requiredFiles` {A, C}, this is {C}.
    const auto additional = minus(requiredFiles, ModelNames::getRequiredModelNames(repo, variant));
    std::vector<std::string> missing;
    // When the folder holds another revision, each required file counts as missing, even one that
    // is present, so files of two revisions are not mixed.
    const bool agrees = revisionMatches(folder, revision);
    for (const auto& file : requiredFiles)
        if (!agrees || needsDownload(file, folder)) missing.push_back(file);
    const auto& logger = downloadLogger();
    if (missing.empty()) {
        logger.info("Found " + name + " locally, no download needed");
        return;
    }
    if (offlineMode()) {
        logger.error("Offline mode: required models missing or incomplete at " + folder.string() + ": " + printedList(missing));
        throw DownloadError::modelMissing(name, missing);
    }
    logger.info("Models missing or incomplete in cache at " + folder.string() + ": " + printedList(missing));
    download(repo, directory, variant, additional, config, progressHandler, token);
}

/// Whether a failed first load is left alone (true) or recovered from.
bool keepsCacheAfter(const std::exception_ptr& error) {
    const auto& logger = downloadLogger();
    const auto description = errorDescription(error);
    // Tested first because a cache deleted offline could not be downloaded again.
    if (offlineMode()) {
        logger.warning("Offline mode: load failed and re-download blocked. " + description);
        return true;
    }
    // A cancelled load says nothing about the state of the files, so they stay.
    if (RetryPolicy::isCancellation(error)) {
        logger.info("Load cancelled; preserving model cache. " + description);
        return true;
    }
    if (RetryPolicy::isTransientNetworkError(error)) {
        logger.warning("Load failed with transient network error; preserving model cache for resume. " + description);
        return true;
    }
    // Any other error is taken as a sign of a bad cache; returning false makes the caller delete
    // the folder.
    logger.warning("First load failed: " + description);
    logger.info("Deleting cache and re-downloading\u2026");
    return false;
}

// One attempt without recovery; `loadModels` calls it up to twice. The repository's required files
// must be present as well as the requested ones, but just the requested names are loaded. With
// required {A, B} and requested {B, C}, A, B and C are checked, C is the additional download, and
// B and C are loaded.
LoadedModels loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                            platform::MLComputeUnits computeUnits, const std::optional<std::string>& variant,
                            const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
                            const platform::CancellationToken& token) {
    const auto& logger = downloadLogger();
    SystemInfo::logOnce(logger);
    fs::create_directories(directory);
    const std::string name(folderName(repo));
    const auto folder = directory / name;
    const auto revision = wantedRevision(repo);
    const auto required = ModelNames::getRequiredModelNames(repo, variant);
    const std::set<std::string> requested(modelNames.begin(), modelNames.end());
    const auto additional = minus(requested, required);
    auto all = required;
    all.insert(requested.begin(), requested.end());

    std::vector<std::string> missing;
    const bool agrees = revisionMatches(folder, revision);
    for (const auto& file : all)
        if (!agrees || fileIsMissing(file, folder)) missing.push_back(file);
    if (!missing.empty()) {
        if (offlineMode()) {
            logger.error("Offline mode: required models missing at " + folder.string() + ": " + printedList(missing));
            throw DownloadError::modelMissing(name, missing);
        }
        logger.info("Models not found in cache at " + folder.string());
        download(repo, directory, variant, additional, config, progressHandler, token);
    } else {
        logger.info("Found " + name + " locally, no download needed");
        // Loading takes the second half of the progress scale, so a skipped download moves
        // straight to 0.5.
        if (progressHandler) progressHandler({0.5, DownloadPhase::downloading(0, 0)});
    }

    const auto configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
    LoadedModels models;
    const auto count = modelNames.size();
    for (std::size_t index = 0; index < count; ++index) {
        // Cancellation is noticed between models; a load that has begun runs to its end, as it is
        // not given the token.
        token.checkCancellation();
        const auto& modelName = modelNames[index];
        validateCompiledModel(folder / modelName, modelName);
        // Reported before the model loads: four models give 0.5, 0.625, 0.75 and 0.875, and 1.0
        // follows after the loop. An empty list skips the loop, so the division by `count` never
        // meets zero.
        if (progressHandler)
            progressHandler({0.5 + 0.5 * static_cast<double>(index) / static_cast<double>(count),
                             DownloadPhase::compiling(modelName)});
        const auto started = std::chrono::steady_clock::now();
        auto model = platform::MLModel::load(folder / modelName, configuration);
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%.2f", elapsed.count());
        logger.info("Compiled model " + modelName + " in " + milliseconds + " ms :: " + SystemInfo::summary());
        models[modelName] = std::move(model);
    }
    if (progressHandler) progressHandler({1.0, DownloadPhase::compiling("")});
    return models;
}

// Both single-request functions build their requests here, so the token goes out under the same
// origin rule as for listings.
platform::URLRequest authorizedRequest(const std::string& url) {
    platform::URLRequest request(url, 1800);
    HFTreeLister::authorize(request);
    return request;
}

} // namespace

namespace loading_internal {

void loadWithRecovery(Repo repo, const fs::path& directory, const std::set<std::string>& requiredFiles,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, const std::function<void()>& load,
                      const platform::CancellationToken& token) {
    SystemInfo::logOnce(downloadLogger());
    // Outside the try block, so a failed download reaches the caller directly, with no cache
    // deletion and no diagnosis.
    ensurePresent(repo, directory, requiredFiles, variant, config, progressHandler, token);
    try {
        load();
        return;
    } catch (...) {
        if (keepsCacheAfter(std::current_exception())) throw;
    }
    // Must come before the second presence check, which would otherwise find the files in place
    // and download nothing.
    deleteCorruptedCache(directory / std::string(folderName(repo)));
    ensurePresent(repo, directory, requiredFiles, variant, config, progressHandler, token);
    try {
        load();
    } catch (...) {
        // Skipped after a cancellation, since the diagnosis makes hub requests of its own that do
        // not carry `token`. The load error is rethrown either way.
        if (!RetryPolicy::isCancellation(std::current_exception())) diagnoseLoadFailure(repo, directory, requiredFiles);
        throw;
    }
}

} // namespace loading_internal

// Unlike in `loadWithRecovery`, the download runs inside the try block, so a download error that
// is neither a cancellation nor transient also leads to deletion and a second attempt. Progress
// may then fall back, for example from 0.75 to an earlier value.
LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                        platform::MLComputeUnits computeUnits, const std::optional<std::string>& variant,
                        const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
                        const platform::CancellationToken& token) {
    try {
        return loadModelsOnce(repo, modelNames, directory, computeUnits, variant, config, progressHandler, token);
    } catch (...) {
        if (keepsCacheAfter(std::current_exception())) throw;
    }
    deleteCorruptedCache(directory / std::string(folderName(repo)));
    try {
        return loadModelsOnce(repo, modelNames, directory, computeUnits, variant, config, progressHandler, token);
    } catch (...) {
        if (!RetryPolicy::isCancellation(std::current_exception())) {
            // The diagnosis covers the same union of required and requested names that
            // `loadModelsOnce` checks.
            auto names = ModelNames::getRequiredModelNames(repo, variant);
            names.insert(modelNames.begin(), modelNames.end());
            diagnoseLoadFailure(repo, directory, names);
        }
        throw;
    }
}

std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts, double minBackoff,
                      const platform::CancellationToken& token, std::uint64_t maximumBytes) {
    if (offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + description + ")");
    auto request = authorizedRequest(url);
    request.maximumBodyBytes = maximumBytes;
    // At least one attempt is made, even when `maxAttempts` is zero or negative. The attempts
    // share the one request built above.
    return withDownloadRetry(
        description, std::max(maxAttempts, 1), minBackoff, downloadLogger(),
        [&](int) { return fetchAttempt(description, session(), request, token); }, token);
}

HFTreeLister::Page fetchWithAuth(const std::string& url, const platform::CancellationToken& token) {
    if (offlineMode()) throw DownloadError::networkDisabled("fetchWithAuth(" + url + ")");
    auto request = authorizedRequest(url);
    // Borrows the default limits of a listing page, 8 MiB and 300 seconds, for any URL. There is
    // one attempt and no retry here.
    const HFTreeLister::ListingLimits pageLimits;
    request.maximumBodyBytes = pageLimits.maximumPageBytes;
    request.deadline = pageLimits.pageDeadline;
    return translatingTransportErrors([&] { return session().data(request, token); });
}

// Keeps a wanted entry, whatever lies below it, and the folders leading to it. For wanted "a/M",
// folder "a" passes so that the listing can descend, and "a/M/x.bin" passes as content. "a/M2"
// fails because the comparison includes the slash, and a plain file named "a" fails too.
bool listingIncludes(const std::string& path, bool isDirectory, const std::vector<std::string>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        if (path == w || path.rfind(w + "/", 0) == 0) return true;
        return isDirectory && w.rfind(path + "/", 0) == 0;
    });
}

std::vector<std::string> truncatedFiles(const std::vector<RemoteFile>& files, const fs::path& folder,
                                        const std::optional<std::string>& subPath) {
    std::vector<std::string> entries;
    for (const auto& file : files) {
        // An unknown size (-1) or an empty file cannot show truncation.
        if (file.size <= 0) continue;
        auto relative = file.path;
        // Listed paths start at the repository root, local ones below the sub path: with sub path
        // "v2", "v2/enc/w.bin" becomes "enc/w.bin".
        if (subPath && relative.rfind(*subPath + "/", 0) == 0) relative = relative.substr(subPath->size() + 1);
        // Stays 0 when the file is absent, its size cannot be read or its path is not accepted
        // inside the folder, so such files are reported too. A file with 400 of 1000 bytes appears
        // as "enc/w.bin (400/1000 bytes)"; a larger one is not reported.
        std::int64_t localSize = 0;
        if (const auto local = localPathInside(folder, relative)) {
            std::error_code error;
            const auto size = fs::file_size(*local, error);
            if (!error) localSize = static_cast<std::int64_t>(size);
        }
        if (localSize < file.size)
            entries.push_back(relative + " (" + std::to_string(localSize) + "/" + std::to_string(file.size) + " bytes)");
    }
    return entries;
}

// Writes its findings to the log and returns nothing; the callers rethrow the load error
// themselves.
void diagnoseLoadFailure(Repo repo, const fs::path& directory, const std::set<std::string>& requiredFiles) {
    if (offlineMode()) return;
    const std::string name(folderName(repo));
    const auto folder = directory / name;
    const auto sub = subPath(repo);
    std::vector<std::string> wanted;
    // The filter sees paths from the repository root, so the sub path is put in front of each
    // name; `truncatedFiles` takes it off again.
    for (const auto& file : requiredFiles) wanted.push_back(sub ? *sub + "/" + file : file);
    const auto& logger = downloadLogger();
    std::vector<RemoteFile> files;
    // A listing failure ends in a warning, so that it does not replace the load error the caller
    // is about to rethrow.
    try {
        files = HFTreeLister::listTree(
            remotePath(repo), wantedRevision(repo), sub.value_or(""),
            [&](const std::string& path, bool isDirectory) { return listingIncludes(path, isDirectory, wanted); },
            HFTreeLister::sharedSessionFetch());
    } catch (const std::exception& error) {
        logger.warning(std::string("Load-failure size diagnosis unavailable: ") + error.what());
        return;
    }
    const auto truncated = truncatedFiles(files, folder, sub);
    if (!truncated.empty()) {
        std::string joined;
        for (const auto& entry : truncated) joined += (joined.empty() ? "" : ", ") + entry;
        logger.error("Load still failing and " + std::to_string(truncated.size()) + " " + name +
                     " file(s) are smaller than their published HuggingFace size \u2014 the cache is truncated; clear it "
                     "(ModelHub.clearCache) and re-download: " + joined);
    } else {
        logger.error("Load still failing but all " + std::to_string(files.size()) + " required " + name +
                     " files match their published HuggingFace sizes \u2014 the download is intact and re-downloading "
                     "cannot fix this. The model likely cannot run on this hardware/OS" +
                     "; try a different precision or variant.");
    }
}

} // namespace halvenmoor::ModelHub
