#pragma once
// Numbers as the review sidebar shows them, in the user's current locale (QLocale's default):
// whole percentages and short speaking times.

#include <QString>

namespace vellacord::app::sidebarformat {

/// A share (0.4172) as a whole percentage ("42%").
QString percentText(double share);
/// Seconds rounded to the nearest whole second (halves away from zero) as a duration in hours,
/// minutes and seconds with abbreviated units: at most the two largest units from the first
/// non-zero one, units that are zero left out ("1h 2m", "3m 5s", "45s", "0s").
QString durationText(double seconds);

} // namespace vellacord::app::sidebarformat
