#include "Platform/Dispatch/WorkerPool.hpp"

#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace platform {
namespace {
thread_local const WorkerPool* currentPool = nullptr;
}

struct WorkerPool::Threads {
    explicit Threads(size_t count) : pool(count) {}
    asio::thread_pool pool;
};

WorkerPool::WorkerPool(size_t threadCount)
    : threadCount_(threadCount > 0 ? threadCount : std::max(1u, std::thread::hardware_concurrency())),
      threads_(std::make_unique<Threads>(threadCount_)) {}

WorkerPool::~WorkerPool() { threads_->pool.join(); }

WorkerPool& WorkerPool::shared() {
    // Never destroyed: work may still run on it while the process ends.
    static auto* pool = new WorkerPool();
    return *pool;
}

void WorkerPool::post(std::function<void()> work) {
    asio::post(threads_->pool, [this, work = std::move(work)] {
        const WorkerPool* outer = currentPool;
        currentPool = this;
        try {
            work();
        } catch (...) {
            dispatch_internal::reportEscapedException("a worker pool", std::current_exception());
        }
        currentPool = outer;
    });
}

bool WorkerPool::isCurrentThreadInPool() const { return currentPool == this; }

} // namespace platform
