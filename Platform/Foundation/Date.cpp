/*
 * Converts between seconds since 2001, the system clock and ISO 8601 text, with seconds since 1970
 * as the step between them. Clock values pass through whole microseconds. Writing text leaves the
 * calendar to gmtime_r; reading checks the fields first and then counts the days itself, so the
 * host's time zone plays no part.
 */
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
    // Rounded, since a product that lands just under a whole number would lose a microsecond if
    // truncated.
    const auto micros = static_cast<long long>(std::llround(unixSeconds() * 1e6));
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

std::string Date::iso8601() const {
    // Floor keeps times before 1970 in the right second: -0.5 becomes -1 and prints
    // 1969-12-31T23:59:59Z, where truncation would print 1970-01-01T00:00:00Z.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(unixSeconds()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64]; // room for any year the type can hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

namespace {

// The number of `width` digits at `at`, or -1.
int digitsAt(std::string_view text, size_t at, size_t width) {
    if (at + width > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long daysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 traces as year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<Date> Date::fromISO8601(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±HH:mm.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // A -1 from digitsAt() falls below each lower bound here, so malformed digits are refused
    // together with values out of range. A leap second written as 60 is refused too.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > monthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0)) return std::nullopt;
    int offsetSeconds = 0;
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const int hours = digitsAt(zone, 1, 2), minutes = digitsAt(zone, 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
        offsetSeconds = (zone[0] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
    }
    // Local time less its offset is UTC: 20:06:10+01:00 subtracts 3600 and gives 19:06:10Z.
    const long long unix = daysFromCivil(year, month, day) * 86400LL + hour * 3600 + minute * 60 + second -
                           offsetSeconds;
    return fromUnixSeconds(static_cast<double>(unix));
}

} // namespace platform
