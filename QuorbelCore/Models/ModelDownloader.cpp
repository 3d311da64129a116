/*
 * Finds model files by trying nearer places before a download. resolveModel looks for one model in
 * a given folder, then in an offline snapshot, then in a fresh one; resolveRepo does the last two
 * steps for a list of glob patterns. Both settle the download base once and pass it on, so the
 * offline try and the download use the same mirror. A failed offline try leads on to the download
 * rule, while a failed download reaches the caller. ModelInfo supplies both the fetch glob and the
 * lookup folder.
 */
#include "QuorbelCore/Models/ModelDownloader.hpp"

#include <system_error>

#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace quorbel {

namespace fs = std::filesystem;

std::string ModelInfo::downloadPattern() const {
    return name + "/" + version.value_or("*") + "/" + variant.value_or("*") + "/*";
}

std::string ModelInfo::description() const {
    std::string text = name;
    if (version) text += "/" + *version;
    if (variant) text += "/" + *variant;
    return text;
}

std::string ModelInfo::debugDescription() const {
    // The qualified call is needed because inside ModelInfo the plain name description finds the
    // member, which takes no argument and hides the free function.
    return "ModelInfo(name: " + name + ", version: " + version.value_or("nil") + ", variant: " + variant.value_or("nil") +
           ", computeUnit: " + quorbel::description(computeUnits) + ")";
}

fs::path ModelInfo::modelURL(const fs::path& baseURL) const {
    // A missing part adds no level here: name tiny with variant a and no version gives
    // base/tiny/a.
    fs::path url = baseURL / name;
    if (version) url /= *version;
    if (variant) url /= *variant;
    return url;
}

std::optional<fs::path> ModelInfo::findBaseFolder(const fs::path& url) const {
    fs::path location = url;
    while (true) {
        // A single component has nothing above it to return, so the walk ends. With name tiny,
        // /m/tiny/v1 steps up to /m/tiny and yields /m, while /m/v1 climbs to / and yields
        // nothing.
        if (std::distance(location.begin(), location.end()) < 2) return std::nullopt;
        if (location.filename() == name) return location.parent_path();
        location = location.parent_path();
    }
}

ModelDownloader::ModelDownloader(ModelDownloadConfig config) : config_(std::move(config)) {}

// The fields are filled by position, so this list must follow the declaration order of
// ModelDownloadConfig; endpoint and revision are both strings, and swapping them would still
// compile.
ModelDownloader::ModelDownloader(const std::string& endpoint, const std::string& repoName,
                                 std::optional<std::string> modelToken, const std::string& revision,
                                 bool useBackgroundSession)
    : ModelDownloader(ModelDownloadConfig{std::nullopt, repoName, std::move(modelToken), std::nullopt,
                                          useBackgroundSession, endpoint, revision}) {}

std::optional<fs::path> ModelDownloader::effectiveDownloadBase(const std::optional<fs::path>& downloadBase) const {
    // The caller's base wins over the configured one. Passing an already settled base through here
    // again gives the same answer, so resolveModel can hand its result to downloadModel.
    if (downloadBase) return downloadBase;
    if (config_.downloadBase) return fs::path(*config_.downloadBase);
    return std::nullopt;
}

HubApi ModelDownloader::makeHub(const std::optional<fs::path>& downloadBase, std::optional<bool> useOfflineMode) const {
    return HubApi(effectiveDownloadBase(downloadBase), config_.modelToken, config_.endpoint, config_.useBackgroundSession,
                  useOfflineMode);
}

HubApi::Repo ModelDownloader::repo() const { return HubApi::Repo{config_.modelRepo, HubApi::RepoType::models}; }

fs::path ModelDownloader::localRepoLocation(const std::optional<fs::path>& downloadBase) {
    return makeHub(downloadBase, std::nullopt).localRepoLocation(repo());
}

std::vector<std::string> ModelDownloader::fetchFilenames(const std::vector<std::string>& patterns,
                                                         const std::optional<fs::path>& downloadBase) {
    return makeHub(downloadBase, std::nullopt).getFilenames(repo(), config_.revision, patterns);
}

std::optional<fs::path> ModelDownloader::modelURLIfExists(const fs::path& folder, const std::string& name) {
    const fs::path url = ModelUtilities::detectModelURL(folder, name);
    // detectModelURL answers with a path even when nothing is there, hence this check. The
    // error_code form makes a path that cannot be examined count as absent instead of throwing.
    std::error_code error;
    if (fs::exists(url, error)) return url;
    return std::nullopt;
}

fs::path ModelDownloader::downloadModel(const ModelInfo& modelInfo, const std::optional<fs::path>& downloadBase,
                                        std::optional<bool> useOfflineMode) {
    const std::string pattern = modelInfo.downloadPattern();
    const HubApi hub = makeHub(downloadBase, useOfflineMode);
    if (useOfflineMode == true) {
        Logging::debug("[ModelDownloader] Searching for models matching \"" + pattern + "\" in " + repo().encoded());
        if (hub.getFilenames(repo(), config_.revision, {pattern}).empty()) {
            throw ModelDownloaderError::modelUnavailable("No models found matching \"" + pattern + "\" in " +
                                                         config_.modelRepo);
        }
    }
    Logging::debug("[ModelDownloader] Downloading model " + pattern + " with offline mode: " +
                   (useOfflineMode == true ? "true" : "false"));
    return snapshot(hub, repo(), config_.revision, {pattern});
}

bool ModelDownloader::localPatternExists(const std::string& pattern, const fs::path& localFolder) {
    fs::path folder = localFolder;
    bool kept = false;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        const std::size_t slash = std::min(pattern.find('/', start), pattern.size());
        const std::string component = pattern.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) continue;
        if (component.find('*') != std::string::npos) break;
        folder /= component;
        kept = true;
    }
    if (!kept) return false;
    std::error_code error;
    if (!fs::exists(folder, error)) return false;
    fs::directory_iterator listing(folder, error);
    // An unreadable folder or a plain file sets error, and an empty folder gives an iterator
    // already at its end; both count as not present.
    return !error && listing != fs::directory_iterator();
}

fs::path ModelDownloader::resolveRepo(const std::vector<std::string>& patterns, const std::optional<fs::path>& downloadBase,
                                      bool download, const ProgressCallback& progressCallback) {
    const auto base = effectiveDownloadBase(downloadBase);
    const fs::path localFolder = localRepoLocation(base);
    bool allPresent = true;
    for (const auto& pattern : patterns) {
        if (!localPatternExists(pattern, localFolder)) {
            allPresent = false;
            break;
        }
    }
    if (allPresent) {
        // A validation failure is logged and not passed on, since the copy can still be replaced
        // by the download below.
        try {
            const fs::path folder = snapshot(makeHub(base, true), repo(), config_.revision, patterns);
            Logging::debug("[ModelDownloader] Found valid local cache at " + folder.string());
            return folder;
        } catch (const std::exception& error) {
            Logging::debug("[ModelDownloader] Local cache for '" + config_.modelRepo + "' didn't validate (" +
                           error.what() + "); re-resolving.");
        }
    }
    if (!download) {
        throw ModelDownloaderError::modelUnavailable("No valid local models found for repo '" + config_.modelRepo +
                                                     "' and download is disabled.");
    }
    const HubApi hub = makeHub(base, std::nullopt);
    Logging::info("[ModelDownloader] Downloading " + std::to_string(patterns.size()) + " model(s) from " +
                  config_.modelRepo + "...");
    // The wrapper guards against an empty callback, whose call would throw std::bad_function_call.
    const fs::path folder = snapshot(hub, repo(), config_.revision, patterns, [&](const platform::Progress& progress) {
        if (progressCallback) progressCallback(progress);
    });
    Logging::info("[ModelDownloader] Download complete: " + folder.string());
    return folder;
}

fs::path ModelDownloader::resolveModel(const std::string& name, const ModelInfo& modelInfo,
                                       const std::optional<fs::path>& modelFolder, const std::optional<fs::path>& downloadBase,
                                       bool download, const ModelStateCallback& modelStateCallback) {
    std::optional<fs::path> folder = modelFolder;
    if (!folder && config_.modelFolder) folder = fs::path(*config_.modelFolder);
    if (folder) {
        // A miss in the folder is no error: the search goes on to the mirror. For name Encoder and
        // set tiny/v1 the lookup is in folder/tiny/v1.
        if (auto url = modelURLIfExists(modelInfo.modelURL(*folder), name)) {
            Logging::debug("[ModelDownloader] Found " + name + " in model folder");
            return *url;
        }
    }
    const auto base = effectiveDownloadBase(downloadBase);
    std::optional<fs::path> cached;
    try {
        cached = downloadModel(modelInfo, base, true);
    } catch (const std::exception&) {
        // No cached copy (or no way to list one): fall through to the download rule.
    }
    if (cached) {
        // A snapshot folder alone does not prove that this model is in it, so the model is looked
        // up before success is reported.
        if (auto url = modelURLIfExists(modelInfo.modelURL(*cached), name)) {
            Logging::debug("[ModelDownloader] Found existing " + name + " in cache");
            if (modelStateCallback) modelStateCallback(ModelState::downloaded);
            return *url;
        }
    }
    if (!download) throw ModelDownloaderError::modelUnavailable("No model found for " + name + " (download disabled)");
    // After this notice a throwing download, or one without the wanted model, leaves by exception
    // with no further callback, so a listener must not count on seeing downloaded.
    if (modelStateCallback) modelStateCallback(ModelState::downloading);
    const fs::path downloaded = downloadModel(modelInfo, base, std::nullopt);
    if (auto url = modelURLIfExists(modelInfo.modelURL(downloaded), name)) {
        Logging::debug("[ModelDownloader] Downloaded " + name);
        if (modelStateCallback) modelStateCallback(ModelState::downloaded);
        return *url;
    }
    throw ModelDownloaderError::modelUnavailable("No model found for " + name);
}

std::string ModelDownloader::resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                              const std::optional<fs::path>& modelFolder,
                                              const std::optional<fs::path>& downloadBase, bool download,
                                              const ModelStateCallback& modelStateCallback) {
    return resolveModel(name, modelInfo, modelFolder, downloadBase, download, modelStateCallback).string();
}

} // namespace quorbel
