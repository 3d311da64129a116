#pragma once
// A fixed number of threads for CPU-bound work. Submitted work starts in submission order as
// threads become free.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

class WorkerPool {
public:
    /// `threadCount` 0 means the number of hardware threads.
    explicit WorkerPool(size_t threadCount = 0);
    /// Waits for the submitted work to finish. Must not run on one of the pool's threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// A process-wide pool with one thread per hardware thread, shut down with the process's
    /// services (`platform::ProcessServices`).
    static WorkerPool& shared();

    /// Refuses further work, lets the work posted so far finish and joins the threads. Work
    /// posted afterwards is dropped (a `submit` future then reports a broken promise). Must not
    /// run on one of the pool's threads.
    void shutDown();

    size_t threadCount() const { return threadCount_; }
    /// True when called from work running on this pool.
    bool isCurrentThreadInPool() const;

    /// Runs `work` on a pool thread; an exception escaping it is logged.
    void post(std::function<void()> work);

    /// Runs `work` on a pool thread; its result or exception arrives through the future.
    template <class F>
    auto submit(F&& work) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

private:
    struct Threads;
    size_t threadCount_;
    std::unique_ptr<Threads> threads_;
};

} // namespace platform
