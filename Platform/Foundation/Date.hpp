#pragma once
// A point in time stored the way documents store it: seconds since 2001-01-01 00:00:00 UTC.

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Date {
    /// Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double unixOffset = 978307200.0;

    double timeIntervalSinceReferenceDate = 0;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return Date{seconds - unixOffset}; }
    static Date fromTimePoint(std::chrono::system_clock::time_point point);

    double unixSeconds() const { return timeIntervalSinceReferenceDate + unixOffset; }
    std::chrono::system_clock::time_point timePoint() const;
    Date addingSeconds(double seconds) const { return Date{timeIntervalSinceReferenceDate + seconds}; }
    /// Seconds from `other` to this date (positive when this date is later).
    double secondsSince(const Date& other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    /// ISO 8601 in UTC with a "Z" suffix, whole seconds ("2026-12-16T19:06:10Z").
    std::string iso8601() const;
    /// Reads the internet date-time form in whole seconds: "2026-12-16T19:06:10Z" or with an
    /// offset ("2026-12-16T20:06:10+01:00"). Fractions, missing parts and impossible values give
    /// nullopt.
    static std::optional<Date> fromISO8601(std::string_view text);

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace platform
