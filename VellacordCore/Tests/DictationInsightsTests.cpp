/*
 * Checks the figures worked out from a dictation history: totals, speaking speed, minutes saved,
 * day streaks, words per day, rankings by application and style, and pruning by age. Small
 * builders turn a date, a word count and a length into entries. The tests fix the current moment
 * themselves and hand over a calendar, or set the process time zone where pruning takes none, so
 * the results don't depend on the machine's clock or zone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Foundation/Calendar.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "VellacordCore/Dictation/DictationInsights.hpp"

namespace vellacord {
namespace {

// A malformed date fails the test but still returns a default date, so the run goes on instead of
// reading an empty optional.
platform::Date at(const char* iso) {
    const auto date = platform::Date::fromISO8601(iso);
    EXPECT_TRUE(date) << iso;
    return date.value_or(platform::Date{});
}

// The space goes before each word but the first, so 3 gives "w w w" and 0 gives an empty text.
std::string wordsText(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i ? " w" : "w";
    return text;
}

DictationEntry spoken(const char* iso, int words, double seconds = 10, std::optional<std::string> app = std::nullopt,
                      std::string style = "Clean") {
    return DictationEntry{platform::UUID(), at(iso), wordsText(words), std::move(style), seconds, "e", std::move(app)};
}

DictationHistory historyOf(std::vector<DictationEntry> entries) { return DictationHistory{std::move(entries)}; }

platform::Calendar berlin() { return platform::Calendar::inTimeZone("Europe/Berlin").value(); }

TEST(DictationInsights, TotalsSpeedAndMinutesSaved) {
    const auto now = at("2026-06-10T12:00:00Z");
    const DictationInsights empty(DictationHistory{}, now, 14, berlin());
    EXPECT_EQ(empty.sessions, 0);
    EXPECT_EQ(empty.streakDays, 0);
    EXPECT_TRUE(empty.byApp.empty() && empty.byStyle.empty());
    // Today counts as one of the 14 days: four in May from the 28th and ten in June, oldest first.
    ASSERT_EQ(empty.recent.size(), 14u);
    // A day is identified by its local midnight, which for 10 June in Berlin is 22:00 UTC on 9
    // June.
    EXPECT_EQ(empty.recent.back().day, at("2026-06-10T00:00:00+02:00"));
    EXPECT_EQ(empty.recent.front().day, at("2026-05-28T00:00:00+02:00"));
    for (const auto& day : empty.recent) EXPECT_EQ(day.words, 0);
    // Zero or a negative number of days still yields one day, today.
    for (const std::int64_t days : {0, -3}) {
        const DictationInsights one(DictationHistory{}, now, days, berlin());
        EXPECT_EQ(one.recent, (std::vector<DictationInsights::DayCount>{{at("2026-06-10T00:00:00+02:00"), 0}})) << days;
    }

    // Recordings this short add to the totals, 5 + 4 words and 1.5 + 1.9 seconds, but give no
    // speed.
    const DictationInsights shortOnly(historyOf({spoken("2026-06-10T08:00:00Z", 5, 1.5), spoken("2026-06-10T09:00:00Z", 4, 1.9)}),
                                      now, 14, berlin());
    EXPECT_EQ(shortOnly.wordsPerMinute, 0);
    EXPECT_EQ(shortOnly.words, 9);
    EXPECT_DOUBLE_EQ(shortOnly.speakingSeconds, 3.4);

    // The speed comes from the first entry alone, 120 words in 60 seconds. With the one-second
    // entry it would be 150 words in 61 seconds, about 148 a minute, and the NaN length would turn
    // the whole sum into NaN. Their words and sessions still count.
    const DictationInsights mixed(historyOf({spoken("2026-06-10T08:00:00Z", 120, 60), spoken("2026-06-10T09:00:00Z", 30, 1),
                                             spoken("2026-06-10T09:30:00Z", 7, std::nan(""))}),
                                  now, 14, berlin());
    EXPECT_DOUBLE_EQ(mixed.wordsPerMinute, 120);
    EXPECT_EQ(mixed.words, 157);
    EXPECT_EQ(mixed.sessions, 3);

    DictationInsights saved;
    saved.words = 400;
    saved.speakingSeconds = 300;
    // Typing 400 words at 40 a minute takes 10 minutes and speaking took 300 seconds, or 5, which
    // leaves 5 saved.
    EXPECT_DOUBLE_EQ(saved.minutesSaved(40), 5);
    for (const double speed : {0.0, -1.0, std::nan("")}) EXPECT_EQ(saved.minutesSaved(speed), 0) << speed;
    // Fifteen minutes of speech against ten of typing would be minus five, so the result stops at
    // zero.
    saved.speakingSeconds = 900;
    EXPECT_EQ(saved.minutesSaved(40), 0) << "speaking took longer than typing would";
}

TEST(DictationInsights, StreaksAndDaysFollowTheCalendarsTimeZone) {
    const auto now = at("2026-03-30T10:00:00+02:00"); // the day after clocks went forward in Berlin
    struct Case {
        const char* name;
        std::vector<const char*> dates;
        std::int64_t streak;
    };
    // A streak may end today or yesterday and breaks at the first day without a dictation. In the
    // first row the 28th is missing, so the entry of the 27th no longer counts.
    const std::vector<Case> cases = {
        {"today, yesterday and three days ago", {"2026-03-30T08:00:00+02:00", "2026-03-29T23:30:00+02:00", "2026-03-27T12:00:00+01:00"}, 2},
        {"yesterday and the day before, none today yet", {"2026-03-29T00:10:00+01:00", "2026-03-28T23:59:59+01:00"}, 2},
        {"two days ago only", {"2026-03-28T12:00:00+01:00"}, 0},
        {"just after midnight today", {"2026-03-30T00:00:00+02:00"}, 1},
        {"just before midnight yesterday", {"2026-03-29T23:59:59+02:00"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<DictationEntry> entries;
        for (const char* date : c.dates) entries.push_back(spoken(date, 0)); // an empty text keeps its day
        EXPECT_EQ(DictationInsights(historyOf(entries), now, 14, berlin()).streakDays, c.streak) << c.name;
    }

    // Midnight in Berlin is 22:00 or 23:00 in UTC: the same two dictations fall on two days in
    // Berlin and on one day in UTC.
    const auto history = historyOf({spoken("2026-03-29T23:59:59+02:00", 3), spoken("2026-03-30T00:00:00+02:00", 5)});
    // The offsets differ within the list because the 29th still begins in winter time and the 30th
    // in summer time.
    const DictationInsights local(history, now, 3, berlin());
    EXPECT_EQ(local.recent, (std::vector<DictationInsights::DayCount>{{at("2026-03-28T00:00:00+01:00"), 0},
                                                                       {at("2026-03-29T00:00:00+01:00"), 3},
                                                                       {at("2026-03-30T00:00:00+02:00"), 5}}));
    // In UTC the two entries lie at 21:59:59 and 22:00:00 on the 29th, so that day gets 3 + 5
    // words.
    const DictationInsights utc(history, now, 2, platform::Calendar::inTimeZone("UTC").value());
    EXPECT_EQ(utc.recent, (std::vector<DictationInsights::DayCount>{{at("2026-03-29T00:00:00Z"), 8}, {at("2026-03-30T00:00:00Z"), 0}}));
}

TEST(DictationInsights, WordsPerApplicationAndStyle) {
    const auto now = at("2026-06-10T12:00:00Z");
    // The two spellings of the accented name, one composed and one with a combining accent, are
    // the same text to a reader and must end up in one row.
    const auto history = historyOf({spoken("2026-06-10T08:00:00Z", 50, 10, "alpha"), spoken("2026-06-10T08:00:00Z", 50, 10, "Beta"),
                                    spoken("2026-06-10T08:00:00Z", 20, 10, "Caf\u00E9", "Notes"),
                                    spoken("2026-06-10T08:00:00Z", 40, 10, "Cafe\u0301", "Old style"),
                                    spoken("2026-06-10T08:00:00Z", 9, 10, "", "Notes"), spoken("2026-06-10T08:00:00Z", 1, 10),
                                    spoken("2026-06-10T08:00:00Z", 3, 10, "x", "")});
    const DictationInsights insights(history, now, 14, berlin());
    using Named = DictationInsights::Named;
    // Sorted by words, largest first, with 20 + 40 merged for the accented name. At 50 each,
    // "Beta" precedes "alpha" although it was added later, since capitals sort before small
    // letters. The rows add up to 163 of the 173 words; the other ten belong to entries that get
    // no application row.
    EXPECT_EQ(insights.byApp, (std::vector<Named>{{"Caf\u00E9", 60}, {"Beta", 50}, {"alpha", 50}, {"x", 3}}));
    EXPECT_EQ(insights.byStyle, (std::vector<Named>{{"Clean", 101}, {"Old style", 40}, {"Notes", 29}}));
    EXPECT_EQ(insights.words, 173);
}

TEST(DictationInsights, PruningCountsCalendarDaysInTheUsersTimeZone) {
    // No calendar is passed to prune below, so the zone has to be set for the process.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const auto now = at("2026-03-30T12:00:00+02:00");
    // The cut-off for two days is 28 March, 12:00 at +01:00. The first entry lies exactly on it
    // and stays, the second is a second too old, and the third, 12:30 at +02:00, is really 11:30
    // at +01:00 and goes.
    const auto history = historyOf({spoken("2026-03-28T12:00:00+01:00", 1), spoken("2026-03-28T11:59:59+01:00", 2),
                                    spoken("2026-03-28T12:30:00+02:00", 3), spoken("2026-03-30T11:00:00+02:00", 4)});
    // Zero or a negative limit means no limit, so nothing is removed.
    for (const std::int64_t days : {0, -5}) {
        DictationHistory kept = history;
        kept.prune(days, now);
        EXPECT_EQ(kept, history) << days;
    }
    // Two calendar days back is 49 hours here, since a day of 23 hours lies between.
    DictationHistory pruned = history;
    pruned.prune(2, now);
    std::vector<std::int64_t> left;
    for (const auto& entry : pruned.entries) left.push_back(entry.wordCount());
    EXPECT_EQ(left, (std::vector<std::int64_t>{1, 4}));

    // The cut-off is now 28 March, 10:00 UTC, and the oldest entry dates from 10:30 UTC.
    zone.set("UTC");
    pruned = history;
    pruned.prune(2, now);
    EXPECT_EQ(pruned.entries.size(), 4u) << "in UTC two days are 48 hours, and every entry is younger";

    zone.set("Europe/Berlin");
    const auto summer = at("2026-07-15T09:30:00+02:00");
    // Thirty calendar days before 15 July is 15 June at the same time of day; the entry on that
    // moment stays and the one a second earlier goes.
    DictationHistory month = historyOf({spoken("2026-06-15T09:30:00+02:00", 1), spoken("2026-06-15T09:29:59+02:00", 2)});
    month.prune(30, summer);
    ASSERT_EQ(month.entries.size(), 1u);
    EXPECT_EQ(month.entries[0].wordCount(), 1);
}

} // namespace
} // namespace vellacord
