/*
 * Builds cancellation on the standard stop tokens: handlers become stop callbacks, and a child
 * source is linked to its parent by a handler that requests its own stop. Waiting work either
 * polls the token or, as in the sleep, is woken by it.
 */
#include "Platform/Dispatch/Cancellation.hpp"

#include <condition_variable>
#include <mutex>

namespace platform {

CancellationError::CancellationError() : std::runtime_error("The operation was cancelled.") {}

CancellationRegistration::~CancellationRegistration() = default;

void CancellationRegistration::reset() { callback_.reset(); }

void CancellationToken::checkCancellation() const {
    if (isCancelled()) {
        throw CancellationError();
    }
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> handler) const {
    CancellationRegistration registration;
    // No stop can ever come, so the handler is dropped and the registration stays empty.
    if (!token_.stop_possible()) {
        return registration;
    }
    registration.callback_ =
        std::make_unique<std::stop_callback<std::function<void()>>>(token_, std::move(handler));
    return registration;
}

CancellationSource::CancellationSource(const CancellationToken& parent) {
    // The link holds a copy of the stop state, so it stays valid when this source moves.
    parentLink_ = parent.onCancel([source = source_]() mutable { source.request_stop(); });
}

void sleepFor(std::chrono::nanoseconds duration, const CancellationToken& token) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    std::stop_token stop = token.stopToken();
    // The predicate stays false, so a spurious wake-up goes back to waiting; only the timeout or a
    // stop request ends it.
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
    token.checkCancellation();
}

} // namespace platform
