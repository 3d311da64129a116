#pragma once
// The figures of a dictation history: dictations, words, speaking time and speed, the current
// streak of days with dictation, words per day over a recent window, and words per application
// and per style. Computed afresh from a history, a reference time and a calendar.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Dictation/DictationHistory.hpp"

namespace vellacord {

struct DictationInsights {
    struct DayCount {
        /// The first moment of the calendar day.
        platform::Date day;
        std::int64_t words = 0;
        bool operator==(const DayCount&) const = default;
    };

    struct Named {
        std::string name;
        std::int64_t count = 0;
        bool operator==(const Named&) const = default;
    };

    std::int64_t sessions = 0;
    std::int64_t words = 0;
    double speakingSeconds = 0;
    /// Words per minute over the dictations of at least 2 seconds.
    double wordsPerMinute = 0;
    /// Consecutive days with dictation, ending today, or yesterday when there is none today yet.
    std::int64_t streakDays = 0;
    /// Words per day, oldest first, the last being today.
    std::vector<DayCount> recent;
    /// Words per application and per style name, largest first, then by name.
    std::vector<Named> byApp;
    std::vector<Named> byStyle;

    DictationInsights() = default;
    /// The figures of `history` at `now`, with a window of `days` days (1 when fewer), every day
    /// taken in `calendar`'s time zone.
    DictationInsights(const DictationHistory& history, platform::Date now, std::int64_t days, const platform::Calendar& calendar);

    /// The minutes typing the words at `typingWPM` words per minute would have taken, less the
    /// minutes spent speaking; 0 when that is negative or the speed is not above 0.
    double minutesSaved(double typingWPM) const;

    bool operator==(const DictationInsights&) const = default;
};

} // namespace vellacord
