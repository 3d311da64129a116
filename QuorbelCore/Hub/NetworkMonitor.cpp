/*
 * Keeps the last reported network path in a lock-guarded state and derives the offline decision
 * from it. The path monitor calls a handler on its queue, the handler copies the path into the
 * state, and readers on other threads query that state under the same mutex. A path's three flags
 * change together, but each getter locks separately, so two getters called in a row may describe
 * different paths.
 */
#include "QuorbelCore/Hub/NetworkMonitor.hpp"

#include <cstdlib>
#include <cstring>

namespace quorbel {

void NetworkStateActor::update(const platform::NWPath& path) {
    std::lock_guard lock(mutex_);
    isConnected_ = path.status == platform::NWPath::Status::satisfied;
    isExpensive_ = path.isExpensive;
    isConstrained_ = path.isConstrained;
}

bool NetworkStateActor::shouldUseOfflineMode() const {
    const char* disabled = std::getenv("CI_DISABLE_NETWORK_MONITOR");
    if (disabled && std::strcmp(disabled, "1") == 0) return false;
    // isConnected() takes the mutex itself; holding it here as well would deadlock, since
    // std::mutex is not recursive.
    return !isConnected();
}

bool NetworkStateActor::isConnected() const {
    std::lock_guard lock(mutex_);
    return isConnected_;
}

bool NetworkStateActor::isExpensive() const {
    std::lock_guard lock(mutex_);
    return isExpensive_;
}

bool NetworkStateActor::isConstrained() const {
    std::lock_guard lock(mutex_);
    return isConstrained_;
}

NetworkMonitor::NetworkMonitor(std::shared_ptr<platform::NWPathSource> source)
    : monitor_(std::move(source)), queue_("HubApi.NetworkMonitor"), state_(std::make_shared<NetworkStateActor>()) {}

std::shared_ptr<NetworkMonitor> NetworkMonitor::create(std::shared_ptr<platform::NWPathSource> source) {
    auto monitor = std::shared_ptr<NetworkMonitor>(new NetworkMonitor(std::move(source)));
    // Not possible inside the constructor: weak_from_this() is empty until a shared_ptr owns the
    // object.
    monitor->startMonitoring();
    return monitor;
}

NetworkMonitor& NetworkMonitor::shared() {
    static auto* monitor = new std::shared_ptr<NetworkMonitor>(create());
    return **monitor;
}

NetworkMonitor::~NetworkMonitor() { monitor_.cancel(); }

void NetworkMonitor::startMonitoring() {
    // A strong reference held by the handler would keep this object alive through its own
    // monitor_, so the destructor would never cancel it.
    std::weak_ptr<NetworkMonitor> weak = weak_from_this();
    monitor_.setPathUpdateHandler([weak](const platform::NWPath& path) {
        // A path that arrives after the monitor went away is dropped.
        if (auto monitor = weak.lock()) monitor->state_->update(path);
    });
    monitor_.start(queue_);
}

} // namespace quorbel
