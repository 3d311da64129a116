#pragma once
// Drives one set of models through download (or adoption of a local folder), prewarming, loading
// and unloading, keeping its ModelState and refusing operations the state does not allow. The
// model-specific work belongs to a ModelLoader that the library's user supplies.
//
// downloadModels, prewarmModels, loadModels and unloadModels are not to be run on one manager at
// the same time; callers that may overlap use ensureModelsLoaded, which merges them into one
// download-and-load run whose outcome (success, or the same error) they all share.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/ML/MLModelConfiguration.hpp"
#include "QuorbelCore/Models/ModelDownloader.hpp"
#include "QuorbelCore/Models/ModelState.hpp"

namespace quorbel {

/// Resolves, loads and unloads one set of models for a ModelManager.
class ModelLoader {
public:
    using ProgressCallback = ModelDownloader::ProgressCallback;
    virtual ~ModelLoader() = default;
    /// A folder that already holds the models; present means no download is needed.
    virtual std::optional<std::string> modelFolder() const = 0;
    /// The path of the folder holding the models, downloading them if need be.
    virtual std::string resolveModels(ModelDownloader& downloader, const ProgressCallback& progressCallback) = 0;
    /// Loads the models from `path`; `prewarm` asks for a prewarming pass rather than a load for use.
    virtual void load(const std::string& path, bool prewarm) = 0;
    virtual void unload() noexcept = 0;
};

/// An object that loads one model from a location with chosen compute units.
class MLModelLoading {
public:
    virtual ~MLModelLoading() = default;
    virtual void loadModel(const std::filesystem::path& url, platform::MLComputeUnits computeUnits, bool prewarmMode) = 0;
    void loadModel(const std::filesystem::path& url, platform::MLComputeUnits computeUnits) {
        loadModel(url, computeUnits, false);
    }
    virtual void unloadModel() noexcept = 0;
};

/// Merges overlapping runs: while one operation is in flight, later callers wait for it and share
/// its outcome instead of running their own.
class LoadModelsCoordinator {
public:
    /// Runs `operation` on this thread, or waits for the one in flight. Its error (the same one
    /// for every caller that shared it) passes on.
    void run(const std::function<void()>& operation);
    /// Callers waiting for a run started by another caller.
    std::size_t waitingCallers() const;

private:
    struct Run {
        bool finished = false;
        std::exception_ptr error;
    };
    mutable std::mutex lock_;
    std::condition_variable finished_;
    std::shared_ptr<Run> inflightLoad_;
    std::size_t waiting_ = 0;
};

class ModelManager {
public:
    using ModelStateCallback = std::function<void(ModelState oldState, ModelState newState)>;
    using ProgressCallback = ModelLoader::ProgressCallback;

    ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<ModelDownloader> downloader);
    virtual ~ModelManager() = default;
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    ModelState modelState() const;
    /// Stores the state; when it changed, the callback is called with (old, new) before this
    /// returns.
    void setModelState(ModelState state);
    ModelStateCallback modelStateCallback() const;
    void setModelStateCallback(ModelStateCallback callback);
    /// The folder the download step produced (kept after an unload).
    std::optional<std::filesystem::path> modelPath() const;
    /// The loader's folder, when it has one.
    std::optional<std::filesystem::path> modelFolder() const;
    /// The unqualified name of this object's own class, computed on first use.
    const std::string& loggerName() const;
    ModelDownloader& downloader() const { return *downloader_; }
    ModelLoader& loader() const { return *loader_; }

    /// Returns at once when loaded; otherwise downloads and loads through the coordinator.
    virtual void ensureModelsLoaded();
    virtual void downloadModels(const ProgressCallback& progressCallback = {});
    virtual void prewarmModels();
    virtual void loadModels();
    virtual void unloadModels();

    /// Loading, loaded or downloaded.
    bool isAvailable() const;
    bool isLoaded() const;

protected:
    LoadModelsCoordinator& coordinator() { return coordinator_; }

private:
    std::string requireModelPath() const;

    std::shared_ptr<ModelLoader> loader_;
    std::shared_ptr<ModelDownloader> downloader_;
    mutable std::mutex lock_;
    ModelState modelState_ = ModelState::unloaded;
    ModelStateCallback modelStateCallback_;
    std::optional<std::filesystem::path> modelPath_;
    mutable std::once_flag loggerNameOnce_;
    mutable std::string loggerName_;
    LoadModelsCoordinator coordinator_;
};

} // namespace quorbel
