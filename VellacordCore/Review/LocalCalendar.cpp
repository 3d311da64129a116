#include "VellacordCore/Review/LocalCalendar.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vellacord::localcalendar {
namespace {

struct LocalTime {
    std::tm fields{};
    double fraction = 0; // the part of a second below the whole seconds
};

std::optional<LocalTime> localTime(platform::Date date) {
    const double unix = date.unixSeconds();
    if (!std::isfinite(unix)) return std::nullopt;
    const double whole = std::floor(unix);
    if (whole < -9.0e15 || whole > 9.0e15) return std::nullopt;
    ::tzset(); // the user's current time zone, not the one seen at start
    const auto seconds = static_cast<std::time_t>(whole);
    LocalTime result;
    result.fraction = unix - whole;
    if (!::localtime_r(&seconds, &result.fields)) return std::nullopt;
    return result;
}

std::optional<platform::Date> fromLocal(LocalTime local) {
    local.fields.tm_isdst = -1; // the wall-clock time is kept across daylight-saving changes
    errno = 0;
    const std::time_t seconds = std::mktime(&local.fields);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return platform::Date::fromUnixSeconds(static_cast<double>(seconds) + local.fraction);
}

} // namespace

std::optional<platform::Date> addingDays(platform::Date date, std::int64_t days) {
    auto local = localTime(date);
    if (!local) return std::nullopt;
    const std::int64_t day = static_cast<std::int64_t>(local->fields.tm_mday) + days;
    if (day > INT_MAX || day < INT_MIN) return std::nullopt;
    local->fields.tm_mday = static_cast<int>(day);
    return fromLocal(*local);
}

std::optional<platform::Date> startOfDay(platform::Date date) {
    auto local = localTime(date);
    if (!local) return std::nullopt;
    local->fields.tm_hour = 0;
    local->fields.tm_min = 0;
    local->fields.tm_sec = 0;
    local->fraction = 0;
    return fromLocal(*local);
}

std::string dayText(platform::Date date) {
    const auto local = localTime(date);
    if (!local) return "0000-00-00";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(local->fields.tm_year) + 1900,
                  local->fields.tm_mon + 1, local->fields.tm_mday);
    return buffer;
}

} // namespace vellacord::localcalendar
