#pragma once
// Dispatch queues. Copies of a queue object refer to the same queue, and a queue lives on
// while work submitted to it is pending, so it is safe to let the last copy go from inside
// one of its own tasks.
//
// Tasks run on threads of a shared, growing pool, so a task that blocks never stops other
// queues. An exception that escapes an asynchronous task is logged and the queue goes on.
//
// Synchronous steps (`sync`, `barrierSync`) run on the calling thread once their turn has
// come, with the same exclusion as a task on the queue; their result and exceptions go to
// the caller. Called from inside a step of the same queue, `sync` runs the function at
// once, in place (the caller already holds the queue, and waiting would never end); a
// `barrierSync` from inside a shared step of the same queue throws `std::logic_error`.

#include "Platform/Dispatch/Executor.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

namespace dispatch_internal {
class QueueCore;
void runSync(QueueCore& core, const std::function<void()>& body, bool exclusive);

template <class F>
auto syncOn(QueueCore& core, F& function, bool exclusive) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        runSync(core, [&] { function(); }, exclusive);
    } else {
        std::optional<Result> result;
        runSync(core, [&] { result.emplace(function()); }, exclusive);
        return std::move(*result);
    }
}
} // namespace dispatch_internal

/// Runs tasks one at a time in the order they were submitted.
class SerialQueue : public Executor {
public:
    explicit SerialQueue(std::string label);

    const std::string& label() const;

    void async(std::function<void()> task);
    void post(std::function<void()> task) override { async(std::move(task)); }
    /// Submits `task` once `delay` has passed (measured on the monotonic clock).
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task);

    /// Runs `function` after every task submitted before it and returns its result.
    template <class F>
    auto sync(F&& function) -> std::invoke_result_t<F&> {
        return dispatch_internal::syncOn(*core_, function, true);
    }

    /// True while the calling thread runs a task or synchronous step of this queue.
    bool isCurrent() const;

private:
    friend class DispatchTimer;
    std::shared_ptr<dispatch_internal::QueueCore> core_;
};

/// Runs ordinary tasks side by side, at most `width` at once, in submission order. A barrier
/// task waits for everything submitted before it, runs alone, and holds back everything
/// submitted after it until it has finished.
class ConcurrentQueue : public Executor {
public:
    /// `width` 0 means the number of hardware threads.
    explicit ConcurrentQueue(std::string label, size_t width = 0);

    const std::string& label() const;
    size_t width() const;

    void async(std::function<void()> task);
    void post(std::function<void()> task) override { async(std::move(task)); }
    void barrierAsync(std::function<void()> task);

    /// A shared synchronous step: runs beside other ordinary tasks, never beside a barrier.
    template <class F>
    auto sync(F&& function) -> std::invoke_result_t<F&> {
        return dispatch_internal::syncOn(*core_, function, false);
    }
    /// An exclusive synchronous step.
    template <class F>
    auto barrierSync(F&& function) -> std::invoke_result_t<F&> {
        return dispatch_internal::syncOn(*core_, function, true);
    }

    bool isCurrent() const;

private:
    std::shared_ptr<dispatch_internal::QueueCore> core_;
};

} // namespace platform
