/*
 * Turns a Date into ICU milliseconds, sets a fresh Gregorian calendar in the stored zone to that
 * moment, then reads or changes its fields. A Calendar object holds only the zone's identifier, so
 * its calls share no ICU state. Dates out of range and failures reported by ICU end as nullopt.
 */
#include "Platform/Foundation/Calendar.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

std::string utf8Of(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU counts milliseconds since 1970; dates far outside its calendar's range give none.
std::optional<UDate> icuMilliseconds(Date date) {
    const double milliseconds = date.unixSeconds() * 1000.0;
    // 1.0e17 ms is roughly 3.17 million years either side of 1970. NaN needs the isfinite test, as
    // comparing it with the limit gives false.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 1.0e17) return std::nullopt;
    return milliseconds;
}

std::unique_ptr<icu::Calendar> calendarAt(const std::string& zone, UDate at) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar adopts the time zone, so the raw pointer from createTimeZone must not be
    // deleted here.
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setTime(at, status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

} // namespace

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString identifier;
    if (host) host->getID(identifier);
    std::string zone = utf8Of(identifier);
    // identifier is reused for the unknown zone's name, so zone must have been copied out before
    // this line.
    if (zone.empty() || zone == utf8Of(icu::TimeZone::getUnknown().getID(identifier))) zone = "UTC";
    return Calendar(std::move(zone));
}

std::optional<Calendar> Calendar::inTimeZone(std::string_view identifier) {
    const std::string zone(identifier);
    std::unique_ptr<icu::TimeZone> found(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString unknown;
    icu::TimeZone::getUnknown().getID(unknown);
    icu::UnicodeString id;
    // createTimeZone answers an unrecognised name with the unknown zone instead of null, so the
    // identifiers have to be compared.
    if (!found || found->getID(id) == unknown) return std::nullopt;
    return Calendar(zone);
}

std::optional<Date> Calendar::startOfDay(Date date) const {
    const auto at = icuMilliseconds(date);
    if (!at) return std::nullopt;
    const auto calendar = calendarAt(zone_, *at);
    if (!calendar) return std::nullopt;
    // A day that begins inside a daylight-saving gap begins at the first time that exists.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(start / 1000.0);
}

std::optional<Calendar::Day> Calendar::dayOf(Date date) const {
    const auto at = icuMilliseconds(date);
    if (!at) return std::nullopt;
    const auto calendar = calendarAt(zone_, *at);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Day day;
    day.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU months start at 0, so January becomes 1.
    day.month = calendar->get(UCAL_MONTH, status) + 1;
    day.day = calendar->get(UCAL_DATE, status);
    // ICU calls do nothing once status holds a failure, so one test covers the three reads above.
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

std::optional<Date> Calendar::addingDays(Date date, std::int64_t days) const {
    // add() takes a 32-bit count; without this test the cast would turn a larger one into a
    // different number of days.
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const auto at = icuMilliseconds(date);
    if (!at) return std::nullopt;
    const auto calendar = calendarAt(zone_, *at);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UDate before = calendar->getTime(status);
    calendar->add(UCAL_DATE, static_cast<std::int32_t>(days), status);
    // Across a spring change of one hour, one day forward is 23 hours: after - before is
    // 82,800,000 ms and the date moves by 82,800 s, not 86,400.
    const UDate after = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Moving by the difference keeps any fraction of a millisecond the date carries.
    const Date moved = date.addingSeconds((after - before) / 1000.0);
    if (!std::isfinite(moved.timeIntervalSinceReferenceDate)) return std::nullopt;
    return moved;
}

} // namespace platform
