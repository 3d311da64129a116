// The process's shutdown of queues, timers and the shared pool. Each case runs in a child process
// of its own (a death-test child), since the shutdown is once per process.

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// Ends the child: 0 when every check held, else 1 after naming the failed one.
[[noreturn]] void finish(std::initializer_list<std::pair<const char*, bool>> checks) {
    for (const auto& [name, held] : checks) {
        if (!held) {
            std::fprintf(stderr, "failed: %s\n", name);
            std::_Exit(1);
        }
    }
    std::_Exit(0);
}

// Queued work is finished (including what it queues), delayed work and timer ticks are dropped,
// and whatever comes afterwards is refused instead of running during static destruction.
TEST(ProcessShutdownDeathTest, QueuedWorkRunsOutDelayedWorkIsDroppedAndLaterWorkIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* queue = new platform::SerialQueue("test.shutdown.serial");
            std::atomic<int> ran{0};
            std::atomic<bool> followUpRan{false};
            std::atomic<bool> delayedRan{false};
            std::atomic<int> ticks{0};
            queue->async([&] {
                std::this_thread::sleep_for(50ms); // still running when the shutdown starts
                ++ran;
                queue->async([&] { followUpRan = true; });
            });
            for (int i = 0; i < 10; ++i) queue->async([&] { ++ran; });
            queue->asyncAfter(1h, [&] { delayedRan = true; });
            auto* timer = new platform::DispatchTimer(*queue, 1h, 1h, [&] { ++ticks; });
            timer->start();

            platform::ProcessServices::shutDown();
            const int ranAtShutdown = ran.load();
            const bool followUp = followUpRan.load();

            std::atomic<bool> lateRan{false};
            queue->async([&] { lateRan = true; });
            auto late = platform::WorkerPool::shared().submit([] { return 1; });
            bool refused = false;
            try {
                late.get();
            } catch (const std::future_error&) {
                refused = true;
            }
            std::this_thread::sleep_for(20ms);
            finish({{"queued tasks ran out before the shutdown returned", ranAtShutdown == 11},
                    {"work queued by a running task ran too", followUp},
                    {"delayed work was dropped", !delayedRan.load()},
                    {"the timer never fired", ticks.load() == 0},
                    {"a task queued afterwards did not run", !lateRan.load()},
                    {"pool work submitted afterwards was refused", refused}});
        },
        testing::ExitedWithCode(0), "");
}

// Work already on the shared pool, and groups waiting on it from a queue, finish before the pool
// stops: the queues go down first, so a queue task waiting on its group is never left hanging.
TEST(ProcessShutdownDeathTest, AQueueTaskWaitingOnPoolWorkFinishesBeforeThePoolStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* queue = new platform::SerialQueue("test.shutdown.group");
            std::atomic<int> children{0};
            std::atomic<bool> groupDone{false};
            queue->async([&] {
                platform::TaskGroup<void> group;
                for (int i = 0; i < 32; ++i)
                    group.add([&] {
                        std::this_thread::sleep_for(1ms);
                        ++children;
                    });
                group.wait();
                groupDone = true;
            });
            platform::ProcessServices::shutDown();
            finish({{"every child ran", children.load() == 32}, {"the waiting task finished", groupDone.load()}});
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
