/*
 * Formats a share and a number of seconds as short text in the current locale, using ICU. When ICU
 * reports a failure, both functions fall back to simpler text, so the caller still gets a string.
 */
#include "VellacordApp/Views/SidebarFormat.hpp"

#include <memory>
#include <vector>

#include <QLocale>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord::app::sidebarformat {
namespace {

icu::Locale sidebarLocale() { return icu::Locale(QLocale().name().toUtf8().constData()); }

QString fromIcu(const icu::UnicodeString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

} // namespace

QString percentText(double share) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(sidebarLocale(), status));
    if (U_FAILURE(status) || !format) return QLocale().toString(qRound(share * 100)) + QLatin1Char('%');
    // The percent style multiplies by 100 itself, so 0.4172 goes in unchanged; the fallback above
    // has to multiply.
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(share, text);
    return fromIcu(text);
}

QString durationText(double seconds) {
    const std::int64_t whole = std::max<std::int64_t>(0, clampedRoundedInt(seconds));
    const std::int64_t parts[3] = {whole / 3600, whole / 60 % 60, whole % 60};
    UErrorCode status = U_ZERO_ERROR;
    // Units are chosen here; ICU writes them in the locale's short form.
    icu::MeasureUnit* units[3] = {icu::MeasureUnit::createHour(status), icu::MeasureUnit::createMinute(status),
                                  icu::MeasureUnit::createSecond(status)};
    std::vector<icu::Measure> measures;
    int first = 0;
    while (first < 2 && parts[first] == 0) ++first;
    // Looks at two neighbouring units at most. 3725 s gives {1, 2, 5} and keeps 1 h 2 min; 3605 s
    // gives {1, 0, 5} and keeps 1 h alone. For 0 s, first stops at 2 and the zero seconds are
    // kept.
    for (int i = first; i < 3 && i < first + 2; ++i) {
        if (parts[i] == 0 && i != first) continue;
        // A Measure takes ownership of its unit, so it gets a clone and the originals are deleted
        // below.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(parts[i])), units[i]->clone(), status);
    }
    for (auto* unit : units) delete unit;
    icu::MeasureFormat format(sidebarLocale(), UMEASFMT_WIDTH_NARROW, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    // ICU calls leave an earlier failure in status, so one check covers all the steps above.
    if (U_FAILURE(status)) return QString::fromStdString(TimeFormat::clock(static_cast<double>(whole)));
    return fromIcu(text);
}

} // namespace vellacord::app::sidebarformat
