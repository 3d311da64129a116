#include "Platform/Dispatch/WorkerPool.hpp"

#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/Log/Logger.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {
thread_local const WorkerPool* currentPool = nullptr;
}

struct WorkerPool::Threads {
    explicit Threads(size_t count) : pool(count) {}
    asio::thread_pool pool;
    std::mutex mutex;
    std::condition_variable finished;
    size_t outstanding = 0; // posted and not yet finished
    bool closed = false;
};

WorkerPool::WorkerPool(size_t threadCount)
    : threadCount_(threadCount > 0 ? threadCount : std::max(1u, std::thread::hardware_concurrency())),
      threads_(std::make_unique<Threads>(threadCount_)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(threads_->mutex);
        threads_->closed = true;
    }
    threads_->pool.join();
}

WorkerPool& WorkerPool::shared() {
    // Owned by the process's services, which shut it down; the object stays so that a late
    // caller finds it closed rather than gone.
    static auto* pool = [] {
        auto* made = new WorkerPool();
        ProcessServices::add(ServiceStage::workers, "shared worker pool", [made] { made->shutDown(); });
        return made;
    }();
    return *pool;
}

void WorkerPool::shutDown() {
    bool finished = false;
    size_t left = 0;
    {
        std::unique_lock lock(threads_->mutex);
        threads_->closed = true;
        // Work posted before closing (and children it runs itself) finishes; then the threads end.
        finished = threads_->finished.wait_for(lock, std::chrono::seconds(30), [this] { return threads_->outstanding == 0; });
        left = threads_->outstanding;
    }
    if (finished) {
        threads_->pool.join();
    } else {
        // Joining work that is stuck for good would hang the end of the process.
        static const auto* logger = new Logger("llc.kestravine.vellacord", "Dispatch");
        logger->error("%zu tasks of a worker pool had not finished when the process ended", left);
    }
}

void WorkerPool::post(std::function<void()> work) {
    std::unique_lock lock(threads_->mutex);
    if (threads_->closed) {
        lock.unlock();
        return; // refused: a future waiting on it ends with a broken promise
    }
    ++threads_->outstanding;
    asio::post(threads_->pool, [this, work = std::move(work)]() mutable {
        const WorkerPool* outer = currentPool;
        currentPool = this;
        try {
            work();
        } catch (...) {
            dispatch_internal::reportEscapedException("a worker pool", std::current_exception());
        }
        work = nullptr; // captured state goes before the pool counts the work as finished
        currentPool = outer;
        std::lock_guard done(threads_->mutex);
        if (--threads_->outstanding == 0) threads_->finished.notify_all();
    });
}

bool WorkerPool::isCurrentThreadInPool() const { return currentPool == this; }

} // namespace platform
