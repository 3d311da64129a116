#include "Halvenmoor/Shared/SharedAttempt.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace shared_attempt_tests {

using halvenmoor::SharedAttempt;

/// The callers of one round, counted as they start; a run waits until all of them have, so
/// they overlap it (or, arriving just after it, find its result).
class AttemptRound {
public:
    explicit AttemptRound(int callers) : callers_(callers) {}
    void arrive() {
        const std::lock_guard lock(mutex_);
        ++arrived_;
        arrivals_.notify_all();
    }
    void waitForEveryCaller() {
        std::unique_lock lock(mutex_);
        arrivals_.wait(lock, [&] { return arrived_ >= callers_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrivals_;
    const int callers_;
    int arrived_ = 0;
};

/// Each caller's outcome: "ok" or the text of the error it got.
std::vector<std::string> concurrentCalls(int callers, const std::function<void(AttemptRound&)>& call) {
    AttemptRound round(callers);
    std::vector<std::future<void>> calls;
    for (int index = 0; index < callers; ++index)
        calls.push_back(std::async(std::launch::async, [&] {
            round.arrive();
            call(round);
        }));
    std::vector<std::string> outcomes;
    for (auto& pending : calls) {
        try {
            pending.get();
            outcomes.emplace_back("ok");
        } catch (const std::exception& error) {
            outcomes.emplace_back(error.what());
        }
    }
    return outcomes;
}

TEST(SharedAttempt, OverlappingCallersShareOneLoadAndAFailureIsTriedAgain) {
    SharedAttempt attempt;
    std::mutex stateMutex;
    bool loaded = false;
    int loads = 0;
    int failedAttempts = 0;
    const auto isLoaded = [&] {
        const std::lock_guard lock(stateMutex);
        return loaded;
    };

    // A failing load: every caller sees its error, and nothing is loaded.
    const auto failures = concurrentCalls(4, [&](AttemptRound& round) {
        attempt.run([&] {
            round.waitForEveryCaller();
            {
                const std::lock_guard lock(stateMutex);
                ++failedAttempts;
            }
            throw std::runtime_error("download failed");
        });
    });
    EXPECT_EQ(failures, std::vector<std::string>(4, "download failed"));
    EXPECT_GE(failedAttempts, 1);
    EXPECT_LE(failedAttempts, 4);
    EXPECT_FALSE(isLoaded());

    // The next callers try again; overlapping ones share the one load that succeeds.
    const auto successes = concurrentCalls(4, [&](AttemptRound& round) {
        if (isLoaded()) return;
        attempt.run([&] {
            if (isLoaded()) return;
            round.waitForEveryCaller();
            const std::lock_guard lock(stateMutex);
            ++loads;
            loaded = true;
        });
    });
    EXPECT_EQ(successes, std::vector<std::string>(4, "ok"));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(isLoaded());

    // A run that has ended leaves no run in flight: the next call runs its own work.
    bool ran = false;
    attempt.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace shared_attempt_tests
