#include "Platform/System/Uptime.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The uptime is read on the same clock as the standard library's steady clock, so it lies
// between two readings of that clock taken around it.
TEST(UptimeTest, ReadsTheMonotonicClock) {
    const double before = steadySeconds();
    const double uptime = platform::systemUptime();
    const double after = steadySeconds();
    EXPECT_GE(uptime, before - 1e-6);
    EXPECT_LE(uptime, after + 1e-6);
    EXPECT_GE(platform::systemUptime(), uptime);
}

// The sleep-counting clock never runs behind the monotonic one (it adds the time asleep).
TEST(UptimeTest, ContinuousClockRunsAtLeastAsFarAsTheMonotonicOne) {
    const double monotonic = platform::systemUptime();
    const auto continuous = platform::continuousClockNanoseconds();
    EXPECT_GE(static_cast<double>(continuous) / 1e9, monotonic - 1e-3);
    EXPECT_GE(platform::continuousClockNanoseconds(), continuous);
}

} // namespace
