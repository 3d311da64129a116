/*
 * Checks numbers rendered as words, as digits rounded to significant places, and as byte sizes,
 * percentages and grouped integers, comparing each with literal text for a given locale. Two of
 * the tests walk local tables of inputs and expected strings. Where the locale argument is left
 * out, the result depends on environment variables, which a scoped object sets step by step, so
 * the order of those steps matters.
 */
#include <gtest/gtest.h>

#include "Platform/Text/NumberSpellOut.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace {

TEST(NumberSpellOut, WordsByLocaleAndRuleSet) {
    const platform::SpellOutFormatter english("en_US_POSIX");
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "zero"}, {21, "twenty-one"}, {105, "one hundred five"}, {1234, "one thousand two hundred thirty-four"},
        {2000000, "two million"}, {-7, "minus seven"}};
    for (const auto& [value, words] : cases) EXPECT_EQ(english.format(value), words) << value;
    EXPECT_EQ(english.format(3, "%spellout-ordinal"), "third");
    // A rule set name that does not exist gives nullopt instead of falling back to cardinal words.
    EXPECT_EQ(english.format(3, "%no-such-rules"), std::nullopt);
    // German joins the parts with soft hyphens (U+00AD), which are often invisible, so a failure
    // here may print two strings that look alike.
    EXPECT_EQ(platform::SpellOutFormatter("de").format(21), "ein\u00ADund\u00ADzwanzig");
}

TEST(NumberSpellOut, SignificantDigitsInALocale) {
    struct Case {
        double value;
        const char* locale;
        const char* text;
    };
    // Three significant digits work both ways: 1234.5 is rounded to 1230, while 0.46 is padded to
    // 0.460. Leading zeros do not count, so 0.00123456 keeps its 1, 2 and 3.
    const Case cases[] = {{27.5, "en_US", "27.5"}, {27.5, "de_DE", "27,5"}, {0.46, "en_US", "0.460"},
                          {0, "en_US", "0.00"}, {1234.5, "en_US", "1,230"}, {1234.5, "de_DE", "1.230"},
                          {0.00123456, "fr_FR", "0,00123"}, {-2.0, "en_US", "-2.00"}};
    for (const auto& c : cases) EXPECT_EQ(platform::formatSignificantDigits(c.value, 3, c.locale), c.text) << c.locale;

    // Without a locale the user's is read from the environment each time.
    testsupport::ScopedEnvironment environment;
    // LC_ALL and LC_NUMERIC are cleared first, since either would win over LANG if the machine
    // running the test had it set.
    environment.unset("LC_ALL").unset("LC_NUMERIC").set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(platform::formatSignificantDigits(1.5, 3), "1,50");
    // LC_NUMERIC now wins over the German LANG, which is still set, so the comma becomes a point.
    environment.set("LC_NUMERIC", "en_GB.UTF-8@euro");
    EXPECT_EQ(platform::formatSignificantDigits(1.5, 3), "1.50");
    environment.set("LC_ALL", "C");
    EXPECT_EQ(platform::formatSignificantDigits(1.5, 3), "1.50");
}

TEST(NumberSpellOut, ByteCountsPercentagesAndIntegersInALocale) {
    struct Case {
        std::int64_t bytes;
        const char* locale;
        const char* text;
    };
    // Units step by 1000, and rounding comes before the choice of unit: 999499 stays 999 KB, but
    // 999500 would round to 1000 KB and so becomes 1 MB. KB shows no decimals, MB up to one and GB
    // up to two; zero and negative counts share one text.
    const Case cases[] = {{0, "en_US", "Zero KB"},        {-5, "en_US", "Zero KB"},        {1, "en_US", "1 byte"},
                          {999, "en_US", "999 bytes"},    {1000, "en_US", "1 KB"},         {13499, "en_US", "13 KB"},
                          {999499, "en_US", "999 KB"},    {999500, "en_US", "1 MB"},       {470000000, "en_US", "470 MB"},
                          {1550000, "de_DE", "1,6 MB"},   {1234567890, "en_US", "1.23 GB"}, {2500000000000, "en_US", "2.5 TB"}};
    for (const auto& c : cases) EXPECT_EQ(platform::formatByteCount(c.bytes, c.locale), c.text) << c.bytes;
    EXPECT_EQ(platform::formatPercent(0.019, "en_US"), "1.9%");
    EXPECT_EQ(platform::formatPercent(0.11, "en_US"), "11%");
    // German puts a no-break space (U+00A0) before the percent sign; an ordinary space would fail.
    EXPECT_EQ(platform::formatPercent(0.019, "de_DE"), "1,9\u00A0%");
    EXPECT_EQ(platform::formatInteger(1234, "en_US"), "1,234");
    EXPECT_EQ(platform::formatInteger(6, "ar_EG"), "\u0666");
}

TEST(NumberSpellOut, NumericScalars) {
    for (const char32_t numeric : {U'7', U'\u0663', U'\u00BD', U'\u2167'}) EXPECT_TRUE(platform::isNumericScalar(numeric));
    for (const char32_t other : {U'a', U'-', U' ', U'\u00E9'}) EXPECT_FALSE(platform::isNumericScalar(other));
}

} // namespace
