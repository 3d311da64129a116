/*
 * Exercises the main queue both as a hand-pumped queue and as one that an application supplies.
 * With ManualMainQueue, post() only stores a task; it runs when the test's thread calls
 * runPending() or runUntil(), and delayed tasks first need advanceClock() to make them due.
 * Background threads reach the installed queue through MainQueue::shared() and either post to it
 * or block in sync() until it is pumped. The last test overrides post() and uses the inherited
 * postAfter(), which runs on real time.
 */
#include "Platform/Dispatch/MainQueue.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::MainQueue;
using platform::ManualMainQueue;

// Installs a manual main queue for one test and removes it afterwards.
struct InstalledMainQueue {
    // The member is built before the constructor body runs, so setShared() receives a finished
    // queue. The shared instance is process-wide, so the destructor must clear it or later tests
    // would find it installed.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    InstalledMainQueue() { MainQueue::setShared(queue); }
    ~InstalledMainQueue() { MainQueue::setShared(nullptr); }
};

TEST(MainQueue, SharedInstanceMustBeInstalled) {
    EXPECT_THROW(MainQueue::shared(), std::logic_error);
    {
        InstalledMainQueue installed;
        EXPECT_EQ(MainQueue::shared(), installed.queue);
    }
    EXPECT_THROW(MainQueue::shared(), std::logic_error);
}

TEST(MainQueue, RunPendingRunsPostedTasksInOrderAndLeavesTheirFollowUps) {
    ManualMainQueue queue;
    std::vector<std::string> order;
    queue.post([&] { order.push_back("first"); });
    queue.post([&] {
        order.push_back("second");
        queue.post([&] { order.push_back("follow-up"); });
    });
    queue.post([] { throw std::runtime_error("a failing task does not stop the queue"); });
    queue.post([&] { order.push_back("third"); });
    EXPECT_TRUE(order.empty());

    // All four tasks present at the start count, the throwing one included. The follow-up was
    // posted during the run, so it stays behind for the next call; a task that reposts itself
    // therefore can't keep runPending() going forever.
    EXPECT_EQ(queue.runPending(), 4u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(order.back(), "follow-up");
    EXPECT_EQ(queue.runPending(), 0u);
}

TEST(MainQueue, BackgroundWorkPublishesThroughThePumpedQueue) {
    InstalledMainQueue installed;
    std::vector<int> published; // touched on the main thread only
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        auto main = MainQueue::shared();
        EXPECT_FALSE(main->isCurrentThread());
        for (int step = 1; step <= 3; ++step) {
            // The task may run after the worker's lambda has returned, so it takes step and the
            // queue pointer by value. The rest is captured by reference and lives in the test
            // body.
            main->post([&, step, main] {
                if (!main->isCurrentThread()) {
                    allOnMain = false;
                }
                published.push_back(step);
            });
        }
    });
    // The predicate reads the vector on the same thread that runs the tasks, so it needs no lock.
    EXPECT_TRUE(installed.queue->runUntil([&] { return published.size() == 3; }, dispatch_tests::kHangGuard));
    worker.join();
    EXPECT_EQ(published, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain.load());
}

TEST(MainQueue, SyncFromABackgroundThreadWaitsForTheMainThread) {
    InstalledMainQueue installed;
    std::thread::id mainThread = std::this_thread::get_id();
    auto answer = std::async(std::launch::async, [&] {
        auto main = MainQueue::shared();
        // The answer is 42 only if this step ran on the main thread and the second one's exception
        // came back to the caller; a wrong thread gives -1 and a lost exception gives -2.
        int value = main->sync([&] { return std::this_thread::get_id() == mainThread ? 42 : -1; });
        bool failed = false;
        try {
            main->sync([]() -> int { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            failed = true;
        }
        return failed ? value : -2;
    });
    // The main thread has to keep pumping here. Blocking in answer.get() instead would deadlock,
    // since the worker's sync() waits for this very thread, so the predicate polls the future with
    // a zero timeout.
    EXPECT_TRUE(installed.queue->runUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        dispatch_tests::kHangGuard));
    EXPECT_EQ(answer.get(), 42);
}

TEST(MainQueue, SyncOnTheMainThreadRunsAtOnce) {
    InstalledMainQueue installed;
    // Nobody pumps the queue in this test, so the call can return only because the step runs in
    // place instead of being posted.
    EXPECT_EQ(MainQueue::shared()->sync([] { return std::string("inline"); }), "inline");
    EXPECT_EQ(installed.queue->pendingCount(), 0u);
}

TEST(MainQueue, RunUntilGivesUpWhenThePredicateNeverHolds) {
    ManualMainQueue queue;
    int ran = 0;
    queue.post([&] { ++ran; });
    // A failed wait still pumps: the posted task runs although the predicate never holds.
    EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, DelayedTasksWaitForTheHandClockAndComeDueInTimeOrder) {
    using std::chrono::milliseconds;
    ManualMainQueue queue;
    std::vector<std::string> order;
    queue.postAfter(milliseconds(350), [&] { order.push_back("debounce"); });
    queue.postAfter(milliseconds(4000), [&] { order.push_back("clear status"); });
    queue.postAfter(milliseconds(100), [&] { order.push_back("tick"); });
    queue.postAfter(milliseconds(100), [&] { order.push_back("second tick"); });
    queue.postAfter(milliseconds(0), [&] { order.push_back("now"); });
    // A zero delay counts as an ordinary post, which leaves four of the five tasks on the clock.
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.delayedCount(), 4u);

    // Nothing delayed comes due before its time, however often the queue is pumped.
    EXPECT_EQ(queue.advanceClock(milliseconds(99)), 0u);
    queue.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));

    // The clock goes from 99 to 399 ms, which passes both tasks due at 100 and the one due at 350.
    // Equal due times keep the order in which they were posted.
    EXPECT_EQ(queue.advanceClock(milliseconds(300)), 3u);
    EXPECT_EQ(queue.clockTime(), milliseconds(399));
    EXPECT_TRUE(order.size() == 1) << "advancing the clock only posts";
    queue.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "tick", "second tick", "debounce"}));

    // A task posted later counts its delay from the clock's reading at that moment.
    queue.postAfter(milliseconds(10), [&] { order.push_back("late"); });
    // The late task was posted at 399 ms and is due at 409. This step takes the clock to 3999, one
    // millisecond short of the task due at 4000, which the next step releases.
    EXPECT_EQ(queue.advanceClock(milliseconds(3600)), 1u);
    queue.runPending();
    EXPECT_EQ(order.back(), "late");
    EXPECT_EQ(queue.advanceClock(milliseconds(1)), 1u);
    queue.runPending();
    EXPECT_EQ(order.back(), "clear status");
    EXPECT_EQ(queue.delayedCount(), 0u);
}

// The main queue of an application: posts land on another thread, which this test drains.
class ThreadedMainQueue : public MainQueue {
public:
    // The count goes up after the task has returned, so a successful waitFor() means its effects
    // are complete.
    void post(std::function<void()> task) override {
        task();
        posted.increment();
    }
    bool isCurrentThread() const override { return false; }
    dispatch_tests::Counter posted;
};

TEST(MainQueue, DelayedPostsOfAnApplicationQueueWaitOnTheMonotonicClock) {
    auto queue = std::make_shared<ThreadedMainQueue>();
    std::atomic<int> ran{0};
    // Taken before the post, so the measured time covers the whole delay and can't come out
    // shorter than a correct wait.
    const auto before = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::duration::rep> waited{0};
    queue->postAfter(std::chrono::milliseconds(30), [&] {
        waited = (std::chrono::steady_clock::now() - before).count();
        ++ran;
    });
    ASSERT_TRUE(queue->posted.waitFor(1));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_GE(std::chrono::steady_clock::duration(waited.load()), std::chrono::milliseconds(30));

    // A queue that is gone drops what was still waiting for it. (The timer thread holds the
    // queue while it posts, a moment after the task above has run: wait for it to let go.)
    std::weak_ptr<ThreadedMainQueue> weak = queue;
    queue->postAfter(std::chrono::milliseconds(20), [&] { ++ran; });
    // This drops the test's only strong reference; the weak pointer then shows whether the waiting
    // task keeps the queue alive.
    queue.reset();
    const auto guard = std::chrono::steady_clock::now() + dispatch_tests::kHangGuard;
    while (!weak.expired() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
    EXPECT_TRUE(weak.expired());
    auto probe = std::make_shared<ThreadedMainQueue>();
    // The probe is posted after the dropped task and with a longer delay, 60 ms against 20, so
    // once it fires the dropped task's time has passed and an unchanged count means that it never
    // ran.
    probe->postAfter(std::chrono::milliseconds(60), [] {});
    ASSERT_TRUE(probe->posted.waitFor(1));
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
