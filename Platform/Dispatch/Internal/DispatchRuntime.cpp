#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"

#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/Lifetime/ThreadSet.hpp"
#include "Platform/Log/Logger.hpp"

#include <asio/executor_work_guard.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace platform::dispatch_internal {
namespace {

/// Names the calling thread as the system shows it (at most 15 bytes), so that a look at a
/// process's threads tells the dispatch runtime's from the others.
void nameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

/// The growing pool's threads come and go with the whole process's queue work.
constexpr const char* poolThreadName = "dispatch-pool";

const Logger& logger() {
    static const auto* instance = new Logger("llc.kestravine.vellacord", "Dispatch");
    return *instance;
}

// How long the shutdown lets queued items run out before it drops the rest.
constexpr auto kDrainLimit = std::chrono::seconds(30);

class GrowingPool {
public:
    void post(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            return; // refused: the process is ending; `work` is released here
        }
        queue_.push_back(std::move(work));
        // Every queued item needs a thread that is free to take it.
        if (queue_.size() > idle_ && running_ < kMaximumThreads &&
            threads_.start([this] { run(); })) {
            ++running_;
        } else {
            wakeUp_.notify_one();
        }
    }

    /// Lets queued items (and the items they queue) run out, then refuses work and joins every
    /// thread. Items still queued after the drain limit are dropped, and the stuck ones named.
    void shutDown() {
        std::deque<std::function<void()>> dropped;
        bool drained = false;
        {
            std::unique_lock lock(mutex_);
            drained = quiet_.wait_for(lock, kDrainLimit, [this] { return queue_.empty() && idle_ == running_; });
            closed_ = true;
            if (!drained) {
                logger().error("%zu queued and %zu running tasks had not finished when the process ended",
                               queue_.size(), running_ - idle_);
            }
            dropped.swap(queue_);
            wakeUp_.notify_all();
        }
        dropped.clear();
        threads_.close();
        // A task stuck for good keeps its thread: joining it would hang the end of the process.
        if (drained) threads_.joinAll();
    }

private:
    static constexpr size_t kMaximumThreads = 512;
    static constexpr auto kIdleLifetime = std::chrono::seconds(20);

    void run() {
        nameThisThread(poolThreadName);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty()) {
                auto work = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.lock();
                continue;
            }
            ++idle_;
            quiet_.notify_all();
            bool gotWork = wakeUp_.wait_for(lock, kIdleLifetime, [this] { return !queue_.empty() || closed_; });
            --idle_;
            if (!gotWork || (closed_ && queue_.empty())) {
                --running_;
                quiet_.notify_all();
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::condition_variable quiet_;
    std::deque<std::function<void()>> queue_;
    size_t idle_ = 0;
    size_t running_ = 0;
    bool closed_ = false;
    ThreadSet threads_;
};

struct TimerThread {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread{[this] {
        nameThisThread("dispatch-timer");
        context.run();
    }};

    /// Pending delays and timer ticks are dropped: their handlers never run.
    void shutDown() {
        context.stop();
        if (thread.joinable()) thread.join();
    }
};

/// The pool and the timer thread. Made at first use and owned by the process's services, which
/// shut it down; the object itself stays, so a late caller finds it closed rather than gone.
struct Runtime {
    GrowingPool pool;
    TimerThread timers;

    Runtime() {
        ProcessServices::add(ServiceStage::queues, "dispatch queues and timers", [this] {
            // Timers first, so no delayed item reaches the pool while it drains.
            timers.shutDown();
            pool.shutDown();
        });
    }
};

Runtime& runtime() {
    static auto* instance = new Runtime();
    return *instance;
}

} // namespace

void runOnPool(std::function<void()> work) { runtime().pool.post(std::move(work)); }

asio::io_context& timerContext() { return runtime().timers.context; }

void reportEscapedException(const std::string& where, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        logger().error("A task on %s ended with an error: %s", where.c_str(), exception.what());
    } catch (...) {
        logger().error("A task on %s ended with an unknown error", where.c_str());
    }
}

} // namespace platform::dispatch_internal
