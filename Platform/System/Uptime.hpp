#pragma once
// The system's uptime: seconds on the monotonic clock, which never jumps when the wall clock is
// set and does not advance while the machine sleeps. Times within a recording are compared on it.

#include <chrono>
#include <cstdint>

namespace platform {

/// Seconds since an arbitrary fixed point (CLOCK_MONOTONIC).
double systemUptime();

/// Nanoseconds on the clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME):
/// the time a step took, sleep included.
std::int64_t continuousClockNanoseconds();

/// Seconds elapsed on the steady clock since `start`: how long a step took, for logs and profiles.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace platform
