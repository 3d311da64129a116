/*
 * Turns expiries of an Asio timer into handler runs on a serial queue. Starting arms the timer;
 * each expiry submits at most one waiting run to the queue and, for a repeating timer, arms the
 * next one. The state is shared by the timer callbacks, the queued runs and the owner, and its
 * mutex guards the flags as well as the timer. Callbacks hold a shared pointer to it, so it
 * outlives the owner when one is still pending.
 */
#include "Platform/Dispatch/DispatchTimer.hpp"

#include "Platform/Dispatch/Internal/DispatchRuntime.hpp"
#include "Platform/Dispatch/Internal/QueueCore.hpp"

#include <asio/steady_timer.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
    State(std::shared_ptr<dispatch_internal::QueueCore> queue, std::chrono::nanoseconds delay,
          std::optional<std::chrono::nanoseconds> interval, std::function<void()> handler)
        : queue(std::move(queue)), delay(delay), interval(interval), handler(std::move(handler)),
          timer(dispatch_internal::timerContext()) {}

    const std::shared_ptr<dispatch_internal::QueueCore> queue;
    const std::chrono::nanoseconds delay;
    const std::optional<std::chrono::nanoseconds> interval;
    const std::function<void()> handler;

    // Every use of `timer` happens under `mutex`: Asio timers are not safe to share.
    mutable std::mutex mutex;
    std::condition_variable handlerEnded;
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point deadline;
    bool started = false;
    bool cancelled = false;
    // True from the submit until the queued run begins, which keeps a second run from piling up
    // behind it.
    bool firePending = false;
    bool inHandler = false;
    // Meaningful only while `inHandler` is true.
    std::thread::id handlerThread;

    // The caller must hold `mutex`. A cancelled wait completes with an error and is ignored.
    void arm() {
        timer.expires_at(deadline);
        timer.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error) {
                self->fired();
            }
        });
    }

    void fired() {
        std::lock_guard lock(mutex);
        // Cancelling cannot recall a wait that has already completed without error, so the flag
        // decides.
        if (cancelled) {
            return;
        }
        if (!firePending) {
            firePending = true;
            queue->submit([self = shared_from_this()] { self->runHandler(); }, true);
        }
        if (interval) {
            // Stepping from the old deadline, not from now, keeps late callbacks from adding
            // drift. With an interval of 10, a deadline of 100 and now at 135, 110 has passed, so
            // the next is 145.
            deadline += *interval;
            auto now = std::chrono::steady_clock::now();
            if (deadline <= now) {
                deadline = now + *interval; // ticks missed while the machine was busy are merged
            }
            arm();
        }
    }

    void runHandler() {
        {
            std::lock_guard lock(mutex);
            // Cleared before the handler runs, so a tick during a long handler can queue one
            // further run.
            firePending = false;
            if (cancelled) {
                return;
            }
            inHandler = true;
            handlerThread = std::this_thread::get_id();
        }
        try {
            // Runs without the mutex, so the handler may itself call cancel().
            handler();
        } catch (...) {
            dispatch_internal::reportEscapedException("a timer of queue \"" + queue->label() + "\"",
                                                      std::current_exception());
        }
        std::lock_guard lock(mutex);
        inHandler = false;
        handlerEnded.notify_all();
    }
};

DispatchTimer::DispatchTimer(const SerialQueue& queue, std::chrono::nanoseconds delay,
                             std::optional<std::chrono::nanoseconds> interval, std::function<void()> handler)
    : state_(std::make_shared<State>(queue.core_, delay, interval, std::move(handler))) {}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::start() {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->cancelled) {
        return;
    }
    state_->started = true;
    state_->deadline = std::chrono::steady_clock::now() + state_->delay;
    state_->arm();
}

void DispatchTimer::cancel() {
    std::unique_lock lock(state_->mutex);
    if (!state_->cancelled) {
        state_->cancelled = true;
        state_->timer.cancel();
    }
    // A handler that cancels its own timer must not wait for itself. Repeated calls still wait for
    // a handler in progress.
    if (state_->inHandler && state_->handlerThread != std::this_thread::get_id()) {
        state_->handlerEnded.wait(lock, [this] { return !state_->inHandler; });
    }
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

} // namespace platform
