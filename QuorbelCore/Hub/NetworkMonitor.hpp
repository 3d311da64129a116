#pragma once
// Whether the hub client should work from its local mirror only: the last network path the
// machine reported, kept behind a lock, and the monitors that feed it.

#include "Platform/Net/NWPathMonitor.hpp"

#include <memory>
#include <mutex>

namespace quorbel {

/// The last known path. Until the first update it reads as connected.
class NetworkStateActor {
public:
    void update(const platform::NWPath& path);
    /// False whenever CI_DISABLE_NETWORK_MONITOR is exactly "1"; otherwise true when the last
    /// path was not satisfied. Expensive and constrained paths count as connected.
    bool shouldUseOfflineMode() const;

    bool isConnected() const;
    bool isExpensive() const;
    bool isConstrained() const;

private:
    mutable std::mutex mutex_;
    bool isConnected_ = true;
    bool isExpensive_ = false;
    bool isConstrained_ = false;
};

class NetworkMonitor : public std::enable_shared_from_this<NetworkMonitor> {
public:
    /// A running monitor; without a source, the machine's routing tables.
    static std::shared_ptr<NetworkMonitor> create(std::shared_ptr<platform::NWPathSource> source = nullptr);
    /// The process's monitor, which the offline decision reads; made on first use, never released.
    static NetworkMonitor& shared();

    /// Stops watching.
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    /// Installs the path-update handler (replacing the earlier one) and starts the path monitor
    /// on the monitor's queue, again when it already runs.
    void startMonitoring();

    NetworkStateActor& state() { return *state_; }
    const NetworkStateActor& state() const { return *state_; }

private:
    explicit NetworkMonitor(std::shared_ptr<platform::NWPathSource> source);

    platform::NWPathMonitor monitor_;
    platform::SerialQueue queue_;
    std::shared_ptr<NetworkStateActor> state_;
};

} // namespace quorbel
