#pragma once
// One owner for every long-lived service of the process. A service (a queue runtime, a worker
// pool, a watcher thread, a model holder) registers how it shuts down when it is first made;
// `ProcessServices::shutDown()` — called by every main before it returns, directly or through a
// `ProcessLifetime` made first thing in main — shuts them down stage by stage, so nothing of
// ours runs after main returns or while static objects are destroyed.
//
// Order: application services first (models unloaded, idle unloads cancelled), then network
// transfers, then dispatch queues and timers, then the shared worker pool, then system watchers.
// Inside a stage the service registered last goes first. Each shutdown stops taking work,
// cancels what waits, joins its threads and releases what it holds; a service made after the
// shutdown starts closed (its shutdown runs at once).

#include <functional>
#include <string>

namespace platform {

enum class ServiceStage {
    application, ///< the application's holders and caches (loaded models, idle unloads)
    network,     ///< URL sessions: transfers cancelled, transfer threads joined
    queues,      ///< dispatch queues and timers: pending delays dropped, queued items run out, threads joined
    workers,     ///< the shared worker pool: posted work finished, threads joined
    system,      ///< watchers of the system (memory pressure, power, heat)
};

class ProcessServices {
public:
    /// Registers a service. `shutDown` runs once, on the thread that shuts the process down.
    static void add(ServiceStage stage, std::string name, std::function<void()> shutDown);
    /// Shuts every registered service down in the stated order. Safe to call more than once;
    /// a call made from inside a service's shutdown returns at once.
    static void shutDown();
    /// True once `shutDown` has begun.
    static bool isShuttingDown();
};

/// Made first thing in main: shuts the services down when main returns or throws.
class ProcessLifetime {
public:
    ProcessLifetime() = default;
    ~ProcessLifetime() { ProcessServices::shutDown(); }
    ProcessLifetime(const ProcessLifetime&) = delete;
    ProcessLifetime& operator=(const ProcessLifetime&) = delete;
};

} // namespace platform
