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
            main->post([&, step, main] {
                if (!main->isCurrentThread()) {
                    allOnMain = false;
                }
                published.push_back(step);
            });
        }
    });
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
        int value = main->sync([&] { return std::this_thread::get_id() == mainThread ? 42 : -1; });
        bool failed = false;
        try {
            main->sync([]() -> int { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            failed = true;
        }
        return failed ? value : -2;
    });
    EXPECT_TRUE(installed.queue->runUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        dispatch_tests::kHangGuard));
    EXPECT_EQ(answer.get(), 42);
}

TEST(MainQueue, SyncOnTheMainThreadRunsAtOnce) {
    InstalledMainQueue installed;
    EXPECT_EQ(MainQueue::shared()->sync([] { return std::string("inline"); }), "inline");
    EXPECT_EQ(installed.queue->pendingCount(), 0u);
}

TEST(MainQueue, RunUntilGivesUpWhenThePredicateNeverHolds) {
    ManualMainQueue queue;
    int ran = 0;
    queue.post([&] { ++ran; });
    EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(ran, 1);
}

} // namespace
