#pragma once
// Dates, counts and durations as the dictation window writes them, in the user's current locale
// (QLocale's default) and time zone.

#include <cstdint>
#include <string_view>

#include <QString>

#include "Platform/Foundation/Date.hpp"

namespace vellacord::app::dictationformat {

/// The date in the abbreviated date style with the short time ("Dec 17, 2026, 2:15 PM"), in the
/// time zone `zone` (the user's current one when empty).
QString dateTimeText(platform::Date date, std::string_view zone = {});
/// The day of month with the abbreviated month ("Dec 17"), for chart labels.
QString shortDayText(platform::Date day, std::string_view zone = {});
/// A whole number with the locale's digit grouping ("12,345").
QString groupedNumber(std::int64_t value);
/// Seconds rounded to whole minutes (halves up) in hours and minutes with the full unit names, at
/// most two units, zero units left out ("1 hour, 5 minutes", "20 minutes", "0 minutes").
QString hoursAndMinutesText(double seconds);

} // namespace vellacord::app::dictationformat
