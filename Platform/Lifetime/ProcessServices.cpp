#include "Platform/Lifetime/ProcessServices.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Service {
    ServiceStage stage;
    std::string name;
    std::function<void()> shutDown;
};

// Never destroyed: services may register from static initialisers and late callers may ask
// whether the process is shutting down while static objects are destroyed.
struct Registry {
    std::mutex mutex;
    std::vector<Service> services;
    std::atomic<bool> shuttingDown{false};
    bool finished = false;
    std::thread::id shuttingDownThread;
    std::recursive_mutex shutdownMutex; // one shutdown at a time; a second caller waits for it
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

/// The next service to shut down: the earliest stage, the latest registered inside it. With
/// none left the shutdown is finished, in the same step, so no registration slips between.
bool takeNext(Registry& r, Service& next) {
    std::lock_guard lock(r.mutex);
    if (r.services.empty()) {
        r.finished = true;
        return false;
    }
    auto chosen = r.services.begin();
    for (auto it = r.services.begin(); it != r.services.end(); ++it)
        if (it->stage <= chosen->stage) chosen = it;
    next = std::move(*chosen);
    r.services.erase(chosen);
    return true;
}

} // namespace

void ProcessServices::add(ServiceStage stage, std::string name, std::function<void()> shutDown) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (!r.finished) {
            r.services.push_back(Service{stage, std::move(name), std::move(shutDown)});
            return;
        }
    }
    if (shutDown) shutDown();
}

void ProcessServices::shutDown() {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.shuttingDown.load() && r.shuttingDownThread == std::this_thread::get_id()) return;
    }
    std::lock_guard whole(r.shutdownMutex);
    {
        std::lock_guard lock(r.mutex);
        if (r.finished) return;
        r.shuttingDownThread = std::this_thread::get_id();
        r.shuttingDown.store(true);
    }
    // A service's shutdown may make another service (or touch one of a later stage), which
    // then registers and is taken in its turn.
    Service next;
    while (takeNext(r, next)) {
        if (next.shutDown) next.shutDown();
        next = Service{};
    }
}

bool ProcessServices::isShuttingDown() { return registry().shuttingDown.load(); }

} // namespace platform
