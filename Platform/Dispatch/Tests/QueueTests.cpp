/*
 * Exercises SerialQueue and ConcurrentQueue: ordering, mutual exclusion, nested steps, delays,
 * lifetime and errors. Work goes in through async(), which returns at once, or through sync() and
 * the barrier calls, which hand a result or exception back to the caller. Tasks share plain
 * vectors without a lock where the queue itself keeps them apart, so the tests read those vectors
 * back through a step on the same queue. Latches, signals and counters force the overlaps that
 * matter.
 */
#include "Platform/Dispatch/DispatchQueue.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"
#include "Platform/Log/Logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using dispatch_tests::Counter;
using dispatch_tests::Occupancy;
using dispatch_tests::Signal;
using platform::ConcurrentQueue;
using platform::SerialQueue;

TEST(SerialQueue, RunsTasksAndSyncStepsOneAtATimeInSubmissionOrder) {
    SerialQueue queue("test.serial.order");
    Occupancy occupancy;
    std::vector<int> order; // touched only on the queue
    auto step = [&](int value) {
        occupancy.enter();
        order.push_back(value);
        std::this_thread::yield();
        occupancy.leave();
    };
    for (int value = 0; value < 300; ++value) {
        // Every fiftieth value, 49, 99 and so on up to 299, goes through sync(), so blocking and
        // non-blocking submissions must share one order.
        if (value % 50 == 49) {
            queue.sync([&, value] { step(value); });
        } else {
            queue.async([&, value] { step(value); });
        }
    }
    // Steps from other threads only need to stay exclusive.
    std::vector<std::thread> others;
    for (int thread = 0; thread < 4; ++thread) {
        others.emplace_back([&] {
            for (int index = 0; index < 50; ++index) {
                // The value -1 marks steps from other threads, whose place among the numbered ones
                // is not fixed; they are filtered out before the order is compared.
                queue.sync([&] { step(-1); });
            }
        });
    }
    for (auto& thread : others) {
        thread.join();
    }
    // Reading through the queue places the copy after all earlier steps and keeps it from racing
    // with them.
    std::vector<int> seen = queue.sync([&] { return order; });
    std::vector<int> mine;
    for (int value : seen) {
        if (value >= 0) {
            mine.push_back(value);
        }
    }
    std::vector<int> expected(300);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(mine, expected);
    // The 300 numbered steps plus 4 threads times 50 make 500, so no step was lost or run twice.
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(occupancy.most.load(), 1);
}

TEST(SerialQueue, SyncReturnsValuesAndRethrowsOnTheCaller) {
    SerialQueue queue("test.serial.sync");
    EXPECT_EQ(queue.sync([] { return std::string("value"); }), "value");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("step failed"); }), std::runtime_error);
    // The queue goes on after a failed step.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, SyncFromItsOwnStepRunsInPlace) {
    SerialQueue first("test.serial.first");
    SerialQueue second("test.serial.second");
    EXPECT_FALSE(first.isCurrent());

    // From an asynchronous task of the queue.
    std::atomic<int> innerResult{0};
    Signal done;
    first.async([&] {
        // The queue is busy with this very task, so a sync() that queued and waited would never
        // return. It must notice that the thread already holds the queue and run the step
        // directly.
        innerResult = first.sync([&] { return first.isCurrent() ? 5 : -1; });
        done.notify();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(innerResult.load(), 5);

    // Through another queue's step and back: the thread still holds the first queue.
    int nested = first.sync([&] {
        return second.sync([&] {
            EXPECT_TRUE(second.isCurrent());
            EXPECT_TRUE(first.isCurrent());
            return first.sync([] { return 11; });
        });
    });
    // Reaching this line shows that the innermost call didn't wait for the outer step, which can't
    // end before it.
    EXPECT_EQ(nested, 11);
    EXPECT_FALSE(second.isCurrent());
}

TEST(SerialQueue, DelayedTaskRunsOnTheQueueAfterEarlierWork) {
    using Clock = std::chrono::steady_clock;
    constexpr auto delay = std::chrono::milliseconds(5);
    SerialQueue queue("test.serial.after");
    std::vector<std::string> order;
    Signal ran;
    // Holds the first task back until the delay has had time to run out, so the delayed task has
    // to line up behind it.
    std::latch release(1);
    // Work already waiting on the queue when the delay runs out goes first.
    queue.async([&] {
        release.wait();
        order.push_back("earlier");
    });
    const auto requested = Clock::now();
    Clock::duration waited{};
    // The start time is taken before this call, so the measured wait includes the whole delay and
    // is compared against it as a lower bound.
    queue.asyncAfter(delay, [&] {
        waited = Clock::now() - requested;
        order.push_back(queue.isCurrent() ? "delayed on queue" : "delayed elsewhere");
        ran.notify();
    });
    // Most often the delay runs out while the queue is still busy; the outcome is the same if not.
    std::this_thread::sleep_for(4 * delay);
    release.count_down();
    ASSERT_TRUE(ran.wait());
    auto seen = queue.sync([&] { return order; });
    EXPECT_EQ(seen, (std::vector<std::string>{"earlier", "delayed on queue"}));
    EXPECT_GE(waited, delay) << "the delayed task ran early";
}

TEST(SerialQueue, PendingWorkOutlivesTheLastHandle) {
    // The latch and the counter are declared outside the block because the tasks refer to them
    // after the queue variable has gone.
    std::latch release(1);
    Counter ran;
    {
        SerialQueue queue("test.serial.lifetime");
        queue.async([&] {
            release.wait();
            ran.increment();
        });
        // The task owns a copy of the handle, and the lambda is mutable so that it can assign to
        // that copy. The assignment gives up the first queue while one of its own tasks is still
        // running.
        queue.async([&ran, queue]() mutable {
            // This task holds the last handle; letting it go here must be safe.
            queue = SerialQueue("test.serial.other");
            ran.increment();
        });
    }
    release.count_down();
    EXPECT_TRUE(ran.waitFor(2));
}

TEST(SerialQueue, EscapedExceptionIsLoggedAndTheQueueGoesOn) {
    std::mutex mutex;
    std::vector<std::string> messages;
    platform::setLogSink([&](const platform::LogEntry& entry) {
        std::lock_guard lock(mutex);
        messages.push_back(entry.message);
    });
    SerialQueue queue("test.serial.throwing");
    queue.async([] { throw std::runtime_error("disk gone"); });
    // On a serial queue this step comes after the throwing task, so its return shows that the
    // queue got past the error.
    EXPECT_EQ(queue.sync([] { return 3; }), 3);
    // The sink refers to the local mutex and vector, so it must be removed before they go out of
    // scope.
    platform::setLogSink({});
    std::lock_guard lock(mutex);
    // This has to stop the test on failure, since the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("test.serial.throwing"), std::string::npos);
    EXPECT_NE(messages[0].find("disk gone"), std::string::npos);
}

TEST(ConcurrentQueue, RunsUpToItsWidthAtOnce) {
    ConcurrentQueue queue("test.concurrent.width", 3);
    EXPECT_EQ(queue.width(), 3u);
    Occupancy occupancy;
    // The latch proves the lower bound: with fewer than three tasks at once the first ones would
    // wait here for good. The occupancy check at the end proves the upper bound.
    std::latch firstThreeTogether(3);
    Counter finished;
    for (int index = 0; index < 12; ++index) {
        queue.async([&, index] {
            occupancy.enter();
            if (index < 3) {
                // Only returns once three tasks run side by side.
                firstThreeTogether.arrive_and_wait();
            }
            std::this_thread::yield();
            occupancy.leave();
            finished.increment();
        });
    }
    ASSERT_TRUE(finished.waitFor(12));
    EXPECT_EQ(occupancy.most.load(), 3);
}

TEST(ConcurrentQueue, BarrierWaitsForEarlierTasksRunsAloneAndHoldsBackLaterOnes) {
    ConcurrentQueue queue("test.concurrent.barrier", 4);
    std::atomic<int> readersActive{0};
    std::atomic<bool> writerActive{false};
    std::atomic<int> readersFinished{0};
    std::atomic<bool> overlap{false};
    std::vector<int> finishedBeforeBarrier;
    Counter done;
    const int kRounds = 20;
    const int kReadersPerRound = 6;
    for (int round = 0; round < kRounds; ++round) {
        for (int reader = 0; reader < kReadersPerRound; ++reader) {
            queue.async([&] {
                ++readersActive;
                // Overlap is looked for from both sides: a reader checks for an active writer, and
                // the barrier checks for active readers.
                if (writerActive) {
                    overlap = true;
                }
                std::this_thread::yield();
                --readersActive;
                ++readersFinished;
                done.increment();
            });
        }
        auto barrier = [&] {
            writerActive = true;
            if (readersActive != 0) {
                overlap = true;
            }
            // Only barriers touch this vector, and each runs alone, so it needs no lock. The count
            // read here must include every earlier reader and no later one.
            finishedBeforeBarrier.push_back(readersFinished.load());
            std::this_thread::yield();
            writerActive = false;
            done.increment();
        };
        // Even rounds queue the barrier and move on, so readers of the next round pile up behind
        // it; odd rounds block the submitting thread until the barrier has run.
        if (round % 2 == 0) {
            queue.barrierAsync(barrier);
        } else {
            queue.barrierSync(barrier);
        }
    }
    // Twenty rounds of six readers and one barrier give 140 completions.
    ASSERT_TRUE(done.waitFor(kRounds * (kReadersPerRound + 1)));
    EXPECT_FALSE(overlap.load());
    std::vector<int> expected;
    for (int round = 1; round <= kRounds; ++round) {
        // The first barrier must see 6 finished readers, the second 12 and the last 120. A smaller
        // number would mean that it started early, a larger one that a later reader slipped past
        // it.
        expected.push_back(round * kReadersPerRound);
    }
    EXPECT_EQ(queue.barrierSync([&] { return finishedBeforeBarrier; }), expected);
}

TEST(ConcurrentQueue, SharedSyncRunsBesideARunningTask) {
    // With a width of two, the blocked task leaves exactly one place free for the shared step.
    ConcurrentQueue queue("test.concurrent.shared", 2);
    std::latch release(1);
    Signal blockerStarted;
    Signal blockerEnded;
    queue.async([&] {
        blockerStarted.notify();
        release.wait();
        blockerEnded.notify();
    });
    ASSERT_TRUE(blockerStarted.wait());
    // The blocker is still running, so this step can only finish beside it.
    EXPECT_EQ(queue.sync([&] { return blockerEnded.isSet(); }), false);
    release.count_down();
    // Unlike the shared step, the barrier has to wait for the blocker to end, so it sees the
    // signal set.
    EXPECT_TRUE(queue.barrierSync([&] { return blockerEnded.isSet(); }));
}

TEST(ConcurrentQueue, StepsInsideStepsOfTheSameQueue) {
    ConcurrentQueue queue("test.concurrent.nested", 2);
    // Inside a barrier the thread holds the queue alone: both kinds run in place.
    EXPECT_EQ(queue.barrierSync([&] { return queue.sync([] { return 1; }) + queue.barrierSync([] { return 2; }); }),
              3);
    // Inside a shared step a shared step runs in place, an exclusive one would wait for itself.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 4; }); }), 4);
    // The inner call reports the misuse with an exception instead of deadlocking, and the outer
    // sync() carries that exception to the caller.
    EXPECT_THROW(queue.sync([&] { queue.barrierSync([] {}); }), std::logic_error);
    std::atomic<bool> threw{false};
    Signal done;
    queue.async([&] {
        // The same rule holds inside an asynchronous task. It has no caller to rethrow to, so the
        // error is caught here and passed out through the flag.
        try {
            queue.barrierSync([] {});
        } catch (const std::logic_error&) {
            threw = true;
        }
        done.notify();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(threw.load());
    // The queue is still usable afterwards.
    EXPECT_EQ(queue.barrierSync([] { return 9; }), 9);
}

} // namespace
