/*
 * Asks the current calendar anew on each call, so no time zone is kept between calls. The first
 * two functions pass an absent result on, while dayText puts a placeholder of zeros in its place
 * and always returns text.
 */
#include "VellacordCore/Review/LocalCalendar.hpp"

#include <cstdio>

#include "Platform/Foundation/Calendar.hpp"

namespace vellacord::localcalendar {

std::optional<platform::Date> addingDays(platform::Date date, std::int64_t days) {
    return platform::Calendar::current().addingDays(date, days);
}

std::optional<platform::Date> startOfDay(platform::Date date) { return platform::Calendar::current().startOfDay(date); }

std::string dayText(platform::Date date) {
    const auto day = platform::Calendar::current().dayOf(date);
    if (!day) return "0000-00-00";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day->year, day->month, day->day);
    return buffer;
}

} // namespace vellacord::localcalendar
