/*
 * Checks that a pool returns results and errors through futures, and that a task group collects
 * its children's results, spreads cancellation and waits for its children when it goes out of
 * scope. Children are held at known points by latches and signals, so each test decides which
 * child is running or finished when the step under test happens. Because children capture locals
 * by reference, those locals must outlive the children's use of them. Children that take a token
 * learn of cancellation through it.
 */
#include "Platform/Dispatch/TaskGroup.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using dispatch_tests::Counter;
using dispatch_tests::Signal;
using platform::CancellationError;
using platform::CancellationSource;
using platform::CancellationToken;
using platform::TaskGroup;
using platform::WorkerPool;

// Blocks until the token is cancelled (or the hang guard runs out), then throws.
void waitForCancellation(const CancellationToken& token) {
    // Declared before `registration`, so it is destroyed after it: the callback refers to this
    // signal and must not outlive it.
    Signal cancelled;
    auto registration = token.onCancel([&] { cancelled.notify(); });
    // The result is not looked at, since the token decides what follows. If the guard ran out
    // without a cancellation, the function returns normally and the caller's own checks show it.
    cancelled.wait();
    token.checkCancellation();
}

TEST(WorkerPool, SubmitDeliversResultsAndErrorsWithinItsThreadCount) {
    WorkerPool pool(2);
    EXPECT_EQ(pool.threadCount(), 2u);
    dispatch_tests::Occupancy occupancy;
    // Tasks 0 and 1 enter and then wait here for each other, so both are inside at the same
    // moment. Without this meeting, one thread could finish all eight tasks in turn and `most`
    // might never pass 1.
    std::latch bothRunning(2);
    std::vector<std::future<int>> results;
    for (int index = 0; index < 8; ++index) {
        results.push_back(pool.submit([&, index] {
            occupancy.enter();
            if (index < 2) {
                bothRunning.arrive_and_wait();
            }
            std::this_thread::yield();
            occupancy.leave();
            return index * index;
        }));
    }
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(results[index].get(), index * index);
    }
    // Exact from both sides: the latch forces at least 2 at once, and the pool's two threads allow
    // no more.
    EXPECT_EQ(occupancy.most.load(), 2);
    auto failing = pool.submit([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(TaskGroup, ResultsComeInSubmissionOrderWhateverOrderChildrenFinish) {
    // Four threads for four children, because three of them block until a later child has
    // finished.
    WorkerPool pool(4);
    TaskGroup<int> group(pool);
    const int kChildren = 4;
    // Each child waits for the one added after it, so they finish last to first.
    std::vector<Signal> finished(kChildren);
    std::vector<int> finishOrder;
    std::mutex mutex;
    for (int index = 0; index < kChildren; ++index) {
        EXPECT_EQ(group.add([&, index] {
                      if (index + 1 < kChildren) {
                          // Child 3 waits for nobody, then 3 releases 2, 2 releases 1 and 1
                          // releases 0.
                          finished[index + 1].wait();
                      }
                      {
                          std::lock_guard lock(mutex);
                          finishOrder.push_back(index);
                      }
                      // Notified only after the index is recorded; the other way round, the next
                      // child could record itself first and `finishOrder` would vary.
                      finished[index].notify();
                      return index * 10;
                  }),
                  static_cast<size_t>(index));
    }
    EXPECT_EQ(group.wait(), (std::vector<int>{0, 10, 20, 30}));
    EXPECT_EQ(finishOrder, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(group.size(), 4u);
}

TEST(TaskGroup, FirstErrorCancelsTheOtherChildrenAndIsRethrown) {
    WorkerPool pool(4);
    TaskGroup<int> group(pool);
    // Holds back the failure until the three others are inside their bodies, so that each of them
    // can meet the cancellation and be counted.
    std::latch othersRunning(3);
    Counter sawCancellation;
    for (int index = 0; index < 3; ++index) {
        group.add([&](const CancellationToken& token) -> int {
            othersRunning.count_down();
            try {
                waitForCancellation(token);
            } catch (const CancellationError&) {
                sawCancellation.increment();
                // Rethrown so that these children fail as well: the group then has four errors and
                // must report the one that came first.
                throw;
            }
            return 0;
        });
    }
    group.add([&]() -> int {
        othersRunning.wait();
        throw std::runtime_error("window 5 failed");
    });
    try {
        group.wait();
        FAIL() << "the child's error must reach wait()";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "window 5 failed");
        // The other three children end with a `CancellationError`, which must not take the place
        // of the error that caused it.
        EXPECT_EQ(dynamic_cast<const CancellationError*>(&error), nullptr);
    }
    EXPECT_EQ(sawCancellation.value(), 3u);
    EXPECT_TRUE(group.isCancelled());
    EXPECT_TRUE(group.token().isCancelled());
}

TEST(TaskGroup, ParentCancellationReachesRunningChildren) {
    CancellationSource caller;
    TaskGroup<void> group(WorkerPool::shared(), caller.token());
    std::latch started(2);
    for (int index = 0; index < 2; ++index) {
        group.add([&](const CancellationToken& token) {
            started.count_down();
            waitForCancellation(token);
        });
    }
    // Cancelling only after both children have started makes this a test of running children, not
    // of ones still queued.
    started.wait();
    caller.cancel();
    EXPECT_THROW(group.wait(), CancellationError);
}

TEST(TaskGroup, NextHandsOutResultsAsChildrenFinish) {
    // Two threads, so that the quick child can run while the slow one holds the other.
    WorkerPool pool(2);
    TaskGroup<std::string> group(pool);
    Signal releaseFirst;
    group.add([&] {
        releaseFirst.wait();
        return std::string("slow");
    });
    group.add([] { return std::string("quick"); });

    auto first = group.next();
    ASSERT_TRUE(first.has_value());
    // The pair holds the child's position in the order of adding, then its result. The slow child,
    // number 0, is still blocked, so only number 1 can come out first.
    EXPECT_EQ(*first, std::make_pair(size_t{1}, std::string("quick")));
    releaseFirst.notify();
    auto second = group.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, std::make_pair(size_t{0}, std::string("slow")));
    EXPECT_FALSE(group.next().has_value());
    // Everything was handed out already.
    EXPECT_TRUE(group.wait().empty());

    // A child's error comes out of next() in its turn.
    group.add([]() -> std::string { throw std::invalid_argument("bad window"); });
    EXPECT_THROW(group.next(), std::invalid_argument);
}

TEST(TaskGroup, NestedGroupsOnASingleThreadPoolFinish) {
    // The only worker is taken by an outer child while that child waits for its inner group, so
    // `wait()` must not depend on another worker being free.
    WorkerPool pool(1);
    TaskGroup<int> outer(pool);
    for (int index = 0; index < 3; ++index) {
        outer.add([&pool, index](const CancellationToken& token) {
            TaskGroup<int> inner(pool, token);
            for (int part = 0; part < 3; ++part) {
                inner.add([index, part] { return index * 3 + part; });
            }
            auto parts = inner.wait();
            return std::accumulate(parts.begin(), parts.end(), 0);
        });
    }
    auto sums = std::async(std::launch::async, [&] { return outer.wait(); });
    ASSERT_EQ(sums.wait_for(dispatch_tests::kHangGuard), std::future_status::ready);
    // Each sum adds three neighbouring numbers: 0+1+2 = 3, 3+4+5 = 12 and 6+7+8 = 21.
    EXPECT_EQ(sums.get(), (std::vector<int>{3, 12, 21}));
}

TEST(TaskGroup, LeavingTheScopeByAnExceptionCancelsAndWaitsForChildren) {
    // Lives outside the `try` block, so it can be read after the group has been destroyed.
    std::atomic<bool> childEnded{false};
    try {
        TaskGroup<void> group;
        std::latch started(1);
        group.add([&](const CancellationToken& token) {
            started.count_down();
            try {
                waitForCancellation(token);
            } catch (const CancellationError&) {
            }
            childEnded = true;
        });
        started.wait();
        // Unwinding destroys the group while its child still waits for a cancellation. The child
        // can set `childEnded` promptly only if the destructor cancels it, and the check below
        // sees that only if the destructor also waits.
        throw std::runtime_error("caller gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(childEnded.load());
}

TEST(TaskGroup, LeavingTheScopeNormallyWaitsWithoutCancelling) {
    std::atomic<bool> sawCancellation{false};
    std::atomic<int> ran{0};
    {
        TaskGroup<void> group;
        for (int index = 0; index < 4; ++index) {
            group.add([&](const CancellationToken& token) {
                // Gives the closing scope a chance to overtake the children, so that a
                // cancellation on the way out could be noticed.
                std::this_thread::yield();
                if (token.isCancelled()) {
                    sawCancellation = true;
                }
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran.load(), 4);
    EXPECT_FALSE(sawCancellation.load());
}

} // namespace
