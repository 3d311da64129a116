#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"

#include "Platform/Log/Logger.hpp"

#include <asio/executor_work_guard.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::dispatch_internal {
namespace {

class GrowingPool {
public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // Every queued item needs a thread that is free to take it.
        if (queue_.size() > idle_ && threads_ < kMaximumThreads) {
            ++threads_;
            std::thread([this] { run(); }).detach();
        } else {
            wakeUp_.notify_one();
        }
    }

private:
    static constexpr size_t kMaximumThreads = 512;
    static constexpr auto kIdleLifetime = std::chrono::seconds(20);

    void run() {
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
            bool gotWork = wakeUp_.wait_for(lock, kIdleLifetime, [this] { return !queue_.empty(); });
            --idle_;
            if (!gotWork) {
                --threads_;
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::deque<std::function<void()>> queue_;
    size_t idle_ = 0;
    size_t threads_ = 0;
};

struct TimerThread {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    TimerThread() {
        std::thread([this] { context.run(); }).detach();
    }
};

} // namespace

// Both live for the whole process: detached threads use them until the very end.
void runOnPool(std::function<void()> work) {
    static auto* pool = new GrowingPool();
    pool->post(std::move(work));
}

asio::io_context& timerContext() {
    static auto* timers = new TimerThread();
    return timers->context;
}

void reportEscapedException(const std::string& where, std::exception_ptr error) {
    static const Logger logger("llc.kestravine.vellacord", "Dispatch");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        logger.error("A task on %s ended with an error: %s", where.c_str(), exception.what());
    } catch (...) {
        logger.error("A task on %s ended with an unknown error", where.c_str());
    }
}

} // namespace platform::dispatch_internal
