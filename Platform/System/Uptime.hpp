#pragma once
// The system's uptime: seconds on the monotonic clock, which never jumps when the wall clock is
// set and does not advance while the machine sleeps. Times within a recording are compared on it.

namespace platform {

/// Seconds since an arbitrary fixed point (CLOCK_MONOTONIC).
double systemUptime();

} // namespace platform
