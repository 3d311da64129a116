#pragma once
// Waiting helpers for the dispatch tests. Timeouts are generous and only keep a broken build
// from hanging; the tests assert what happened, never how long it took.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dispatch_tests {

inline constexpr auto kHangGuard = std::chrono::seconds(30);

/// A counter that threads can wait on until it reaches a value.
class Counter {
public:
    void increment() {
        std::lock_guard lock(mutex_);
        ++value_;
        changed_.notify_all();
    }
    size_t value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    /// False when the value did not reach `target` before the hang guard ran out.
    bool waitFor(size_t target) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return value_ >= target; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    size_t value_ = 0;
};

/// A one-shot event.
class Signal {
public:
    void notify() { counter_.increment(); }
    bool isSet() const { return counter_.value() > 0; }
    bool wait() const { return counter_.waitFor(1); }

private:
    Counter counter_;
};

/// Tracks how many tasks run at once.
struct Occupancy {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter() {
        int value = ++now;
        int seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    }
    void leave() { --now; }
};

} // namespace dispatch_tests
