/*
 * Reads the kernel's monotonic and boot-time clocks, joining each timespec into one number.
 */
#include "Platform/System/Uptime.hpp"

#include <ctime>

namespace platform {

double systemUptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::int64_t continuousClockNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Widening first keeps the product in 64 bits.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace platform
