/*
 * Decides when the work given to one queue may start; submitted tasks then run on the shared pool,
 * synchronous steps on the thread that asked. Both kinds wait in pending_, and startReadyItems
 * starts items from its head for as long as the running counts allow. When an item ends, finish
 * gives its slot back and calls startReadyItems again. mutex_ guards pending_ and the counts and
 * is free while a task runs.
 */
#include "Platform/Dispatch/Internal/QueueCore.hpp"

#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform::dispatch_internal {
namespace {

struct Frame {
    const QueueCore* queue;
    bool exclusive;
};

// The queue steps the current thread is inside, innermost last.
thread_local std::vector<Frame> currentFrames;

class FrameScope {
public:
    FrameScope(const QueueCore* queue, bool exclusive) { currentFrames.push_back({queue, exclusive}); }
    ~FrameScope() { currentFrames.pop_back(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

// Searches the whole stack, not just its top: when a step on queue A enters queue B and from there
// asks for A again, A's frame lies below B's.
const Frame* findFrame(const QueueCore* queue) {
    auto found = std::find_if(currentFrames.rbegin(), currentFrames.rend(),
                              [queue](const Frame& frame) { return frame.queue == queue; });
    return found == currentFrames.rend() ? nullptr : &*found;
}

} // namespace

// A width of 0 becomes 1, since no shared item could start otherwise.
QueueCore::QueueCore(std::string label, size_t width)
    : label_(std::move(label)), width_(std::max<size_t>(width, 1)) {}

bool QueueCore::isCurrent() const { return findFrame(this) != nullptr; }

void QueueCore::submit(std::function<void()> task, bool exclusive) {
    std::unique_lock lock(mutex_);
    pending_.push_back(Item{std::move(task), nullptr, exclusive});
    startReadyItems(lock);
}

void QueueCore::submitAfter(std::chrono::nanoseconds delay, std::function<void()> task, bool exclusive) {
    auto timer = std::make_shared<asio::steady_timer>(timerContext(), delay);
    // The handler owns the timer, whose destruction would end the wait early. The task joins
    // pending_ only when the delay ends, behind whatever was submitted meanwhile.
    timer->async_wait([timer, self = shared_from_this(), task = std::move(task), exclusive](
                          const std::error_code&) mutable { self->submit(std::move(task), exclusive); });
}

// Needs mutex_ held. It stops at the first head that cannot start, which keeps the order. With
// width 2 and S1, S2, S3 shared, E exclusive, S4 shared, S1 and S2 start; S3 waits for one to end,
// E for all three, and S4 for E.
void QueueCore::startReadyItems(std::unique_lock<std::mutex>&) {
    while (!pending_.empty()) {
        Item& head = pending_.front();
        if (head.exclusive) {
            if (runningExclusive_ || runningShared_ > 0) {
                return;
            }
            runningExclusive_ = true;
        } else {
            if (runningExclusive_ || runningShared_ >= width_) {
                return;
            }
            ++runningShared_;
        }
        Item item = std::move(head);
        pending_.pop_front();
        if (item.turn) {
            item.turn->granted = true;
            // Notified under mutex_, because the turn lives on the waiter's stack and may vanish
            // as soon as the waiter can take the lock.
            item.turn->grantedChanged.notify_one();
        } else {
            runOnPool([self = shared_from_this(), item = std::move(item)]() mutable { self->run(std::move(item)); });
        }
    }
}

void QueueCore::run(Item item) {
    {
        FrameScope frame(this, item.exclusive);
        try {
            item.task();
        } catch (...) {
            reportEscapedException("queue \"" + label_ + "\"", std::current_exception());
        }
        item.task = nullptr; // captured state is released before the next item starts
    }
    finish(item.exclusive);
}

void QueueCore::finish(bool exclusive) {
    std::unique_lock lock(mutex_);
    if (exclusive) {
        runningExclusive_ = false;
    } else {
        --runningShared_;
    }
    startReadyItems(lock);
}

void QueueCore::runSync(const std::function<void()>& body, bool exclusive) {
    if (const Frame* frame = findFrame(this)) {
        // This thread already holds a step of this queue; waiting for a turn would never end.
        if (exclusive && !frame->exclusive) {
            throw std::logic_error("An exclusive synchronous step was requested from a shared step of queue \"" +
                                   label_ + "\"; it would wait for itself.");
        }
        body();
        return;
    }
    SyncTurn turn;
    {
        std::unique_lock lock(mutex_);
        pending_.push_back(Item{nullptr, &turn, exclusive});
        startReadyItems(lock);
        turn.grantedChanged.wait(lock, [&] { return turn.granted; });
    }
    // Declared before the frame and so destroyed after it: the slot is freed last, even when body
    // throws to the caller.
    struct FinishOnExit {
        QueueCore* queue;
        bool exclusive;
        ~FinishOnExit() { queue->finish(exclusive); }
    } finishOnExit{this, exclusive};
    FrameScope frame(this, exclusive);
    body();
}

} // namespace platform::dispatch_internal
