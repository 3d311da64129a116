// The sidebar's percentages and speaking times in the current locale.

#include <gtest/gtest.h>

#include <QLocale>

#include "VellacordApp/Views/SidebarFormat.hpp"

namespace vellacord::app::testing {
namespace {

TEST(SidebarFormatTest, PercentagesAndSpeakingTimes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<std::pair<double, QString>> shares = {{0.4172, "42%"}, {0.03, "3%"}, {0.0, "0%"}, {1.0, "100%"}};
    for (const auto& [share, text] : shares) EXPECT_EQ(sidebarformat::percentText(share), text) << share;

    const std::vector<std::pair<double, QString>> times = {
        {3725.4, "1h 2m"}, // two units at most: the seconds go
        {185.0, "3m 5s"},  {45.4, "45s"}, {44.5, "45s"}, // halves away from zero
        {0.2, "0s"},       {3605, "1h"},  // a zero unit is left out
        {7200, "2h"},      {-3, "0s"},
    };
    for (const auto& [seconds, text] : times) EXPECT_EQ(sidebarformat::durationText(seconds), text) << seconds;

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(sidebarformat::percentText(0.4172), QString::fromUtf8("42\u00a0%"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace vellacord::app::testing
