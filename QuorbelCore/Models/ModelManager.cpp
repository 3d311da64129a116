/*
 * Moves a set of models through its states. Each step checks the current state, announces the busy
 * state, calls the loader and ends in the next resting state; when the loader throws, the state
 * returns to unloaded and the error passes on. lock_ covers single reads and writes of the state,
 * path and callback, not a loader call or a whole step, so steps must not overlap.
 * ensureModelsLoaded provides for overlapping callers by sending them through the coordinator,
 * where one runs the work and the others wait for its result.
 */
#include "QuorbelCore/Models/ModelManager.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "QuorbelCore/Utilities/Logging.hpp"
#include "QuorbelCore/Utilities/QuorbelCoreError.hpp"

namespace quorbel {

void LoadModelsCoordinator::run(const std::function<void()>& operation) {
    std::unique_lock guard(lock_);
    // The local copy keeps this run alive after inflightLoad_ is cleared. Waiting on its own
    // finished flag means that a newer run, started before this thread wakes, cannot hold it back
    // or change its result.
    if (auto inflight = inflightLoad_) {
        ++waiting_;
        finished_.wait(guard, [&] { return inflight->finished; });
        --waiting_;
        if (inflight->error) std::rethrow_exception(inflight->error);
        return;
    }
    auto run = std::make_shared<Run>();
    inflightLoad_ = run;
    // The operation runs unlocked so that later callers can take the lock and join the wait. It
    // must not call run on the same coordinator, or it would wait for itself.
    guard.unlock();
    std::exception_ptr error;
    try {
        operation();
    } catch (...) {
        error = std::current_exception();
    }
    guard.lock();
    // The outcome is stored and the slot cleared under one lock, so a caller either joins this run
    // or starts a fresh one; an error is not kept for later runs.
    run->error = error;
    run->finished = true;
    inflightLoad_.reset();
    guard.unlock();
    finished_.notify_all();
    if (error) std::rethrow_exception(error);
}

std::size_t LoadModelsCoordinator::waitingCallers() const {
    std::lock_guard guard(lock_);
    return waiting_;
}

namespace {

/// The demangled type name without its namespaces or enclosing classes ("app::WhisperManager" →
/// "WhisperManager"); template arguments stay.
std::string unqualifiedTypeName(const std::type_info& type) {
    // Only a :: outside angle brackets moves the start, so app::Box<lib::Item> becomes
    // Box<lib::Item>. If demangling fails, the raw type name is used.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        else if (name[i] == '>') --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    }
    return name.substr(start);
}

/// The text a failure log line ends with.
std::string failureText() {
    // The bare throw rethrows the exception being handled, so this must be called from inside a
    // catch block; elsewhere it would end the program.
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

ModelManager::ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<ModelDownloader> downloader)
    : loader_(std::move(loader)), downloader_(std::move(downloader)) {}

ModelState ModelManager::modelState() const {
    std::lock_guard guard(lock_);
    return modelState_;
}

void ModelManager::setModelState(ModelState state) {
    ModelState old;
    ModelStateCallback callback;
    {
        std::lock_guard guard(lock_);
        old = modelState_;
        modelState_ = state;
        if (old != state) callback = modelStateCallback_;
    }
    // Called after the lock is released, so the callback may itself query this manager, which
    // takes the same non-recursive mutex.
    if (callback) callback(old, state);
}

ModelManager::ModelStateCallback ModelManager::modelStateCallback() const {
    std::lock_guard guard(lock_);
    return modelStateCallback_;
}

void ModelManager::setModelStateCallback(ModelStateCallback callback) {
    std::lock_guard guard(lock_);
    modelStateCallback_ = std::move(callback);
}

std::optional<std::filesystem::path> ModelManager::modelPath() const {
    std::lock_guard guard(lock_);
    return modelPath_;
}

std::optional<std::filesystem::path> ModelManager::modelFolder() const {
    if (auto folder = loader_->modelFolder()) return std::filesystem::path(*folder);
    return std::nullopt;
}

const std::string& ModelManager::loggerName() const {
    // typeid gives the class of the complete object, but during a base constructor only the class
    // built so far; a first call from there would fix that name for good.
    std::call_once(loggerNameOnce_, [this] { loggerName_ = unqualifiedTypeName(typeid(*this)); });
    return loggerName_;
}

bool ModelManager::isAvailable() const {
    const ModelState state = modelState();
    return state == ModelState::loading || state == ModelState::loaded || state == ModelState::downloaded;
}

bool ModelManager::isLoaded() const { return modelState() == ModelState::loaded; }

std::string ModelManager::requireModelPath() const {
    if (auto path = modelPath()) return path->string();
    if (auto folder = loader_->modelFolder()) return *folder;
    throw QuorbelCoreError::invalidConfiguration("No model path available. Call downloadModels() first, or provide modelFolder.");
}

void ModelManager::downloadModels(const ProgressCallback& progressCallback) {
    const std::string prefix = "[" + loggerName();
    const ModelState state = modelState();
    if (state != ModelState::unloaded) {
        Logging::debug(prefix + "] Models already downloaded (state: " + description(state) + "), skipping download");
        return;
    }
    if (auto folder = loader_->modelFolder()) {
        Logging::debug(prefix + "] modelFolder is set, skipping download");
        {
            // The path is stored before the state changes, so a callback told of downloaded
            // already finds it through modelPath.
            std::lock_guard guard(lock_);
            modelPath_ = std::filesystem::path(*folder);
        }
        setModelState(ModelState::downloaded);
        return;
    }
    Logging::info(prefix + "] Starting download process...");
    setModelState(ModelState::downloading);
    std::string path;
    try {
        path = loader_->resolveModels(*downloader_, progressCallback);
    } catch (...) {
        // Back to unloaded, the only state from which a later downloadModels call tries again.
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to download models: " + failureText());
        throw;
    }
    {
        std::lock_guard guard(lock_);
        modelPath_ = std::filesystem::path(path);
    }
    setModelState(ModelState::downloaded);
    Logging::info(prefix + "] Models downloaded to " + path);
}

void ModelManager::prewarmModels() {
    const std::string prefix = "[" + loggerName();
    if (modelState() == ModelState::unloaded) downloadModels();
    const std::string path = requireModelPath();
    const ModelState state = modelState();
    if (state == ModelState::prewarmed) {
        Logging::debug(prefix + "] Models already prewarmed, skipping");
        return;
    }
    if (state != ModelState::downloaded) {
        throw QuorbelCoreError::invalidConfiguration("Cannot prewarm in state: " + description(state));
    }
    setModelState(ModelState::prewarming);
    try {
        loader_->load(path, true);
    } catch (...) {
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to prewarm models: " + failureText());
        throw;
    }
    setModelState(ModelState::prewarmed);
    Logging::info(prefix + "] Models prewarmed successfully");
}

void ModelManager::loadModels() {
    const std::string prefix = "[" + loggerName();
    if (modelState() == ModelState::unloaded) downloadModels();
    const std::string path = requireModelPath();
    const ModelState state = modelState();
    if (state == ModelState::loaded) {
        Logging::debug(prefix + "] Models already loaded, skipping");
        return;
    }
    // Prewarming is optional: loading may start from downloaded or from prewarmed.
    if (state != ModelState::prewarmed && state != ModelState::downloaded) {
        throw QuorbelCoreError::invalidConfiguration("Cannot load in state: " + description(state));
    }
    setModelState(ModelState::loading);
    try {
        loader_->load(path, false);
    } catch (...) {
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to load models: " + failureText());
        throw;
    }
    setModelState(ModelState::loaded);
    Logging::info(prefix + "] Models loaded successfully");
}

void ModelManager::unloadModels() {
    const ModelState state = modelState();
    // Other states return silently. unload is noexcept, so no failure path is needed here.
    // modelPath_ stays, yet the next load passes through downloadModels again because the state is
    // unloaded.
    if (state != ModelState::loaded && state != ModelState::prewarmed) return;
    setModelState(ModelState::unloading);
    loader_->unload();
    setModelState(ModelState::unloaded);
}

void ModelManager::ensureModelsLoaded() {
    if (modelState() == ModelState::loaded) return;
    coordinator_.run([this] {
        // Another run may have finished between the check above and the start of this one. From
        // prewarmed, downloadModels returns at once and loadModels does the rest.
        if (modelState() == ModelState::loaded) return;
        downloadModels();
        loadModels();
    });
}

} // namespace quorbel
