#pragma once
// An unbounded queue between any number of producers and one consumer that can be finished: a
// producer pushes elements and returns at once (nothing is ever dropped while the queue is open),
// the consumer takes them in arrival order, waiting when there are none. `finish()` closes the
// queue for good: later pushes are refused, while elements pushed before it are still handed out,
// after which the consumer learns that the queue has ended.
//
// The consumer's wait also ends when its cancellation token is cancelled; the elements still
// queued stay there. Several threads may take from one queue safely, but which of them gets
// which element is then unspecified: the queue is meant for one consumer.

#include "Platform/Dispatch/Cancellation.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

template <class T>
class FinishableQueue {
public:
    FinishableQueue() = default;
    FinishableQueue(const FinishableQueue&) = delete;
    FinishableQueue& operator=(const FinishableQueue&) = delete;

    /// Queues `value` and wakes the consumer; false (and `value` is dropped) once finished.
    bool push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return false;
            elements_.push_back(std::move(value));
        }
        changed_.notify_all();
        return true;
    }

    /// Refuses further elements; those queued stay readable. False when it was finished already.
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return false;
            finished_ = true;
        }
        changed_.notify_all();
        return true;
    }

    /// Finishes the queue and drops what it still holds (a consumer that stopped reading).
    /// Returns how many elements were dropped.
    std::size_t finishAndDiscard() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            dropped.swap(elements_);
        }
        changed_.notify_all();
        return dropped.size();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    /// Finished and nothing left to read.
    bool isDrained() const {
        std::lock_guard lock(mutex_);
        return finished_ && elements_.empty();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return elements_.size();
    }

    /// The next element, waiting as long as it takes. None once the queue is finished and empty,
    /// or when `token` is cancelled (queued elements stay).
    std::optional<T> next(const CancellationToken& token = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, token.stopToken(), [&] { return !elements_.empty() || finished_; });
        return takeLocked();
    }

    /// As `next`, giving up after `timeout` (none then as well).
    std::optional<T> next(std::chrono::nanoseconds timeout, const CancellationToken& token = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, token.stopToken(), timeout, [&] { return !elements_.empty() || finished_; });
        return takeLocked();
    }

    /// The next element if one is queued; never waits.
    std::optional<T> tryNext() {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }

private:
    std::optional<T> takeLocked() {
        if (elements_.empty()) return std::nullopt;
        std::optional<T> value(std::move(elements_.front()));
        elements_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> elements_;
    bool finished_ = false;
};

} // namespace platform
