#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

#include "VellacordCore/AppModel/BackgroundWork.hpp"

namespace vellacord {
namespace {

/// A gate a task waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
    void arriveAndWait() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void waitForArrivals(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Each task has a thread of its own, so two waiting tasks both run; the shutdown waits for
// them, and later work is dropped.
TEST(BackgroundWork, RunsEachTaskOnItsOwnThreadAndJoinsThemAtShutdown) {
    BackgroundWork work;
    Gate gate;
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i)
        work.post([&] {
            gate.arriveAndWait();
            ++finished;
        });
    gate.waitForArrivals(2);
    EXPECT_EQ(work.runningCount(), 2u);
    gate.release();
    work.shutDown();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(work.runningCount(), 0u);

    work.post([&] { ++finished; });
    work.shutDown();
    EXPECT_EQ(finished.load(), 2) << "work after the shutdown never runs";
}

// A utility task lowers its own thread only; a failing task is logged and the others go on.
TEST(BackgroundWork, UtilityLowersOnlyItsOwnThread) {
    BackgroundWork work;
    const auto niceness = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    const int before = niceness();
    std::atomic<int> lowered{0};
    std::atomic<int> ordinary{0};
    work.post([&] { lowered = niceness(); }, TaskPriority::utility);
    work.post([] { throw std::runtime_error("a task that fails"); });
    work.post([&] { ordinary = niceness(); }, TaskPriority::userInitiated);
    work.shutDown();
    // Utility is a nice value of 5 (one already above that stays).
    EXPECT_EQ(lowered.load(), std::max(before, 5));
    EXPECT_EQ(ordinary.load(), before);
    EXPECT_EQ(niceness(), before);
}

} // namespace
} // namespace vellacord
