#pragma once
// Calendar days in a time zone: the first moment of a day, and day arithmetic that keeps the
// wall-clock time across daylight-saving changes. The Gregorian calendar; ICU stays behind this
// header (the standard library of GCC 12 has no time-zone database).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace platform {

class Calendar {
public:
    /// The calendar in the user's current time zone: TZ when set, else the system's zone, looked
    /// up anew on each call so a change of zone is seen at once.
    static Calendar current();
    /// The calendar in the time zone with this identifier ("Europe/Berlin", "UTC"); none when
    /// the identifier names no zone.
    static std::optional<Calendar> inTimeZone(std::string_view identifier);

    const std::string& timeZoneIdentifier() const { return zone_; }

    /// The first moment of the calendar day that holds `date` (the first valid time when the day
    /// starts inside a daylight-saving gap); none when the calendar cannot form it.
    std::optional<Date> startOfDay(Date date) const;
    /// `date` moved by `days` calendar days (back when negative) with the same wall-clock time,
    /// whatever the length of the days between; none when the calendar cannot form it.
    std::optional<Date> addingDays(Date date, std::int64_t days) const;

    /// A calendar day: the year counted astronomically (1 BC is 0), month 1-12, day 1-31.
    struct Day {
        std::int32_t year = 0;
        std::int32_t month = 0;
        std::int32_t day = 0;
        bool operator==(const Day&) const = default;
    };
    /// The calendar day that holds `date`; none when the calendar cannot form it.
    std::optional<Day> dayOf(Date date) const;

    bool operator==(const Calendar&) const = default;

private:
    explicit Calendar(std::string zone) : zone_(std::move(zone)) {}
    std::string zone_;
};

} // namespace platform
