/*
 * Publishes the first caller's run as a shared future under the lock, so callers that arrive
 * meanwhile find it and wait on it.
 */
#include "Halvenmoor/Shared/SharedAttempt.hpp"

#include <exception>
#include <optional>

namespace halvenmoor {

void SharedAttempt::run(const std::function<void()>& work) {
    std::optional<std::promise<void>> owned;
    std::shared_future<void> inFlight;
    {
        const std::lock_guard lock(mutex_);
        if (!inFlight_.valid()) {
            owned.emplace();
            inFlight_ = owned->get_future().share();
        }
        inFlight = inFlight_;
    }
    if (owned) {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            // Cleared before the promise is fulfilled, so a waiter that wakes and calls again
            // starts a new run instead of joining the ended one.
            const std::lock_guard lock(mutex_);
            inFlight_ = {};
        }
        if (failure)
            owned->set_exception(failure);
        else
            owned->set_value();
    }
    inFlight.get();
}

} // namespace halvenmoor
