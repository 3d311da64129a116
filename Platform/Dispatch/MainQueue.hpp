#pragma once
// The main queue: where user-visible state is changed. The application binds it to its event
// loop; tests and command-line runs use `ManualMainQueue` and pump it themselves. Core code
// reaches it through `MainQueue::shared()`.
//
// Delayed work (`postAfter`) waits on the monotonic clock, except on a `ManualMainQueue`, whose
// clock only moves when the test advances it by hand.

#include "Platform/Dispatch/Executor.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

class MainQueue : public Executor, public std::enable_shared_from_this<MainQueue> {
public:
    /// The process-wide main queue. Throws `std::logic_error` when none has been installed.
    static std::shared_ptr<MainQueue> shared();
    /// Installs the process-wide main queue (an empty pointer removes it).
    static void setShared(std::shared_ptr<MainQueue> queue);

    /// True on the thread that runs this queue's tasks.
    virtual bool isCurrentThread() const = 0;

    /// Posts `task` once `delay` has passed, measured on the monotonic clock (a delay of zero
    /// or less posts it at once). A queue owned by a `std::shared_ptr` drops the tasks still
    /// waiting when it goes away; any other queue must outlive them.
    virtual void postAfter(std::chrono::nanoseconds delay, std::function<void()> task);

    /// Runs `function` on the main queue and returns its result (or rethrows its exception).
    /// On the main thread it runs at once; elsewhere it waits until the main queue has run
    /// it, so the main thread must not be waiting for the caller meanwhile.
    template <class F>
    auto sync(F&& function) -> std::invoke_result_t<std::decay_t<F>&> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        if (isCurrentThread()) {
            return function();
        }
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(function));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }
};

/// A main queue that runs its tasks only when pumped. Its main thread is the thread that
/// created it. Delayed tasks wait on a hand clock that starts at zero and moves only through
/// `advanceClock`, so timed behaviour is tested without sleeping.
class ManualMainQueue : public MainQueue {
public:
    ManualMainQueue();

    void post(std::function<void()> task) override;
    bool isCurrentThread() const override;
    /// Waits on the hand clock: the task is posted when the clock reaches now + `delay`.
    void postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override;

    /// The hand clock's reading.
    std::chrono::nanoseconds clockTime() const;
    /// Moves the hand clock forward by `duration` and posts every delayed task that has come due,
    /// earliest first (ties in the order they were given); returns how many it posted. It runs
    /// none of them: pump the queue for that.
    size_t advanceClock(std::chrono::nanoseconds duration);
    /// Delayed tasks that have not come due yet.
    size_t delayedCount() const;

    /// Runs the tasks posted so far (not those they post); returns how many ran. An
    /// exception escaping a task is logged.
    size_t runPending();
    /// Runs tasks as they arrive until `predicate` holds (it is tested before each task and
    /// after it) or `timeout` has passed; returns whether the predicate held.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    /// Tasks posted and not yet run.
    size_t pendingCount() const;

private:
    void runTask(std::function<void()>& task);

    struct DelayedTask {
        std::chrono::nanoseconds due;
        /// Breaks ties between tasks due at the same moment.
        std::uint64_t order;
        std::function<void()> task;
    };

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    std::chrono::nanoseconds clock_{0};
    std::uint64_t delayedOrder_ = 0;
    std::vector<DelayedTask> delayed_;
};

} // namespace platform
