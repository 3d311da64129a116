#include <gtest/gtest.h>

#include "PIICore/OutboundShadrelDetector.hpp"
#include "Platform/System/PowerState.hpp"
#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Redaction/IdleHolder.hpp"

namespace vellacord {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives an IdleHolder by hand: the clock moves when the test says, and scheduled checks wait
// in a list until the test runs them.
struct ManualHolder {
    Clock::time_point now{};
    Clock::duration timeout = 600s;
    int loads = 0;
    bool failLoading = false;
    std::vector<std::pair<Clock::duration, std::function<void()>>> scheduled;
    IdleHolder<int> holder{[this]() -> std::shared_ptr<const int> {
                               ++loads;
                               if (failLoading) return nullptr;
                               return std::make_shared<const int>(loads);
                           },
                           [this] { return now; },
                           [this](Clock::duration delay, std::function<void()> check) {
                               scheduled.emplace_back(delay, std::move(check));
                           },
                           [this] { return timeout; }};

    Clock::duration runNextCheck() {
        auto [delay, check] = std::move(scheduled.front());
        scheduled.erase(scheduled.begin());
        check();
        return delay;
    }
};

TEST(RedactionEntityDetectorTest, TheModelIsKeptWhileUsedAndReleasedWhenIdle) {
    ManualHolder m;
    EXPECT_EQ(*m.holder.get(), 1);
    EXPECT_EQ(*m.holder.get(), 1);
    EXPECT_EQ(m.loads, 1);
    ASSERT_EQ(m.scheduled.size(), 1u) << "one idle check at a time";
    EXPECT_EQ(m.scheduled[0].first, 600s);

    // Used again after 400 s: the check finds it busy and looks again when 600 s of quiet are up.
    m.now += 400s;
    m.holder.get();
    m.now += 200s;
    m.runNextCheck();
    EXPECT_TRUE(m.holder.holds());
    ASSERT_EQ(m.scheduled.size(), 1u);
    EXPECT_EQ(m.scheduled[0].first, 400s);

    // The timeout is read afresh: in Low Power Mode it is shorter, and the model goes.
    m.timeout = 60s;
    m.runNextCheck();
    EXPECT_FALSE(m.holder.holds());
    EXPECT_TRUE(m.scheduled.empty());

    // The next use loads it again.
    EXPECT_EQ(*m.holder.get(), 2);
    EXPECT_EQ(m.scheduled.size(), 1u);

    // Released at once under memory pressure; the pending check then finds nothing, and the next
    // use loads a fresh one.
    m.holder.release();
    EXPECT_FALSE(m.holder.holds());
    m.now += 600s;
    m.runNextCheck();
    EXPECT_EQ(*m.holder.get(), 3);
}

TEST(RedactionEntityDetectorTest, ChecksComeNoSoonerThanASecondAndFailedLoadsAreRetried) {
    ManualHolder m;
    m.holder.get();
    m.now += 600s - 1ms;
    m.holder.get();
    m.now += 600s - 2ms; // 599.998 s after the last use when the first check runs
    m.runNextCheck();
    ASSERT_EQ(m.scheduled.size(), 1u);
    EXPECT_EQ(m.scheduled[0].first, Clock::duration(1s));

    ManualHolder failing;
    failing.failLoading = true;
    EXPECT_EQ(failing.holder.get(), nullptr);
    EXPECT_EQ(failing.holder.get(), nullptr);
    EXPECT_EQ(failing.loads, 2);
    EXPECT_TRUE(failing.scheduled.empty());
}

TEST(RedactionEntityDetectorTest, TheIdleTimeoutFollowsPowerAndHeat) {
    using platform::ThermalState;
    const std::vector<std::tuple<bool, ThermalState, std::chrono::seconds>> cases = {
        {false, ThermalState::nominal, 600s}, {false, ThermalState::fair, 600s},
        {false, ThermalState::serious, 60s},  {false, ThermalState::critical, 60s},
        {true, ThermalState::nominal, 60s},
    };
    for (const auto& [lowPower, thermal, expected] : cases)
        EXPECT_EQ(entityDetectorIdleTimeout(platform::FakePowerState(lowPower, thermal)), expected)
            << lowPower << " " << platform::rawValue(thermal);
}

TEST(RedactionEntityDetectorTest, TheRulesRunWhetherOrNotTheModelIsInstalled) {
    const auto detector = sharedEntityDetector();
    ASSERT_TRUE(detector);
    const auto report = detector->findingsReport(std::string_view("card 4111 1111 1111 1111"), {});
    EXPECT_TRUE(report.ran(pii::SpanSource::heuristic));
    EXPECT_FALSE(report.spans.empty());
}

} // namespace
} // namespace vellacord
