/*
 * Checks when a timer's handler runs and, above all, when it no longer may. A test counts the
 * fires, stops the timer in one of several ways, lets a second timer tick for a while and then
 * compares the counts. The handlers run on a serial queue while the test thread waits on signals,
 * so the shared counters are atomic.
 */
#include "Platform/Dispatch/DispatchTimer.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using dispatch_tests::Counter;
using dispatch_tests::Signal;
using platform::DispatchTimer;
using platform::SerialQueue;
using std::chrono::milliseconds;

// Waits until a separate repeating timer has ticked `ticks` times: enough time for a timer
// with the same interval to have fired again had it been able to.
void letTicksPass(size_t ticks) {
    SerialQueue queue("test.timer.clock");
    Counter ticked;
    // Declared last, so it is destroyed before the counter and the queue that its handler uses.
    DispatchTimer clock(queue, milliseconds(1), milliseconds(1), [&] { ticked.increment(); });
    clock.start();
    ASSERT_TRUE(ticked.waitFor(ticks));
}

TEST(DispatchTimer, RepeatingTimerRunsOnItsQueueAndCanCancelItselfFromTheHandler) {
    SerialQueue queue("test.timer.repeating");
    std::atomic<int> fires{0};
    std::atomic<bool> offQueue{false};
    Signal third;
    std::unique_ptr<DispatchTimer> timer;
    // Built first and started later, because the handler reaches the timer through `timer`, which
    // must already hold it when the first fire comes.
    timer = std::make_unique<DispatchTimer>(queue, milliseconds(1), milliseconds(1), [&] {
        if (!queue.isCurrent()) {
            offQueue = true;
        }
        if (++fires == 3) {
            timer->cancel(); // must return at once from inside the handler
            // Comes after the cancel, so the test thread finds `isCancelled()` true once it wakes.
            third.notify();
        }
    });
    timer->start();
    ASSERT_TRUE(third.wait());
    EXPECT_TRUE(timer->isCancelled());
    letTicksPass(20);
    EXPECT_EQ(fires.load(), 3);
    EXPECT_FALSE(offQueue.load());
}

TEST(DispatchTimer, OneShotFiresOnceAndAnUnstartedTimerNever) {
    SerialQueue queue("test.timer.oneshot");
    std::atomic<int> oneShot{0};
    std::atomic<int> neverStarted{0};
    DispatchTimer once(queue, milliseconds(1), std::nullopt, [&] { ++oneShot; });
    DispatchTimer idle(queue, milliseconds(1), milliseconds(1), [&] { ++neverStarted; });
    once.start();
    // A second start must not arm a second shot; that would make the count 2.
    once.start();
    letTicksPass(20);
    // An empty block sent through the serial queue waits behind a handler already queued there, so
    // the counts are read after it.
    queue.sync([] {});
    EXPECT_EQ(oneShot.load(), 1);
    EXPECT_EQ(neverStarted.load(), 0);
}

TEST(DispatchTimer, CancelFromAnotherThreadWaitsForTheRunningHandler) {
    SerialQueue queue("test.timer.cancel");
    std::atomic<int> fires{0};
    std::atomic<bool> cancelReturned{false};
    std::atomic<bool> cancelReturnedWhileRunning{false};
    Signal entered;
    DispatchTimer* self = nullptr;
    DispatchTimer timer(queue, milliseconds(1), milliseconds(1), [&] {
        ++fires;
        entered.notify();
        // Stay in the handler until cancellation has been requested, then linger a while.
        while (!self->isCancelled()) {
            std::this_thread::yield();
        }
        for (int spin = 0; spin < 20000; ++spin) {
            // Seen true here, the flag means that `cancel()` returned while the handler was still
            // running.
            if (cancelReturned) {
                cancelReturnedWhileRunning = true;
            }
            std::this_thread::yield();
        }
    });
    // Set before the start, so the handler never meets a null pointer.
    self = &timer;
    timer.start();
    ASSERT_TRUE(entered.wait());
    std::thread canceller([&] {
        timer.cancel();
        cancelReturned = true;
    });
    canceller.join();
    int firesAtCancel = fires.load();
    EXPECT_FALSE(cancelReturnedWhileRunning.load());
    letTicksPass(20);
    EXPECT_EQ(fires.load(), firesAtCancel);
}

TEST(DispatchTimer, DestroyingTheTimerStopsIt) {
    SerialQueue queue("test.timer.destroy");
    // The handler owns a share of the counter, so the counter lives as long as the handler does.
    auto fires = std::make_shared<std::atomic<int>>(0);
    Signal fired;
    {
        DispatchTimer timer(queue, milliseconds(1), milliseconds(1), [fires, &fired] {
            ++*fires;
            fired.notify();
        });
        timer.start();
        ASSERT_TRUE(fired.wait());
    }
    // Read after the timer is gone: a handler that ran later would make the two counts differ.
    int firesAtDestruction = fires->load();
    letTicksPass(20);
    EXPECT_EQ(fires->load(), firesAtDestruction);
}

} // namespace
