#pragma once
// Calendar-day arithmetic and day texts in the user's current time zone (read anew each call).

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"

namespace vellacord::localcalendar {

/// The date `days` calendar days later (earlier when negative) at the same time of day;
/// absent when the result cannot be represented.
std::optional<platform::Date> addingDays(platform::Date date, std::int64_t days);

/// The first moment of the date's day.
std::optional<platform::Date> startOfDay(platform::Date date);

/// "yyyy-MM-dd" of the Gregorian calendar.
std::string dayText(platform::Date date);

} // namespace vellacord::localcalendar
