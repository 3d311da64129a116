#pragma once
// The main queue: where user-visible state is changed. The application binds it to its event
// loop; tests and command-line runs use `ManualMainQueue` and pump it themselves. Core code
// reaches it through `MainQueue::shared()`.

#include "Platform/Dispatch/Executor.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace platform {

class MainQueue : public Executor {
public:
    /// The process-wide main queue. Throws `std::logic_error` when none has been installed.
    static std::shared_ptr<MainQueue> shared();
    /// Installs the process-wide main queue (an empty pointer removes it).
    static void setShared(std::shared_ptr<MainQueue> queue);

    /// True on the thread that runs this queue's tasks.
    virtual bool isCurrentThread() const = 0;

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
/// created it.
class ManualMainQueue : public MainQueue {
public:
    ManualMainQueue();

    void post(std::function<void()> task) override;
    bool isCurrentThread() const override;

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

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

} // namespace platform
