#pragma once
// Holds one expensive object (a loaded model) while it is used and lets it go after an idle
// timeout; the next use loads it again. Loading, recording use and scheduling happen under one
// lock; the object itself is used outside it. Clock and scheduling are given, so the policy can
// be driven by hand.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vellacord {

template <class Object>
class IdleHolder {
public:
    using Clock = std::chrono::steady_clock;
    /// Makes the object; none when it cannot be made now (the next use tries again).
    using Loader = std::function<std::shared_ptr<const Object>()>;
    using Now = std::function<Clock::time_point()>;
    /// Runs the check once `delay` has passed, on a background queue.
    using Schedule = std::function<void(Clock::duration delay, std::function<void()> check)>;
    /// The idle timeout, read afresh at every check.
    using Timeout = std::function<Clock::duration()>;

    IdleHolder(Loader load, Now now, Schedule schedule, Timeout timeout)
        : state_(std::make_shared<State>(std::move(load), std::move(now), std::move(schedule), std::move(timeout))) {}

    /// The object, loading it when none is held; none when loading fails.
    std::shared_ptr<const Object> get() {
        std::lock_guard lock(state_->mutex);
        if (!state_->object) state_->object = state_->load();
        state_->lastUse = state_->now();
        if (state_->object && !state_->checkScheduled) {
            state_->checkScheduled = true;
            scheduleCheck(state_, state_->timeout());
        }
        return state_->object;
    }

    /// Lets the object go now (memory pressure); a pending idle check then finds nothing to
    /// release, and the next use loads it again.
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->object.reset();
    }

    bool holds() const {
        std::lock_guard lock(state_->mutex);
        return state_->object != nullptr;
    }

private:
    struct State {
        State(Loader load, Now now, Schedule schedule, Timeout timeout)
            : load(std::move(load)), now(std::move(now)), schedule(std::move(schedule)), timeout(std::move(timeout)) {}
        mutable std::mutex mutex;
        Loader load;
        Now now;
        Schedule schedule;
        Timeout timeout;
        std::shared_ptr<const Object> object;
        Clock::time_point lastUse = Clock::time_point::min();
        bool checkScheduled = false;
    };

    // The check keeps only a weak reference: a holder that is gone is not kept alive by it.
    static void scheduleCheck(const std::shared_ptr<State>& state, Clock::duration delay) {
        std::weak_ptr<State> weak = state;
        state->schedule(delay, [weak] {
            if (const auto held = weak.lock()) check(held);
        });
    }

    static void check(const std::shared_ptr<State>& state) {
        std::lock_guard lock(state->mutex);
        const auto timeout = state->timeout();
        const auto idle = state->now() - state->lastUse;
        if (idle >= timeout) {
            state->object.reset();
            state->checkScheduled = false;
            return;
        }
        scheduleCheck(state, std::max<Clock::duration>(timeout - idle, std::chrono::seconds(1)));
    }

    std::shared_ptr<State> state_;
};

} // namespace vellacord
