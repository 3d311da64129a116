/*
 * Runs two disk clean-ups and a size measurement as round trips: a method fixes the folder
 * locations on the main queue, posts the file work to the background executor, and that job posts
 * its result back to the main queue. A clean-up raises busy_ before it posts and ends in finish,
 * which lowers the flag, publishes the message and starts a new measurement. The jobs hold the
 * manager weakly, so a result that arrives after it is gone is dropped.
 */
#include "VellacordCore/Settings/StorageManager.hpp"

#include <mutex>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Text/NumberSpellOut.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"

namespace vellacord {
namespace {

// Guards the stored seams. shared() copies them once, so storing others later does not change an
// instance already made.
std::mutex storageSharedMutex;
StorageManager::Seams& storageSharedSeams() {
    static StorageManager::Seams seams;
    return seams;
}

} // namespace

// Each empty seam is filled on its own, so a caller can replace one and keep the defaults for the
// others; after this the methods call the seams without testing them.
std::shared_ptr<StorageManager> StorageManager::make(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!seams.dictationRunning) seams.dictationRunning = [] { return false; };
    if (!seams.unloadAll) seams.unloadAll = [] { ModelCache::unloadAll(); };
    if (!seams.locations) seams.locations = [] { return StorageLocations::current(); };
    if (!seams.modelsChanged) seams.modelsChanged = [] { ModelManager::shared().refresh(); };
    if (!seams.background) seams.background = std::make_shared<platform::SerialQueue>("vellacord.storage");
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    // make_shared cannot reach the private constructor, and without a shared_ptr owner
    // weak_from_this would give the jobs nothing to lock.
    return std::shared_ptr<StorageManager>(new StorageManager(std::move(seams), std::move(mainQueue)));
}

StorageManager::StorageManager(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)), main_(std::move(mainQueue)) {}

void StorageManager::configureShared(Seams seams) {
    std::lock_guard lock(storageSharedMutex);
    storageSharedSeams() = std::move(seams);
}

StorageManager& StorageManager::shared() {
    // Never destroyed: background work still running at exit holds it only weakly.
    static const auto* instance = new std::shared_ptr<StorageManager>([] {
        std::lock_guard lock(storageSharedMutex);
        return make(storageSharedSeams());
    }());
    return **instance;
}

void StorageManager::measure(const StorageLocations& locations) {
    std::weak_ptr<StorageManager> weak = weak_from_this();
    auto main = main_;
    seams_.background->post([weak, main, locations] {
        const std::int64_t cache = Housekeeping::compiledCacheBytes(locations.cacheFolders);
        const std::int64_t unused = Housekeeping::unusedModelBytes(locations.models);
        main->post([weak, cache, unused] {
            const auto self = weak.lock();
            if (!self) return;
            // Both sizes change before the single notification, so observers see a pair from one
            // measurement.
            self->compiledCacheBytes_ = cache;
            self->unusedModelBytes_ = unused;
            self->observers_.notify();
        });
    });
}

void StorageManager::finish(std::string message) {
    // Message and flag change together before observers hear of it; the new sizes follow with a
    // later notification from measure.
    message_ = std::move(message);
    busy_ = false;
    observers_.notify();
    measure(seams_.locations());
}

void StorageManager::clearCompiledCaches(bool otherWorkRunning) {
    // A refusal replaces the message but leaves busy_ alone, as the flag may belong to a clean-up
    // still under way.
    if (busy_ || otherWorkRunning || seams_.dictationRunning()) {
        message_ = refusalMessage;
        observers_.notify();
        return;
    }
    // Raised here and not in the job, so a second call made while the job still waits in the queue
    // is already refused.
    busy_ = true;
    message_ = std::nullopt;
    observers_.notify();
    const StorageLocations locations = seams_.locations();
    // Every loaded model goes before its prepared copy does.
    seams_.unloadAll();
    std::weak_ptr<StorageManager> weak = weak_from_this();
    auto main = main_;
    seams_.background->post([weak, main, locations] {
        const CleanupReport report = Housekeeping::clearCompiledCaches(locations.cacheFolders);
        main->post([weak, report] {
            if (const auto self = weak.lock())
                self->finish("Freed " + platform::formatByteCount(report.bytes) +
                             ". The first transcription or OCR run afterwards can take a little longer while the "
                             "models are prepared again.");
        });
    });
}

void StorageManager::removeUnusedModels() {
    // Unlike the cache clean-up, this returns without a message or a notification.
    if (busy_) return;
    busy_ = true;
    message_ = std::nullopt;
    observers_.notify();
    const StorageLocations locations = seams_.locations();
    std::weak_ptr<StorageManager> weak = weak_from_this();
    auto main = main_;
    seams_.background->post([weak, main, locations] {
        const CleanupReport report = Housekeeping::removeUnusedModelFolders(locations.models);
        main->post([weak, report] {
            const auto self = weak.lock();
            if (!self) return;
            self->finish(report.items == 0 ? std::string("Nothing to remove.")
                                           : "Removed " + platform::formatInteger(report.items) +
                                                 " unused model folders and freed " +
                                                 platform::formatByteCount(report.bytes) + ".");
            // Comes after finish, so busy_ is already false when the model list is refreshed; it
            // is called even when nothing was removed.
            self->seams_.modelsChanged();
        });
    });
}

} // namespace vellacord
