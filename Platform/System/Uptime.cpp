#include "Platform/System/Uptime.hpp"

#include <ctime>

namespace platform {

double systemUptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace platform
