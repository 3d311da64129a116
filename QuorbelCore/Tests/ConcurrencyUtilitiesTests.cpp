/*
 * Checks the locking and sharing helpers, with real threads where contention matters. onThreads
 * runs a body on several threads and joins them, so results are read only after all writers are
 * done. The tests cover a registry of stop flags, a plain lock, two value holders that differ in
 * what a copy shares, JSON coding through one of those holders, and a wrapper that does not keep
 * its object alive.
 */
#include "QuorbelCore/Utilities/ConcurrencyUtilities.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

struct Timing {
    std::string name;
    double seconds = 0;
    bool operator==(const Timing&) const = default;
};
// The JSON library finds these two functions by argument type, so they must stay in the same
// namespace as Timing.
void to_json(nlohmann::json& json, const Timing& timing) { json = {{"name", timing.name}, {"seconds", timing.seconds}}; }
void from_json(const nlohmann::json& json, Timing& timing) {
    // at() throws on a missing key, which the decoding test below relies on for its incomplete
    // object.
    json.at("name").get_to(timing.name);
    json.at("seconds").get_to(timing.seconds);
}

template <class Body>
void onThreads(int count, Body body) {
    std::vector<std::thread> threads;
    // Each thread gets its own copy of the body, so shared state has to be captured by reference.
    // Joining before the return keeps those captured locals alive for as long as they are used.
    for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
    for (auto& thread : threads) thread.join();
}

TEST(ConcurrencyUtilities, EarlyStopRegistryFollowsTheLoopProtocol) {
    EarlyStopActor actor;
    const platform::UUID never;
    // An unknown id reads as "not stopped", but removing it gives nothing, which tells it apart
    // from a loop that was removed with its flag still false.
    EXPECT_FALSE(actor.get(never));
    EXPECT_EQ(actor.remove(never), std::nullopt);

    const platform::UUID loop;
    actor.set(false, loop);
    actor.set(true, loop);
    EXPECT_TRUE(actor.get(loop));
    // Removal hands back the last flag, and afterwards the id is unknown again.
    EXPECT_EQ(actor.remove(loop), true);
    EXPECT_FALSE(actor.get(loop));

    // Many loops at once: each one's flag is its own, and a stop set by another thread is seen.
    constexpr int loops = 8;
    std::vector<platform::UUID> ids(loops);
    std::atomic<int> stoppedLoops{0};
    // Registration happens before any thread starts. Done inside the threads, a late false could
    // overwrite a stop already set, and the loop polling that id would spin forever.
    for (const auto& id : ids) actor.set(false, id);  // every loop has started
    onThreads(loops * 2, [&](int t) {
        // Threads 0 to 7 poll and threads 8 to 15 stop, paired by remainder: thread 11 stops the
        // loop of thread 3.
        const auto& id = ids[static_cast<std::size_t>(t % loops)];
        if (t < loops) {
            while (!actor.get(id)) std::this_thread::yield();
            if (actor.remove(id) == true) ++stoppedLoops;
        } else {
            actor.set(true, id);
        }
    });
    EXPECT_EQ(stoppedLoops.load(), loops);
}

TEST(ConcurrencyUtilities, LockHoldersKeepEveryWriteUnderContention) {
    UnfairLock lock;
    // The counter is deliberately not atomic, so the lock alone prevents lost updates: 4 threads
    // times 20000 steps must give exactly 80000.
    long counter = 0;
    onThreads(4, [&](int) {
        for (int i = 0; i < 20000; ++i) lock.withLock([&] { ++counter; });
    });
    EXPECT_EQ(counter, 80000);

    // A failing body leaves the lock free.
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("body failed"); }), std::runtime_error);
    // If the exception had left the lock held, this call would block instead of returning 7.
    EXPECT_EQ(lock.withLock([] { return 7; }), 7);

    // Plain reads and writes are atomic: a reader sees one whole value or the other.
    PropertyLock<std::string> text(std::string(64, 'a'));
    Protected<std::vector<int>> list(std::vector<int>(64, 1));
    std::atomic<bool> torn{false};
    onThreads(4, [&](int t) {
        for (int i = 0; i < 5000; ++i) {
            // Threads 0 and 2 write, threads 1 and 3 read. Readers only raise an atomic flag,
            // which is checked once all of them have been joined.
            if (t % 2 == 0) {
                text.setWrappedValue(std::string(64, i % 2 ? 'a' : 'b'));
                list.setWrappedValue(std::vector<int>(64, i % 2 ? 1 : 2));
            } else {
                const auto seen = text.wrappedValue();
                if (seen.find_first_not_of(seen[0]) != std::string::npos) torn = true;
                const auto values = list.wrappedValue();
                for (const int v : values)
                    if (v != values[0]) torn = true;
            }
        }
    });
    EXPECT_FALSE(torn.load());
}

TEST(ConcurrencyUtilities, CopiesShareTheLockOrTheValueAsEachHolderDefines) {
    PropertyLock<int> original(1);
    // Copying a PropertyLock copies the value, so the two go separate ways from here.
    PropertyLock<int> copy = original;
    copy.setWrappedValue(2);
    EXPECT_EQ(original.wrappedValue(), 1);
    copy.modify([](int& value) { value += 40; });
    EXPECT_EQ(copy.wrappedValue(), 42);

    Protected<int> shared(1);
    // Copying a Protected shares the stored value: the 5 written through one is doubled through
    // the other, and both read 10.
    Protected<int> alias = shared;
    alias.setWrappedValue(5);
    EXPECT_EQ(shared.wrappedValue(), 5);
    shared.modify([](int& value) { value *= 2; });
    EXPECT_EQ(alias.wrappedValue(), 10);

    Protected<std::optional<std::string>> absent;
    EXPECT_EQ(absent.wrappedValue(), std::nullopt);
}

TEST(ConcurrencyUtilities, PropertyLockCodesExactlyAsItsValue) {
    const Timing timing{"encoder", 1.5};
    const PropertyLock<Timing> held(timing);
    // The holder adds no wrapper object or extra key, so a field can be put behind the lock
    // without changing the stored JSON.
    EXPECT_EQ(nlohmann::json(held).dump(), nlohmann::json(timing).dump());

    const auto decoded = nlohmann::json::parse(R"({"name":"decoder","seconds":0.25})").get<PropertyLock<Timing>>();
    EXPECT_EQ(decoded.wrappedValue(), (Timing{"decoder", 0.25}));
    // A failure to decode the value comes out through the holder rather than leaving a half-filled
    // one.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"name":"x"})").get<PropertyLock<Timing>>(), nlohmann::json::exception);
}

TEST(ConcurrencyUtilities, WeakWrapperLetsItsObjectGo) {
    auto object = std::make_shared<std::string>("model");
    WeakSendableWrapper<std::string> wrapper(object);
    EXPECT_EQ(wrapper.value(), object);
    auto other = std::make_shared<std::string>("other");
    // The body gets a strong pointer by reference, and whatever it leaves there becomes the new
    // target, again held weakly.
    wrapper.modify([&](std::shared_ptr<std::string>& value) {
        EXPECT_EQ(value, object);
        value = other;
    });
    EXPECT_EQ(wrapper.value(), other);
    // This drops the last owner, so the wrapper must now give null. A strong reference kept inside
    // it would still return the string.
    other.reset();
    EXPECT_EQ(wrapper.value(), nullptr);
    EXPECT_GE(ConcurrencyUtilities::activeProcessorCount(), 1);
}

} // namespace
} // namespace quorbel
