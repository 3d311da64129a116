// The idle cache: one user at a time in arrival order, loads and unloads by key, unload requests
// during a use, holds, and idle timeouts on a hand-driven clock.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "VellacordCore/Tests/EnginesTestSupport.hpp"

namespace vellacord {
namespace {

using namespace std::chrono_literals;
using testing::ManualIdleScheduler;

/// A cache of texts whose loader and unloader write down what they did.
struct Fixture {
    // Members are initialised in order of declaration, so the clock must stand before the cache
    // that receives it. On destruction the cache pointer goes first, while the log and mutex its
    // callbacks write to still exist.
    std::shared_ptr<ManualIdleScheduler> clock = std::make_shared<ManualIdleScheduler>();
    // Guards the events, since bodies run on several threads in the first test.
    std::mutex mutex;
    std::vector<std::string> events;
    std::chrono::seconds timeout{300};
    std::atomic<bool> failLoad{false};
    // The callbacks capture `this`, so the fixture must stay in place while the cache is in use.
    // The timeout is passed as a function, which lets a test change it between uses.
    std::shared_ptr<IdleCache<std::string, std::shared_ptr<std::string>>> cache =
        IdleCache<std::string, std::shared_ptr<std::string>>::make(
            [this] { return std::chrono::nanoseconds(timeout); },
            [this](const std::string& key) {
                // Recorded before the possible failure, so a failed load appears in the log
                // although loadCount leaves it out.
                record("load " + key);
                if (failLoad) throw std::runtime_error("no model");
                return std::make_shared<std::string>(key);
            },
            [this](std::shared_ptr<std::string> value) { record("unload " + *value); }, clock);

    void record(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so callers can compare it while other threads go on
    // recording.
    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::string use(const std::string& key) {
        return cache->use(key, [&](std::shared_ptr<std::string>& value) {
            record("body " + *value);
            return *value;
        });
    }
};

/// Waits (without a time limit of its own) until `condition` holds.
template <class F> void waitUntil(F condition) {
    while (!condition()) std::this_thread::yield();
}

TEST(EnginesIdleCache, usersRunOneAtATimeInArrivalOrderWithOneLoad) {
    Fixture f;
    std::promise<void> firstEntered;
    std::promise<void> releaseFirst;
    // Keeps the cache busy from inside its body until releaseFirst is set, which gives the others
    // time to queue.
    auto first = std::async(std::launch::async, [&] {
        return f.cache->use("A", [&](std::shared_ptr<std::string>&) {
            f.record("first begins");
            firstEntered.set_value();
            releaseFirst.get_future().wait();
            f.record("first ends");
            return 1;
        });
    });
    // Without this wait, another thread could reach the cache first and the expected order would
    // not hold.
    firstEntered.get_future().wait();
    std::vector<std::future<std::string>> waiting;
    for (const std::string name : {"second", "third", "fourth"}) {
        // The name is captured by value because the loop variable is gone before the thread has
        // finished with it.
        waiting.push_back(std::async(std::launch::async, [&, name] {
            return f.cache->use("A", [&, name](std::shared_ptr<std::string>&) {
                f.record(name);
                return name;
            });
        }));
        // Each waiter queues before the next one calls.
        waitUntil([&] { return f.cache->waitingCount() == waiting.size(); });
    }
    releaseFirst.set_value();
    EXPECT_EQ(first.get(), 1);
    for (auto& w : waiting) w.get();
    // A single load serves all four users, and none of the waiting bodies begins before the first
    // ends.
    EXPECT_EQ(f.log(), (std::vector<std::string>{"load A", "first begins", "first ends", "second", "third", "fourth"}));
    EXPECT_EQ(f.cache->loadCount(), 1);
    EXPECT_EQ(f.cache->unloadCount(), 0);
}

TEST(EnginesIdleCache, anotherKeyUnloadsTheResidentValueBeforeLoading) {
    Fixture f;
    f.use("A");
    f.use("B");
    // "unload A" comes before "load B", so two values are not held at the same time.
    EXPECT_EQ(f.log(), (std::vector<std::string>{"load A", "body A", "unload A", "load B", "body B"}));
    EXPECT_EQ(f.cache->loadCount(), 2);
    EXPECT_EQ(f.cache->unloadCount(), 1);
}

TEST(EnginesIdleCache, loaderAndBodyErrorsReachTheCallerAndFreeTheCache) {
    Fixture f;
    f.failLoad = true;
    EXPECT_THROW(f.use("A"), std::runtime_error);
    // A failed load leaves nothing behind: no value, no count and no idle timer.
    EXPECT_FALSE(f.cache->isLoaded());
    EXPECT_EQ(f.cache->loadCount(), 0);
    EXPECT_EQ(f.clock->pendingCount(), 0);
    f.failLoad = false;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void. The value stays loaded after the error, so the next use of "A" needs no
    // second load.
    EXPECT_THROW(f.cache->use("A", [](std::shared_ptr<std::string>&) -> int { throw std::logic_error("body"); }),
                 std::logic_error);
    EXPECT_TRUE(f.cache->isLoaded());
    EXPECT_EQ(f.clock->pendingCount(), 1) << "a failed body still arms the idle timer";
    EXPECT_EQ(f.use("A"), "A");
    EXPECT_EQ(f.cache->loadCount(), 1);
}

TEST(EnginesIdleCache, cancelledCallerLoadsNothing) {
    Fixture f;
    platform::CancellationSource source;
    source.cancel();
    // The token is already cancelled, so the call must throw before the loader runs, which the
    // empty log confirms. If it kept its turn, the use below would wait for ever.
    EXPECT_THROW(f.cache->use("A", [](std::shared_ptr<std::string>&) { return 0; }, source.token()),
                 platform::CancellationError);
    EXPECT_TRUE(f.log().empty());
    EXPECT_EQ(f.use("A"), "A") << "the cache was released";
}

TEST(EnginesIdleCache, unloadNowDuringAUseWaitsForTheBodyAndWorksThroughHolds) {
    Fixture f;
    f.cache->use("A", [&](std::shared_ptr<std::string>& value) {
        // Called by the very body that has the cache, so it must return at once; waiting for the
        // use to end would deadlock. The request is remembered and carried out after the body
        // returns.
        f.cache->unloadNow();
        f.record("body still has " + *value);
        return 0;
    });
    EXPECT_EQ(f.log(), (std::vector<std::string>{"load A", "body still has A", "unload A"}));
    EXPECT_FALSE(f.cache->isLoaded());

    f.cache->beginHold();
    f.use("A");
    f.cache->unloadNow();
    EXPECT_FALSE(f.cache->isLoaded()) << "holds do not stop an explicit unload";
    f.cache->endHold();
    f.cache->endHold(); // an end without a hold changes nothing
    // The extra endHold must not arm a timer, as nothing is loaded any more.
    EXPECT_EQ(f.clock->pendingCount(), 0);
}

TEST(EnginesIdleCache, idleTimeoutUnloadsUnlessAUseComesFirst) {
    Fixture f;
    f.use("A");
    EXPECT_EQ(f.clock->lastDelay(), 300s);
    // The tolerance shrinks with the timeout: 5 s at 300 s, and 100 ms at 1 s further down.
    EXPECT_EQ(f.clock->lastTolerance(), 5s);
    f.clock->advance(299s);
    EXPECT_TRUE(f.cache->isLoaded());
    f.use("A"); // restarts the wait
    // 598 s after the first use but 299 s after the second, so the value is still there; one more
    // second completes the 300.
    f.clock->advance(299s);
    EXPECT_TRUE(f.cache->isLoaded());
    f.clock->advance(1s);
    EXPECT_FALSE(f.cache->isLoaded());
    EXPECT_EQ(f.cache->unloadCount(), 1);
    EXPECT_EQ(f.log().back(), "unload A");

    f.timeout = 1s;
    f.use("A");
    EXPECT_EQ(f.clock->lastTolerance(), 100ms);
    f.clock->advance(1s);
    EXPECT_FALSE(f.cache->isLoaded());
}

TEST(EnginesIdleCache, holdsKeepTheValueUntilTheLastHoldEnds) {
    Fixture f;
    f.cache->beginHold();
    f.cache->beginHold();
    // Advances far beyond the 300 s timeout after each use. The hold keeps the value in place, and
    // the final loadCount of 1 shows that it was not reloaded in between.
    for (int i = 0; i < 3; ++i) {
        f.use("A");
        f.clock->advance(1000s);
    }
    EXPECT_TRUE(f.cache->isLoaded());
    // Holds are counted: one of two remains, so another 1000 s still unloads nothing.
    f.cache->endHold();
    f.clock->advance(1000s);
    EXPECT_TRUE(f.cache->isLoaded());
    // Ending the last hold starts a full timeout from this moment; the time that passed during the
    // holds does not count.
    f.cache->endHold();
    f.clock->advance(299s);
    EXPECT_TRUE(f.cache->isLoaded());
    f.clock->advance(1s);
    EXPECT_FALSE(f.cache->isLoaded());
    EXPECT_EQ(f.cache->loadCount(), 1);
}

TEST(EnginesIdleCache, rescheduleCountsTheNewTimeoutFromNow) {
    Fixture f;
    f.use("A");
    f.clock->advance(100s); // 200 s of the 300 left
    f.timeout = 30s;
    // The new 30 s run from this call at 100 s, so the unload comes at 130 s. Counted from the
    // last use, they would already be over.
    f.cache->rescheduleIdle();
    f.clock->advance(29s);
    EXPECT_TRUE(f.cache->isLoaded());
    f.clock->advance(1s);
    EXPECT_FALSE(f.cache->isLoaded());
    f.cache->rescheduleIdle(); // nothing loaded: nothing armed
    EXPECT_EQ(f.clock->pendingCount(), 0);
}

} // namespace
} // namespace vellacord
