#include "Platform/Foundation/Date.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(micros) / 1e6);
}

std::chrono::system_clock::time_point Date::timePoint() const {
    const auto micros = static_cast<long long>(std::llround(unixSeconds() * 1e6));
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

std::string Date::iso8601() const {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(unixSeconds()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64]; // room for any year the type can hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace platform
