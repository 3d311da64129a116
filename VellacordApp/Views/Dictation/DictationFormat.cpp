/*
 * Turns dates, counts and durations into text, mostly through ICU, with the locale taken from Qt's
 * default on each call. Both date functions build a formatter and hand it to one helper, which
 * sets the time zone and converts the result to a QString. A date that cannot be formatted gives
 * an empty string, while a duration falls back to a clock text.
 */
#include "VellacordApp/Views/Dictation/DictationFormat.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Text/NumberSpellOut.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord::app::dictationformat {
namespace {

icu::Locale dictationLocale() { return icu::Locale(QLocale().name().toUtf8().constData()); }

QString fromIcuText(const icu::UnicodeString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

// The caller keeps the formatter; the formatter takes over the new time zone object. ICU answers
// an unknown zone name with GMT rather than null. UDate counts milliseconds, hence the factor.
QString formatInZone(icu::DateFormat* format, platform::Date date, std::string_view zone) {
    if (!format) return {};
    const std::string zoneName = zone.empty() ? platform::Calendar::current().timeZoneIdentifier() : std::string(zone);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.unixSeconds() * 1000.0), text);
    return fromIcuText(text);
}

} // namespace

QString dateTimeText(platform::Date date, std::string_view zone) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, dictationLocale()));
    return formatInZone(format.get(), date, zone);
}

QString shortDayText(platform::Date day, std::string_view zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(dictationLocale(), status));
    if (U_FAILURE(status)) return {};
    // "MMMd" names the wanted fields, not their order: the generator returns the locale's own
    // pattern, so English puts the month first and German the day. ICU calls do nothing once
    // status holds a failure, so one check after both steps is enough.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, dictationLocale(), status);
    if (U_FAILURE(status)) return {};
    return formatInZone(format.get(), day, zone);
}

QString groupedNumber(std::int64_t value) {
    return QString::fromStdString(platform::formatInteger(value, QLocale().name().toStdString()));
}

QString hoursAndMinutesText(double seconds) {
    // NaN, infinite and negative input counts as 0. Halves round up: 89 seconds give 1 minute, 90
    // give 2.
    const double wholeMinutes = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds / 60.0 + 0.5) : 0.0;
    // The cap keeps the conversion to an integer in range, also for the multiplication by 60 in
    // the fallback.
    const auto minutes = static_cast<std::int64_t>(std::min(wholeMinutes, 9.0e15));
    const std::int64_t parts[2] = {minutes / 60, minutes % 60};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::MeasureUnit> hour(icu::MeasureUnit::createHour(status));
    std::unique_ptr<icu::MeasureUnit> minute(icu::MeasureUnit::createMinute(status));
    std::vector<icu::Measure> measures;
    // 3900 seconds are 65 minutes, so both units are added; 1200 seconds add minutes only. At zero
    // the minutes are added anyway, so the list is never empty. Each Measure takes ownership of
    // its unit, so it gets a clone.
    if (parts[0] > 0) measures.emplace_back(icu::Formattable(static_cast<int64_t>(parts[0])), hour->clone(), status);
    if (parts[1] > 0 || parts[0] == 0)
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(parts[1])), minute->clone(), status);
    icu::MeasureFormat format(dictationLocale(), UMEASFMT_WIDTH_WIDE, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return QString::fromStdString(TimeFormat::clock(static_cast<double>(minutes * 60)));
    return fromIcuText(text);
}

} // namespace vellacord::app::dictationformat
