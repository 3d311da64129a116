#pragma once
// Turns a named model of a model set into a local location: a folder the user supplied first,
// then the local mirror of the model hub, and a download only when the caller allows it. Also
// resolves whole sets of repository files given by glob patterns, validating the local copy
// before any download. Every operation makes its own hub client from the configuration, so
// concurrent calls share nothing; two calls downloading into one mirror folder are serialised by
// the mirror's own folder lock.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/ML/MLModelConfiguration.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"
#include "QuorbelCore/Hub/HubSnapshot.hpp"
#include "QuorbelCore/Models/ModelState.hpp"

namespace quorbel {

struct ModelDownloadConfig {
    /// Root of the local mirror; none: the hub client's default.
    std::optional<std::string> downloadBase;
    /// owner/name on the hub.
    std::string modelRepo;
    /// None: the hub client's own token search.
    std::optional<std::string> modelToken;
    /// A folder that may already hold the models; consulted first by resolveModel.
    std::optional<std::string> modelFolder;
    bool useBackgroundSession = false;
    std::string endpoint;
    std::string revision;

    bool operator==(const ModelDownloadConfig&) const = default;
};

/// One model set inside the repository: name/version/variant.
struct ModelInfo {
    std::optional<std::string> version;
    std::optional<std::string> variant;
    std::string name;
    platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all;

    /// name/(version or *)/(variant or *)/*
    std::string downloadPattern() const;
    /// The present ones of name, version, variant joined with "/".
    std::string description() const;
    /// "ModelInfo(name: …, version: … or nil, variant: … or nil, computeUnit: cpuOnly)".
    std::string debugDescription() const;
    /// base/name[/version][/variant].
    std::filesystem::path modelURL(const std::filesystem::path& baseURL) const;
    /// The location above the innermost component equal to `name`, walking up from `url`;
    /// nothing when there is none.
    std::optional<std::filesystem::path> findBaseFolder(const std::filesystem::path& url) const;

    bool operator==(const ModelInfo&) const = default;
};

class ModelDownloaderError : public std::runtime_error {
public:
    enum class Kind { modelUnavailable };
    static ModelDownloaderError modelUnavailable(const std::string& text) { return ModelDownloaderError(text); }
    Kind kind() const { return Kind::modelUnavailable; }
    /// The carried text.
    std::string errorDescription() const { return what(); }

private:
    explicit ModelDownloaderError(const std::string& text) : std::runtime_error(text) {}
};

class ModelDownloader {
public:
    using ModelStateCallback = std::function<void(ModelState)>;
    using ProgressCallback = SnapshotProgressHandler;

    explicit ModelDownloader(ModelDownloadConfig config);
    /// No download base and no model folder; the repository name is the repository.
    ModelDownloader(const std::string& endpoint, const std::string& repoName, std::optional<std::string> modelToken,
                    const std::string& revision, bool useBackgroundSession);
    virtual ~ModelDownloader() = default;

    const ModelDownloadConfig& config() const { return config_; }

    /// The snapshot folder of the repository's files matching the model set's pattern. With
    /// offline mode true the repository is still listed on the hub first, and an empty listing
    /// fails with modelUnavailable. Hub client errors pass on.
    virtual std::filesystem::path downloadModel(const ModelInfo& modelInfo,
                                                const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                                std::optional<bool> useOfflineMode = std::nullopt);
    /// downloadBase/models/owner/name: where snapshots of the repository go.
    virtual std::filesystem::path localRepoLocation(const std::optional<std::filesystem::path>& downloadBase = std::nullopt);
    /// The model's location: from the model folder (no hub request, no callback), else from the
    /// mirror (callback `downloaded`), else downloaded when `download` allows it (callbacks
    /// `downloading`, then `downloaded` on success). Throws ModelDownloaderError (modelUnavailable)
    /// or the hub client's errors.
    virtual std::filesystem::path resolveModel(const std::string& name, const ModelInfo& modelInfo,
                                               const std::optional<std::filesystem::path>& modelFolder = std::nullopt,
                                               const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                               bool download = true, const ModelStateCallback& modelStateCallback = {});
    /// The same location as a path text.
    virtual std::string resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                         const std::optional<std::filesystem::path>& modelFolder = std::nullopt,
                                         const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                         bool download = true, const ModelStateCallback& modelStateCallback = {});
    /// The snapshot folder holding every file the patterns match: the mirror's copy when each
    /// pattern's fixed leading folder is there and the copy validates offline, else a download
    /// when `download` allows it.
    virtual std::filesystem::path resolveRepo(const std::vector<std::string>& patterns,
                                              const std::optional<std::filesystem::path>& downloadBase = std::nullopt,
                                              bool download = true, const ProgressCallback& progressCallback = {});
    /// The repository's file names matching the patterns.
    virtual std::vector<std::string> fetchFilenames(const std::vector<std::string>& patterns,
                                                    const std::optional<std::filesystem::path>& downloadBase = std::nullopt);
    /// ModelUtilities::detectModelURL's answer when something exists there.
    virtual std::optional<std::filesystem::path> modelURLIfExists(const std::filesystem::path& folder, const std::string& name);

    /// Whether the pattern's components before its first wildcard name a non-empty folder below
    /// `localFolder` (a pattern starting with a wildcard never passes).
    static bool localPatternExists(const std::string& pattern, const std::filesystem::path& localFolder);

private:
    std::optional<std::filesystem::path> effectiveDownloadBase(const std::optional<std::filesystem::path>& downloadBase) const;
    HubApi makeHub(const std::optional<std::filesystem::path>& downloadBase, std::optional<bool> useOfflineMode) const;
    HubApi::Repo repo() const;

    ModelDownloadConfig config_;
};

} // namespace quorbel
