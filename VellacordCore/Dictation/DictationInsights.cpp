/*
 * Sums the history in one pass, then derives the speed, the daily window, the streak and the
 * rankings from those totals. The window and the streak both read the same map of words per day,
 * keyed by the start of the day, so it must be complete before either is built. If the calendar
 * gives no start for today, both stay empty.
 */
#include "VellacordCore/Dictation/DictationInsights.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// The limit is inclusive. Shorter dictations still count towards sessions, words and speaking
// time, but not towards the speed.
constexpr double shortestTimedDictation = 2.0;

// Largest count first; equal counts by name in code-point order of the composed text.
std::vector<DictationInsights::Named> rankedNames(const TextMap<std::int64_t>& totals) {
    std::vector<DictationInsights::Named> named;
    for (const auto& [name, count] : totals) named.push_back({name, count});
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.count != b.count) return a.count > b.count;
        return canonicalCompare(a.name, b.name) < 0;
    });
    return named;
}

} // namespace

DictationInsights::DictationInsights(const DictationHistory& history, platform::Date now, std::int64_t days,
                                     const platform::Calendar& calendar) {
    std::map<platform::Date, std::int64_t> dayTotals;
    TextMap<std::int64_t> apps;
    TextMap<std::int64_t> styles;
    double timedSeconds = 0;
    std::int64_t timedWords = 0;
    for (const auto& entry : history.entries) {
        const std::int64_t count = entry.wordCount();
        ++sessions;
        words += count;
        speakingSeconds += entry.seconds;
        if (entry.seconds >= shortestTimedDictation) {
            timedSeconds += entry.seconds;
            timedWords += count;
        }
        // The day gets a key even when the entry has no words, so such a day still counts for the
        // streak.
        if (const auto day = calendar.startOfDay(entry.date)) dayTotals[*day] += count;
        if (entry.app && !entry.app->empty()) apps[*entry.app] += count;
        if (!entry.style.empty()) styles[entry.style] += count;
    }
    // For example, 30 timed words in 15 seconds give 30 / 0.25 = 120. Without timed dictations the
    // speed stays 0 and nothing is divided by zero.
    if (timedSeconds > 0) wordsPerMinute = static_cast<double>(timedWords) / (timedSeconds / 60.0);

    const auto today = calendar.startOfDay(now);
    if (today) {
        const std::int64_t window = std::max<std::int64_t>(days, 1);
        // A window of 7 runs from 6 days back to 0, which puts the oldest day first and today
        // last.
        for (std::int64_t back = window - 1; back >= 0; --back) {
            const auto day = calendar.addingDays(*today, -back);
            if (!day) continue;
            const auto found = dayTotals.find(*day);
            recent.push_back({*day, found == dayTotals.end() ? 0 : found->second});
        }
        std::optional<platform::Date> day = today;
        // A day still without dictation does not break the streak: counting then starts from
        // yesterday, and gives 0 if that day has none either.
        if (!dayTotals.contains(*day)) {
            if (const auto yesterday = calendar.addingDays(*today, -1)) day = yesterday;
        }
        while (day && dayTotals.contains(*day)) {
            ++streakDays;
            day = calendar.addingDays(*day, -1);
        }
    }
    byApp = rankedNames(apps);
    byStyle = rankedNames(styles);
}

double DictationInsights::minutesSaved(double typingWPM) const {
    // Written as a negation so that a NaN speed also gives 0.
    if (!(typingWPM > 0)) return 0;
    // For example, 400 words at 40 words per minute take 10 minutes to type; after 180 seconds of
    // speaking, 7 are saved.
    const double saved = static_cast<double>(words) / typingWPM - speakingSeconds / 60.0;
    return saved > 0 ? saved : 0;
}

} // namespace vellacord
