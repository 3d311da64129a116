#pragma once
// Watching whether the machine has a usable network path. The default source listens to the
// kernel's routing events (netlink: links and routes coming and going) and calls the path
// satisfied when an interface other than loopback is up and running and carries a route; tests
// hand a monitor a source of their own.

#include "Platform/Dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

struct NWPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::unsatisfied;
    bool isExpensive = false;
    bool isConstrained = false;
    bool operator==(const NWPath&) const = default;
};

/// Where a monitor learns the path from.
class NWPathSource {
public:
    using Listener = std::function<void(const NWPath&)>;
    virtual ~NWPathSource() = default;
    /// Reports the current path once, then every change, from any thread, until `stop()`.
    virtual void start(Listener listener) = 0;
    /// After it returns the listener is not called again.
    virtual void stop() = 0;
};

/// The machine's own path from the routing tables. Where netlink cannot be opened it reports a
/// satisfied path once, so that nothing goes offline for want of a monitor.
std::shared_ptr<NWPathSource> makeRoutingPathSource();

/// Path updates handed to a handler on a serial queue.
class NWPathMonitor {
public:
    using UpdateHandler = std::function<void(const NWPath&)>;

    /// Without a source, the machine's routing tables.
    explicit NWPathMonitor(std::shared_ptr<NWPathSource> source = nullptr);
    /// Cancels.
    ~NWPathMonitor();
    NWPathMonitor(const NWPathMonitor&) = delete;
    NWPathMonitor& operator=(const NWPathMonitor&) = delete;

    /// Replaces the handler; later updates go to the new one.
    void setPathUpdateHandler(UpdateHandler handler);
    /// Starts delivering updates on `queue`; a repeated start keeps the source running and
    /// moves the deliveries to `queue`. The current path is delivered again.
    void start(SerialQueue queue);
    /// Stops the updates for good.
    void cancel();
    /// The last path the source reported.
    std::optional<NWPath> currentPath() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace platform
