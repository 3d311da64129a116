/*
 * Checks ISO 8601 parsing and printing by comparing each text with one fixed instant or with an
 * empty result. Accepted texts carry whole seconds and a zone, and everything else must yield
 * nullopt, not a guess.
 */
#include "Platform/Foundation/Date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Date, ReadsInternetDateTimesInWholeSeconds) {
    const auto reference = platform::Date::fromUnixSeconds(1797447970); // 2026-12-16T19:06:10Z
    struct Case {
        std::string text;
        std::optional<platform::Date> date;
    };
    // An offset is subtracted to reach UTC: 20:36:10+01:30 is 19:06:10Z.
    const Case cases[] = {
        {"2026-12-16T19:06:10Z", reference},
        {"2026-12-16T20:36:10+01:30", reference},
        {"2026-12-16T15:06:10-04:00", reference},
        {"2001-01-01T00:00:00Z", platform::Date{0}},
        {"2024-02-29T12:00:00Z", platform::Date::fromUnixSeconds(1709208000)},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2026-12-16T21:06:10.5Z", std::nullopt},
        {"2026-12-16T21:06:10", std::nullopt},
        {"2026-12-16 21:06:10Z", std::nullopt},
        {"2026-13-16T21:06:10Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-12-16T21:06:10+0100", std::nullopt},
        {"797447970", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Date::fromISO8601(c.text), c.date) << c.text;
    // Printing drops the 0.75 s; rounding up would give second 11 and fail.
    EXPECT_EQ(platform::Date::fromISO8601(reference.addingSeconds(0.75).iso8601()), reference);
}

} // namespace
