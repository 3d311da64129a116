#pragma once
// A timer whose handler runs as a task on a serial queue: once after a delay, or first after
// a delay and then every `interval`, without leeway. Fires that come while the previous
// handler is still waiting or running are merged into one.
//
// `cancel()` may be called from any thread and from inside the handler. When it returns on
// a thread other than the handler's, no handler is running and none will start; it therefore
// waits for a handler in progress, so never call it while holding a lock the handler takes.

#include "Platform/Dispatch/DispatchQueue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class DispatchTimer {
public:
    /// A one-shot timer when `interval` is empty. Nothing fires before `start()`.
    DispatchTimer(const SerialQueue& queue, std::chrono::nanoseconds delay,
                  std::optional<std::chrono::nanoseconds> interval, std::function<void()> handler);
    /// Cancels the timer.
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    /// Starts counting the delay from now. Later calls, and calls after `cancel()`, do nothing.
    void start();
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform
