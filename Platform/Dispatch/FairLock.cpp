/*
 * A lock granted in order of arrival, whose waiters can give up through a cancellation token.
 * Release passes ownership straight to the oldest ticket while `held_` stays true, so a newcomer
 * cannot slip in between.
 */
#include "Platform/Dispatch/FairLock.hpp"

#include <algorithm>

namespace platform {

void FairLock::acquire(const CancellationToken& token) {
    token.checkCancellation();
    std::unique_lock lock(mutex_);
    if (!held_) {
        held_ = true;
        return;
    }
    const std::uint64_t ticket = nextTicket_++;
    waiters_.push_back(ticket);
    const bool granted = changed_.wait(lock, token.stopToken(), [&] { return handedTo_ == ticket; });
    // A grant wins over a simultaneous cancellation: the ticket has already left the queue, and
    // throwing would lose the lock.
    if (granted || handedTo_ == ticket) {
        handedTo_ = UINT64_MAX;
        return;
    }
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
    throw CancellationError();
}

void FairLock::release() {
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        handedTo_ = waiters_.front();
        waiters_.pop_front();
    }
    // Each waiter looks for its own ticket, so waking just one could wake the wrong one.
    changed_.notify_all();
}

bool FairLock::isHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t FairLock::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace platform
