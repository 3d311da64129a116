#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/Lifetime/ThreadSet.hpp"

namespace {

using platform::ProcessServices;
using platform::ServiceStage;

// The whole shutdown of this process: stages in order, the latest registered first inside a
// stage, a service registered during the shutdown taken in its turn, one registered after it
// shut down at once. (Each test runs in a process of its own under CTest.)
TEST(ProcessServices, shutsDownStageByStageLatestFirstAndLateServicesAtOnce) {
    std::vector<std::string> order;
    ProcessServices::add(ServiceStage::system, "signals", [&] { order.push_back("signals"); });
    ProcessServices::add(ServiceStage::queues, "queues", [&] { order.push_back("queues"); });
    ProcessServices::add(ServiceStage::application, "models", [&] {
        order.push_back("models");
        // Touching a lower service while shutting down registers it; it still goes in its turn.
        ProcessServices::add(ServiceStage::workers, "pool", [&] { order.push_back("pool"); });
        // A second shutdown call from inside a service's shutdown returns at once.
        ProcessServices::shutDown();
        order.push_back("models done");
    });
    ProcessServices::add(ServiceStage::application, "identifier model", [&] { order.push_back("identifier model"); });
    ProcessServices::add(ServiceStage::network, "sessions", [&] { order.push_back("sessions"); });

    EXPECT_FALSE(ProcessServices::isShuttingDown());
    ProcessServices::shutDown();
    EXPECT_TRUE(ProcessServices::isShuttingDown());
    EXPECT_EQ(order, (std::vector<std::string>{"identifier model", "models", "models done", "sessions", "queues", "pool",
                                               "signals"}));

    ProcessServices::shutDown(); // nothing runs twice
    EXPECT_EQ(order.size(), 7u);
    ProcessServices::add(ServiceStage::queues, "late", [&] { order.push_back("late"); });
    EXPECT_EQ(order.back(), "late");
}

TEST(ProcessServices, aSecondThreadWaitsForTheShutdownInProgress) {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    ProcessServices::add(ServiceStage::queues, "slow", [&] {
        inside = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread first([] { ProcessServices::shutDown(); });
    while (!inside) std::this_thread::yield();
    std::atomic<bool> secondReturned{false};
    std::thread second([&] {
        ProcessServices::shutDown();
        secondReturned = true;
        EXPECT_TRUE(finished.load()); // it returned only once the services were down
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(secondReturned.load());
    release = true;
    first.join();
    second.join();
    EXPECT_TRUE(secondReturned.load());
}

TEST(ThreadSet, joinAllWaitsForThreadsThatEndOnTheirOwnAndAClosedSetStartsNone) {
    platform::ThreadSet threads;
    std::atomic<int> ended{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(threads.start([&] {
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++ended;
        }));
    }
    EXPECT_EQ(threads.runningCount(), 8u);
    go = true;
    threads.close();
    EXPECT_FALSE(threads.start([&] { ++ended; }));
    threads.joinAll();
    EXPECT_EQ(ended.load(), 8);
    EXPECT_EQ(threads.runningCount(), 0u);
}

} // namespace
