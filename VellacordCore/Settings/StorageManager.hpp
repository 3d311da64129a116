#pragma once
// The disk-space section of the Models settings: how much room prepared model caches and model
// folders that nothing here uses take, and the two clean-ups that give it back.
//
// Confinement. Every member is called on the main queue and the published state changes only
// there; measuring and cleaning run on a background queue and hand their results back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/Library/Housekeeping.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"

namespace vellacord {

class StorageManager : public std::enable_shared_from_this<StorageManager> {
public:
    /// What the manager asks of the rest of the application; empty members take the defaults.
    struct Seams {
        /// Whether dictation runs (any phase but idle); by default nothing dictates.
        std::function<bool()> dictationRunning;
        /// Unloads every loaded speech model before caches go (ModelCache::unloadAll).
        std::function<void()> unloadAll;
        /// Where the folders are (StorageLocations::current).
        std::function<StorageLocations()> locations;
        /// Told after unused model folders were removed (ModelManager::shared().refresh()).
        std::function<void()> modelsChanged;
        /// Where file work runs; by default a serial queue of the manager's own.
        std::shared_ptr<platform::Executor> background;
    };

    static std::shared_ptr<StorageManager> make(Seams seams = {}, std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's manager, made on first use.
    static StorageManager& shared();
    /// The seams the shared manager is made with; only before its first use.
    static void configureShared(Seams seams);

    /// Bytes of prepared model caches at the last measurement.
    std::int64_t compiledCacheBytes() const { return compiledCacheBytes_; }
    /// Bytes of model folders nothing here uses, at the last measurement.
    std::int64_t unusedModelBytes() const { return unusedModelBytes_; }
    /// A clean-up runs.
    bool busy() const { return busy_; }
    /// The outcome of the last clean-up, or why one was refused.
    const std::optional<std::string>& message() const { return message_; }
    ChangeObservers& observers() { return observers_; }

    /// Measures both sizes off the main queue and publishes them.
    void measure(const StorageLocations& locations);
    /// Unloads the speech models and clears the prepared caches; refused while a clean-up,
    /// other model work (`otherWorkRunning`) or dictation runs.
    void clearCompiledCaches(bool otherWorkRunning);
    /// Removes the unused model folders; does nothing while a clean-up runs.
    void removeUnusedModels();

    static constexpr const char* refusalMessage = "Wait for the current job to finish first.";

private:
    StorageManager(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue);
    void finish(std::string message);

    Seams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    std::int64_t compiledCacheBytes_ = 0;
    std::int64_t unusedModelBytes_ = 0;
    bool busy_ = false;
    std::optional<std::string> message_;
    ChangeObservers observers_;
};

} // namespace vellacord
