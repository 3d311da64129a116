/*
 * Checks day arithmetic, the start of a day and the calendar day of an instant in named time
 * zones. Expected values are ISO 8601 texts with explicit offsets, so each states both the
 * wall-clock time and the exact instant. The dates sit on daylight-saving changes, midnights and
 * month ends, where adding 24 hours or using the wrong zone gives a different answer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Platform/Foundation/Calendar.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace platform {
namespace {

// A text that does not parse marks the test as failed but lets it go on with a default Date, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
Date iso(const char* text) {
    const auto date = Date::fromISO8601(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date{});
}

TEST(Calendar, DaysKeepTheirWallClockTimeAcrossDaylightSavingChanges) {
    const auto berlin = Calendar::inTimeZone("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->timeZoneIdentifier(), "Europe/Berlin");
    struct Case {
        const char* from;
        std::int64_t days;
        const char* to;
    };
    // Noon to noon over the March change is 23 hours, and the October case spans 25. In the last
    // case 02:30 does not exist on 29 March, so the result moves on to 03:30.
    const Case cases[] = {
        {"2026-03-28T12:00:00+01:00", 1, "2026-03-29T12:00:00+02:00"},
        {"2026-03-30T12:00:00+02:00", -2, "2026-03-28T12:00:00+01:00"},
        {"2026-10-24T23:30:00+02:00", 1, "2026-10-25T23:30:00+01:00"},
        {"2026-01-31T08:00:00+01:00", 30, "2026-03-02T08:00:00+01:00"},
        {"2026-03-28T02:30:00+01:00", 1, "2026-03-29T03:30:00+02:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(berlin->addingDays(iso(c.from), c.days), iso(c.to)) << c.from << " " << c.days;
    // Adding no days must keep the fraction of a second.
    EXPECT_EQ(berlin->addingDays(Date::fromUnixSeconds(1797447970.25), 0), Date::fromUnixSeconds(1797447970.25));

    // Midnight still has the winter offset, as the clocks change later that night.
    EXPECT_EQ(berlin->startOfDay(iso("2026-03-29T23:59:59+02:00")), iso("2026-03-29T00:00:00+01:00"));
    EXPECT_EQ(berlin->startOfDay(iso("2026-03-30T00:00:00+02:00")), iso("2026-03-30T00:00:00+02:00"));
    EXPECT_EQ(Calendar::inTimeZone("UTC")->startOfDay(iso("2026-03-29T23:59:59+02:00")), iso("2026-03-29T00:00:00Z"));
    // A day that starts inside a gap starts at the first time that exists.
    const auto havana = Calendar::inTimeZone("America/Havana");
    ASSERT_TRUE(havana);
    EXPECT_EQ(havana->startOfDay(iso("2026-03-08T12:00:00-04:00")), iso("2026-03-08T01:00:00-04:00"));

    EXPECT_FALSE(Calendar::inTimeZone("Nowhere/Atlantis"));
    EXPECT_FALSE(berlin->addingDays(Date{std::numeric_limits<double>::infinity()}, 1));
    // 2^40 days is about three billion years, so the result must be empty, not a wrapped date.
    EXPECT_FALSE(berlin->addingDays(Date{}, std::int64_t{1} << 40));
}

TEST(Calendar, TheCurrentCalendarFollowsTheTimeZoneSetting) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(Calendar::current().timeZoneIdentifier(), "Europe/Berlin");
    // Switching zones within one test shows that the current calendar is not fixed at its first
    // use.
    zone.set("Asia/Tokyo");
    EXPECT_EQ(Calendar::current().timeZoneIdentifier(), "Asia/Tokyo");
    // 20:00 UTC is already 05:00 on 2 June in Tokyo.
    EXPECT_EQ(Calendar::current().startOfDay(iso("2026-06-01T20:00:00Z")), iso("2026-06-02T00:00:00+09:00"));
}

TEST(Calendar, TheDayOfADateIsThatOfItsZone) {
    const auto tokyo = Calendar::inTimeZone("Asia/Tokyo");
    ASSERT_TRUE(tokyo);
    // Tokyo is nine hours ahead, so 15:00 UTC is exactly midnight on New Year's Day; one second
    // earlier is still the old year.
    EXPECT_EQ(tokyo->dayOf(iso("2026-12-31T15:00:00Z")), (Calendar::Day{2027, 1, 1}));
    EXPECT_EQ(tokyo->dayOf(iso("2026-12-31T14:59:59Z")), (Calendar::Day{2026, 12, 31}));
    EXPECT_EQ(Calendar::inTimeZone("UTC")->dayOf(iso("2024-02-29T23:00:00Z")), (Calendar::Day{2024, 2, 29}));
    EXPECT_FALSE(tokyo->dayOf(Date{std::numeric_limits<double>::infinity()}));
}

} // namespace
} // namespace platform
