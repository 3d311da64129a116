#include "VellacordCore/Transcription/Engines/IdleCache.hpp"

#include "Platform/Lifetime/ProcessServices.hpp"

#include <ctime>
#include <map>
#include <thread>

namespace vellacord {
namespace {

/// Nanoseconds on CLOCK_BOOTTIME, which keeps counting while the machine is suspended.
std::int64_t bootTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class ThreadIdleScheduler final : public IdleScheduler {
public:
    ThreadIdleScheduler() : thread_([this] { run(); }) {}
    ~ThreadIdleScheduler() override { stop(); }

    std::shared_ptr<Pending> schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds,
                                      std::function<void()> action) override {
        auto pending = std::make_shared<Pending>();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                pending->cancel(); // the process is ending: nothing runs any more
                return pending;
            }
            queue_.emplace(bootTimeNow() + delay.count(), Entry{pending, std::move(action)});
        }
        wake_.notify_one();
        return pending;
    }

    /// Drops what waits, lets a running action finish and joins the thread.
    void stop() {
        std::multimap<std::int64_t, Entry> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    struct Entry {
        std::shared_ptr<Pending> pending;
        std::function<void()> action;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_) return;
            while (!queue_.empty() && queue_.begin()->second.pending->isCancelled()) queue_.erase(queue_.begin());
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const std::int64_t remaining = queue_.begin()->first - bootTimeNow();
            if (remaining > 0) {
                // Waits in slices of at most 5 s so that time spent suspended is noticed.
                wake_.wait_for(lock, std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(remaining),
                                                                        std::chrono::seconds(5)));
                continue;
            }
            Entry entry = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            lock.unlock();
            if (!entry.pending->isCancelled()) entry.action();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::int64_t, Entry> queue_;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once the state above exists
};

} // namespace

std::shared_ptr<IdleScheduler> IdleScheduler::system() {
    // Owned by the process's services, which stop its thread; the caches that hold it keep the
    // object itself, closed, for as long as they live.
    static const std::shared_ptr<IdleScheduler>* scheduler = [] {
        auto made = std::make_shared<ThreadIdleScheduler>();
        platform::ProcessServices::add(platform::ServiceStage::application, "idle unloads",
                                       [made] { made->stop(); });
        return new std::shared_ptr<IdleScheduler>(std::move(made));
    }();
    return *scheduler;
}

} // namespace vellacord
