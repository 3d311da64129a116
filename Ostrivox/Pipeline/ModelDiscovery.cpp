// Finding the model set: the recommended model for this computer (from the built-in table or the
// repository's support file), the models a repository offers, the download of one model folder,
// and the pipeline's set-up step that takes a given folder or downloads one.

#include <exception>
#include <set>

#include <nlohmann/json.hpp>

#include "Ostrivox/Models/ModelUtilities.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace ostrivox {
namespace {

quorbel::HubApiWrapper::Repo modelRepository(const std::string& id) {
    return quorbel::HubApiWrapper::Repo{id, quorbel::HubApiWrapper::RepoType::models};
}

std::string quotedPattern(const std::string& text) { return "\"" + text + "\""; }

/// The distinct first path components of the listed files, in listing order.
std::vector<std::string> topLevelFolders(const std::vector<std::string>& files) {
    // "a/b/c.bin" gives "a". A path without a slash gives its whole name, since find returns npos
    // and substr then takes everything, so a top-level file counts as an entry too. A path that
    // starts with a slash gives an empty name, which download rejects.
    std::vector<std::string> folders;
    for (const auto& file : files) folders.push_back(file.substr(0, file.find('/')));
    return quorbel::orderedSet(folders);
}

} // namespace

ModelSupport Ostrivox::recommendedModels() {
    const std::string device = deviceName();
    quorbel::Logging::debug("Running on " + device);
    return Constants::fallbackModelSupportConfig().modelSupport(device);
}

ModelSupport Ostrivox::recommendedRemoteModels(const std::string& repo, const std::optional<std::filesystem::path>& downloadBase,
                                               const std::optional<std::string>& token, const std::string& remoteConfigName,
                                               const std::optional<std::string>& endpoint) {
    // The same device name keys the built-in and the fetched table, so both recommendations answer
    // for the same computer.
    const std::string device = deviceName();
    return fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint).modelSupport(device);
}

ModelSupportConfig Ostrivox::fetchModelSupportConfig(const std::string& repo, const std::optional<std::filesystem::path>& downloadBase,
                                                     const std::optional<std::string>& token, const std::string& remoteConfigName,
                                                     const std::optional<std::string>& endpoint) {
    // Client creation, listing, download and JSON parsing all sit inside the try, so an
    // unreachable host and a malformed file both end in the built-in table. Callers see the
    // difference only in the log.
    try {
        const quorbel::HubApiWrapper hubApi(downloadBase, token, endpoint, false);
        const auto repository = modelRepository(repo);
        quorbel::Logging::debug("Searching for config file matching " + quotedPattern(remoteConfigName) + " in " + repo);
        // The name is passed as a search pattern, so it can match several files; the first one
        // listed is then used.
        const auto names = hubApi.getFilenames(repository, "main", {remoteConfigName});
        if (names.empty()) {
            quorbel::Logging::info("No config files found matching " + quotedPattern(remoteConfigName) + " in " + repo +
                                   ", using fallback");
            return Constants::fallbackModelSupportConfig();
        }
        if (names.size() > 1) {
            std::string listed = "[";
            for (std::size_t index = 0; index < names.size(); ++index)
                listed += (index > 0 ? ", " : "") + quotedPattern(names[index]);
            listed += "]";
            quorbel::Logging::info("Multiple config files found (" + std::to_string(names.size()) + "): " + listed +
                                   ". Using first matching file: " + names.front());
        }
        // Only the chosen file is requested. Its repository-relative name is also its path below
        // the returned snapshot folder, which is why the same string serves for both the request
        // and the read.
        const auto folder = hubApi.snapshot(repository, "main", {names.front()}, [](const platform::Progress&) {});
        const auto text = platform::readFileContents(folder / names.front());
        return modelSupportConfigFromJson(nlohmann::json::parse(text));
    } catch (const std::exception& error) {
        quorbel::Logging::error(std::string("Fetch model support config failed with error: ") + error.what());
        return Constants::fallbackModelSupportConfig();
    }
}

std::vector<std::string> Ostrivox::fetchAvailableModels(const std::string& repo, const std::vector<std::string>& matching,
                                                        const std::optional<std::filesystem::path>& downloadBase,
                                                        const std::optional<std::string>& token, const std::string& remoteConfigName,
                                                        const std::optional<std::string>& endpoint) {
    // The patterns are applied to the support table's names for this device, not to a listing of
    // the repository's folders, so a name returned here does not prove that its folder exists
    // there.
    const auto support = fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint).modelSupport(deviceName());
    // The set drops names hit by more than one pattern: with "*" and "*tiny*", a tiny model is
    // still returned once. Its alphabetical order is only the input to formatModelFiles. An empty
    // pattern list gives an empty result.
    std::set<std::string> names;
    for (const auto& pattern : matching)
        for (const auto& name : quorbel::matching(support.supported, pattern)) names.insert(name);
    return ModelUtilities::formatModelFiles(std::vector<std::string>(names.begin(), names.end()));
}

std::filesystem::path Ostrivox::download(const std::string& variant, const std::optional<std::filesystem::path>& downloadBase,
                                         bool useBackgroundSession, const std::string& repo, const std::optional<std::string>& token,
                                         const std::optional<std::string>& endpoint, const DownloadProgressCallback& progressCallback) {
    // Created before the try, so an error from building the client reaches the caller without
    // being logged here.
    const quorbel::HubApiWrapper hubApi(downloadBase, token, endpoint, useBackgroundSession);
    const auto repository = modelRepository(repo);
    const std::string shownRepository = repository.encoded();
    try {
        std::string pattern = "*" + variant + "/*";
        quorbel::Logging::debug("Searching for models matching " + quotedPattern(pattern) + " in " + shownRepository);
        auto folders = topLevelFolders(hubApi.getFilenames(repository, "main", {pattern}));
        // Anything but exactly one folder leads to the second search, so no match is handled like
        // several.
        if (folders.size() != 1) {
            quorbel::Logging::debug("Multiple models found matching " + quotedPattern(pattern));
            pattern = "*openai*" + variant + "/*";
            quorbel::Logging::debug("Searching for models matching " + quotedPattern(pattern) + " in " + shownRepository);
            folders = topLevelFolders(hubApi.getFilenames(repository, "main", {pattern}));
            if (folders.size() != 1) {
                throw WhisperError::modelsUnavailable(std::string(folders.empty() ? "No" : "Multiple") + " models found matching " +
                                                      quotedPattern(pattern) + " in " + shownRepository);
            }
        }
        // A reference into the vector, valid because the list is not changed after this point.
        const std::string& folder = folders.front();
        // The name comes from the hub's listing: it must stay one folder inside the mirror.
        if (folder.empty() || folder == "." || folder == "..") {
            throw WhisperError::modelsUnavailable("Invalid model folder " + quotedPattern(folder) + " in the listing of " +
                                                  shownRepository);
        }
        quorbel::Logging::debug("Downloading model " + folder + "...");
        // Reuses the pattern that was just resolved to a single folder, so the files fetched are
        // the ones the listing was judged by. The lambda captures by reference the caller's
        // callback, which outlives this call.
        const auto local = hubApi.snapshot(repository, "main", {pattern}, [&](const platform::Progress& progress) {
            // The fraction is scaled to percent with one decimal: 256 of 1000 units shows as
            // 25.6%.
            quorbel::Logging::debug("Download progress: " + quorbel::formatFixed(progress.fractionCompleted() * 100, 1) + "% (" +
                                    std::to_string(progress.completedUnitCount()) + " of " +
                                    std::to_string(progress.totalUnitCount()) + ")");
            // The default callback is an empty function, and calling that would throw
            // std::bad_function_call in the middle of the download.
            if (progressCallback) progressCallback(progress);
        });
        return local / folder;
    } catch (const std::exception& error) {
        // Logged and rethrown unchanged with a bare throw, so setupModels can nest the original
        // exception with its real type.
        quorbel::Logging::debug(error.what());
        throw;
    }
}

void Ostrivox::setupModels(const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
                           const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
                           const std::optional<std::string>& modelFolder, bool download, const std::string& remoteConfigName,
                           const std::optional<std::string>& endpoint) {
    // The folder is stored without looking inside it; missing model files are reported later by
    // loadModels. It also wins over a model name given at the same time.
    if (modelFolder) {
        setModelFolder(std::filesystem::path(*modelFolder));
        return;
    }
    // Leaves the model folder as it was. If none was set before, a later loadModels throws "Model
    // folder is not set."
    if (!download) return;
    const std::string repo = modelRepo.value_or(defaultModelRepo);
    try {
        // Without a model name, the support table decides. That lookup falls back to the built-in
        // table when the repository cannot be read, so a network failure normally surfaces in the
        // download below.
        const std::string variant =
            model ? *model : recommendedRemoteModels(repo, downloadBase, modelToken, remoteConfigName, endpoint).defaultModel;
        // The class name is needed because the bool parameter called download hides the member
        // function. The folder is assigned only after the download has returned, so a failure
        // keeps the previous one.
        setModelFolder(Ostrivox::download(variant, downloadBase, useBackgroundDownloadSession(), repo, modelToken, endpoint,
                                          downloadProgressCallback_));
    } catch (const std::exception& error) {
        // The cause stays attached (std::nested_exception), so a caller can tell an unreachable
        // network from a missing model.
        std::throw_with_nested(WhisperError::modelsUnavailable(
            std::string("Model not found. Please check the model or repo name and try again.\nError: ") + error.what()));
    }
}

} // namespace ostrivox
