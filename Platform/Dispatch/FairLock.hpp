#pragma once
// A lock handed to its waiters strictly in arrival order. A release passes the lock straight to
// the first waiter, so a caller arriving in between can never take it first. A waiter whose
// cancellation token fires leaves the queue with a CancellationError and blocks nobody; a waiter
// that was already handed the lock keeps it (it should check its token right after acquiring).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Platform/Dispatch/Cancellation.hpp"

namespace platform {

class FairLock {
public:
    FairLock() = default;
    FairLock(const FairLock&) = delete;
    FairLock& operator=(const FairLock&) = delete;

    /// Takes the lock, waiting behind earlier callers. Throws CancellationError, without the
    /// lock, when the token is cancelled before or while waiting.
    void acquire(const CancellationToken& token = {});
    /// Hands the lock to the first waiter, or frees it when nobody waits. Only the holder
    /// calls it.
    void release();

    bool isHeld() const;
    /// Callers currently waiting (for tests and diagnostics).
    std::size_t waiterCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
    std::uint64_t nextTicket_ = 0;
    /// Tickets of the waiters in arrival order.
    std::deque<std::uint64_t> waiters_;
    /// The ticket the lock was last handed to by a release; its waiter owns the lock.
    std::uint64_t handedTo_ = UINT64_MAX;
};

/// Holds a FairLock for one scope.
class FairLockGuard {
public:
    explicit FairLockGuard(FairLock& lock, const CancellationToken& token = {}) : lock_(lock) { lock_.acquire(token); }
    ~FairLockGuard() { lock_.release(); }
    FairLockGuard(const FairLockGuard&) = delete;
    FairLockGuard& operator=(const FairLockGuard&) = delete;

private:
    FairLock& lock_;
};

} // namespace platform
