/*
 * Holds the process-wide main queue pointer, the default timer-based delay, and a main queue that
 * is pumped by hand. In the manual queue, work reaches tasks_ directly through post, or through
 * delayed_ once advanceClock moves the hand clock far enough. runPending and runUntil then take
 * tasks out and run them through runTask. mutex_ guards both lists and the clock but is released
 * before a task runs, so a task may post more work.
 */
#include "Platform/Dispatch/MainQueue.hpp"

#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <stdexcept>

namespace platform {
namespace {

std::mutex sharedMutex;
std::shared_ptr<MainQueue> sharedQueue;

// Set while this thread runs a task of a manual main queue.
thread_local const ManualMainQueue* runningManualQueue = nullptr;

} // namespace

std::shared_ptr<MainQueue> MainQueue::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedQueue) {
        throw std::logic_error("No main queue has been installed.");
    }
    return sharedQueue;
}

void MainQueue::setShared(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(sharedMutex);
    sharedQueue = std::move(queue);
}

void MainQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    if (delay <= std::chrono::nanoseconds::zero()) {
        post(std::move(task));
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(dispatch_internal::timerContext(), delay);
    std::weak_ptr<MainQueue> owner = weak_from_this();
    // A queue without a living shared_ptr owner has nothing to lock later, so the handler keeps a
    // plain pointer to it. An owned queue is held weakly, so a pending delay does not keep it
    // alive.
    MainQueue* unowned = owner.expired() ? this : nullptr;
    // The handler holds the timer itself. If the timer were destroyed when this method returns,
    // the wait would be cancelled and the handler, which ignores the error code, would post the
    // task too early.
    timer->async_wait([timer, owner, unowned, task = std::move(task)](const std::error_code&) mutable {
        if (unowned) {
            unowned->post(std::move(task));
        } else if (auto queue = owner.lock()) {
            queue->post(std::move(task));
        }
    });
}

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

void ManualMainQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (delay <= std::chrono::nanoseconds::zero()) {
        tasks_.push_back(std::move(task));
        posted_.notify_all();
        return;
    }
    delayed_.push_back(DelayedTask{clock_ + delay, delayedOrder_++, std::move(task)});
}

std::chrono::nanoseconds ManualMainQueue::clockTime() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

size_t ManualMainQueue::advanceClock(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    // A negative duration counts as zero, so the clock never runs backwards.
    clock_ += std::max(duration, std::chrono::nanoseconds::zero());
    // Tasks not yet due move to the front and the due ones to the tail, which is cut off. With the
    // clock at 0 and delays of 30, 10 and 10 ms, advancing by 20 ms leaves the first waiting and
    // posts the other two in the order given. A task due exactly at the new time is posted too.
    auto notDue = std::stable_partition(delayed_.begin(), delayed_.end(),
                                        [this](const DelayedTask& entry) { return entry.due > clock_; });
    std::vector<DelayedTask> due(std::make_move_iterator(notDue), std::make_move_iterator(delayed_.end()));
    delayed_.erase(notDue, delayed_.end());
    std::sort(due.begin(), due.end(), [](const DelayedTask& a, const DelayedTask& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& entry : due) {
        tasks_.push_back(std::move(entry.task));
    }
    if (!due.empty()) {
        posted_.notify_all();
    }
    return due.size();
}

size_t ManualMainQueue::delayedCount() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}

void ManualMainQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
}

bool ManualMainQueue::isCurrentThread() const {
    // The second test covers a thread other than the creator that pumps the queue: inside a task,
    // sync must run at once there instead of waiting for itself.
    return std::this_thread::get_id() == mainThread_ || runningManualQueue == this;
}

size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void ManualMainQueue::runTask(std::function<void()>& task) {
    // Tasks may pump a manual queue themselves, so the previous value is put back rather than
    // null.
    const ManualMainQueue* outer = runningManualQueue;
    runningManualQueue = this;
    try {
        task();
    } catch (...) {
        dispatch_internal::reportEscapedException("the main queue", std::current_exception());
    }
    runningManualQueue = outer;
}

size_t ManualMainQueue::runPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list at once leaves tasks posted by the batch for the next call, so a
        // task that reposts itself cannot keep this loop going.
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        runTask(task);
    }
    return batch.size();
}

bool ManualMainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) {
            return true;
        }
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The predicate may also turn true through work off the main queue, so it is
            // looked at again every few milliseconds while no task arrives.
            auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            // With a timeout of 12 ms and no tasks, the predicate is tested at about 0, 5 and 10
            // ms, and a last time once the deadline has passed.
            if (!posted_.wait_until(lock, wakeAt, [this] { return !tasks_.empty(); })) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    lock.unlock();
                    return predicate();
                }
                continue;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        runTask(task);
    }
}

} // namespace platform
