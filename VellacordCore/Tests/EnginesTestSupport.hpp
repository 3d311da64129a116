/*
 * Keeps scheduled actions in a list, stamped with deadlines on a clock that starts at zero, so
 * idle timeouts can be tested without waiting. schedule() returns a handle whose cancelled flag is
 * read when the entry falls due or is counted, and advance() runs due actions on the calling
 * thread. One mutex guards the clock, the list and the last requested delay and tolerance.
 */
#pragma once
// A hand-driven idle scheduler: time moves only when a test advances it.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VellacordCore/Transcription/Engines/IdleCache.hpp"

namespace vellacord::testing {

class ManualIdleScheduler final : public IdleScheduler {
public:
    std::shared_ptr<Pending> schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds tolerance,
                                      std::function<void()> action) override {
        std::lock_guard lock(mutex_);
        auto pending = std::make_shared<Pending>();
        entries_.push_back({now_ + delay, pending, std::move(action)});
        lastDelay_ = delay;
        lastTolerance_ = tolerance;
        return pending;
    }

    /// Moves the clock forward, running every action that falls due, in deadline order.
    void advance(std::chrono::nanoseconds by) {
        std::unique_lock lock(mutex_);
        const auto target = now_ + by;
        for (;;) {
            auto due = std::min_element(entries_.begin(), entries_.end(),
                                        [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
            // The limit is inclusive: after 299 s, one more second runs an action set for 300 s.
            if (due == entries_.end() || due->deadline > target) break;
            Entry entry = std::move(*due);
            entries_.erase(due);
            // An action that schedules again counts from its own deadline, and may fall due within
            // this same advance.
            now_ = entry.deadline;
            if (entry.pending->isCancelled()) continue;
            // The action may call schedule(), which takes this non-recursive mutex and may
            // reallocate entries_; hence the entry was moved out first.
            lock.unlock();
            entry.action();
            lock.lock();
        }
        now_ = target;
    }

    /// Actions armed and not cancelled.
    int pendingCount() const {
        std::lock_guard lock(mutex_);
        // Cancelled entries stay listed until their deadline passes, so they are filtered out
        // here.
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [](const Entry& e) { return !e.pending->isCancelled(); }));
    }
    std::chrono::nanoseconds lastDelay() const {
        std::lock_guard lock(mutex_);
        return lastDelay_;
    }
    std::chrono::nanoseconds lastTolerance() const {
        std::lock_guard lock(mutex_);
        return lastTolerance_;
    }

private:
    struct Entry {
        std::chrono::nanoseconds deadline;
        std::shared_ptr<Pending> pending;
        std::function<void()> action;
    };
    mutable std::mutex mutex_;
    std::chrono::nanoseconds now_{0};
    std::vector<Entry> entries_;
    std::chrono::nanoseconds lastDelay_{0};
    std::chrono::nanoseconds lastTolerance_{0};
};

} // namespace vellacord::testing
