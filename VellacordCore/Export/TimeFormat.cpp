/*
 * Converts seconds to a bounded whole number of units (seconds, tenths or milliseconds) and does
 * the rest in integers, so the printed fields agree with each other. The forms without a fraction
 * round down; those with one round to the nearest unit.
 */
#include "VellacordCore/Export/TimeFormat.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace vellacord {
namespace {

constexpr std::int64_t maxWholeSeconds = 1'000'000'000;

std::int64_t wholeSeconds(double seconds) {
    // Flooring first leaves clampedRoundedInt nothing to round: 59.9 gives 59, and -0.5 gives -1,
    // which the clamp lifts to 0.
    return std::clamp<std::int64_t>(clampedRoundedInt(std::floor(seconds)), 0, maxWholeSeconds);
}

// max(seconds, 0) with NaN taken as 0, times `unitsPerSecond`, rounded and capped.
std::int64_t roundedUnits(double seconds, double unitsPerSecond) {
    const double nonNegative = seconds > 0 ? seconds : 0;
    return std::min(clampedRoundedInt(nonNegative * unitsPerSecond),
                    static_cast<std::int64_t>(maxWholeSeconds * static_cast<std::int64_t>(unitsPerSecond)));
}

struct Clock {
    std::int64_t hours, minutes, seconds;
};

// For 3,725,450 ms: 1 hour; 62 whole minutes less 60 leave 2; 3,725 whole seconds less 62 * 60
// leave 5. Hours do not wrap at 24.
Clock split(std::int64_t units, std::int64_t unitsPerSecond) {
    const std::int64_t perMinute = unitsPerSecond * 60;
    const std::int64_t perHour = perMinute * 60;
    const std::int64_t hours = units / perHour;
    return {hours, units / perMinute - hours * 60, units / unitsPerSecond - (units / perMinute) * 60};
}

std::string hmsWithFraction(double seconds, const char* format, std::int64_t unitsPerSecond) {
    // Rounding comes before splitting so that it carries: 59.9996 s becomes 60,000 ms and prints
    // as 00:01:00.000, not with 60 seconds.
    const std::int64_t units = roundedUnits(seconds, static_cast<double>(unitsPerSecond));
    const Clock c = split(units, unitsPerSecond);
    char buffer[96];
    // The format must take exactly four 64-bit integers in this order.
    std::snprintf(buffer, sizeof buffer, format, c.hours, c.minutes, c.seconds, units % unitsPerSecond);
    return buffer;
}

} // namespace

std::int64_t clampedRoundedInt(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 1e12;
    // Clamping must precede the cast, since converting a double outside the integer's range is
    // undefined.
    return static_cast<std::int64_t>(std::clamp(std::round(value), -limit, limit));
}

std::string TimeFormat::clock(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    char buffer[64];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

std::string TimeFormat::hms(double seconds) {
    const Clock c = split(wholeSeconds(seconds), 1);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, c.hours, c.minutes, c.seconds);
    return buffer;
}

std::string TimeFormat::vtt(double seconds) {
    return hmsWithFraction(seconds, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, 1000);
}

std::string TimeFormat::srt(double seconds) {
    return hmsWithFraction(seconds, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, 1000);
}

// The tenth needs no padding: the remainder is 0 to 9.
std::string TimeFormat::nvivo(double seconds) {
    return hmsWithFraction(seconds, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%" PRId64, 10);
}

std::string TimeFormat::maxqda(double seconds) {
    return hmsWithFraction(seconds, "#%02" PRId64 ":%02" PRId64 ":%02" PRId64 "-%" PRId64 "#", 10);
}

} // namespace vellacord
