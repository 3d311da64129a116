/*
 * Exercises the queueing of FairLock: waiters get the lock in arrival order, and a cancelled
 * waiter drops out without holding up those behind it. The tests hold the lock themselves, start
 * threads that block in acquire(), and watch waiterCount() to learn when each one has queued. Only
 * then do they release or cancel, so the outcome doesn't depend on thread scheduling.
 */
#include "Platform/Dispatch/FairLock.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::CancellationError;
using platform::CancellationSource;
using platform::FairLock;

/// Polls until `condition` holds; false when the hang guard runs out first.
template <typename Condition> bool eventuallyFairLock(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + dispatch_tests::kHangGuard;
    // The condition is tested before the deadline, so one that already holds returns true without
    // any wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(FairLock, WaitersAreServedInArrivalOrder) {
    FairLock lock;
    lock.acquire();
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            lock.acquire();
            {
                // The vector has a mutex of its own, so the record stays intact even if the lock
                // under test let two threads in.
                std::lock_guard guard(orderMutex);
                order.push_back(i);
            }
            lock.release();
        });
        // Each thread is queued before the next one starts, so arrival order is 0, 1, 2, 3.
        ASSERT_TRUE(eventuallyFairLock([&] { return lock.waiterCount() == static_cast<std::size_t>(i + 1); }));
    }
    lock.release();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(lock.waiterCount(), 0u);
}

TEST(FairLock, ACancelledWaiterLeavesTheQueueAndBlocksNobody) {
    FairLock lock;
    lock.acquire();
    CancellationSource cancelled;
    dispatch_tests::Signal firstThrew;
    std::thread first([&] {
        try {
            // When acquire() throws, this thread doesn't hold the lock, so release() is skipped
            // along with the rest of the block.
            lock.acquire(cancelled.token());
            lock.release();
        } catch (const CancellationError&) {
            firstThrew.notify();
        }
    });
    ASSERT_TRUE(eventuallyFairLock([&] { return lock.waiterCount() == 1; }));
    dispatch_tests::Signal secondGotIt;
    std::thread second([&] {
        lock.acquire();
        secondGotIt.notify();
        lock.release();
    });
    ASSERT_TRUE(eventuallyFairLock([&] { return lock.waiterCount() == 2; }));

    cancelled.cancel();
    ASSERT_TRUE(firstThrew.wait());
    // By the time the error reaches the caller the waiter has left the queue: of the two waiters
    // only the second is counted.
    EXPECT_EQ(lock.waiterCount(), 1u);
    EXPECT_FALSE(secondGotIt.isSet()) << "the holder still has the lock";
    lock.release();
    ASSERT_TRUE(secondGotIt.wait());
    first.join();
    second.join();
    EXPECT_FALSE(lock.isHeld());
}

TEST(FairLock, ACancelledTokenNeverTakesTheLock) {
    FairLock lock;
    CancellationSource source;
    source.cancel();
    // The lock is free here, so the refusal comes from the token alone and not from a wait.
    EXPECT_THROW(lock.acquire(source.token()), CancellationError);
    EXPECT_FALSE(lock.isHeld());
    {
        platform::FairLockGuard guard(lock);
        EXPECT_TRUE(lock.isHeld());
    }
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
