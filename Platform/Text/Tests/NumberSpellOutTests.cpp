#include <gtest/gtest.h>

#include "Platform/Text/NumberSpellOut.hpp"

namespace {

TEST(NumberSpellOut, WordsByLocaleAndRuleSet) {
    const platform::SpellOutFormatter english("en_US_POSIX");
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "zero"}, {21, "twenty-one"}, {105, "one hundred five"}, {1234, "one thousand two hundred thirty-four"},
        {2000000, "two million"}, {-7, "minus seven"}};
    for (const auto& [value, words] : cases) EXPECT_EQ(english.format(value), words) << value;
    EXPECT_EQ(english.format(3, "%spellout-ordinal"), "third");
    EXPECT_EQ(english.format(3, "%no-such-rules"), std::nullopt);
    EXPECT_EQ(platform::SpellOutFormatter("de").format(21), "ein\u00ADund\u00ADzwanzig");
}

TEST(NumberSpellOut, NumericScalars) {
    for (const char32_t numeric : {U'7', U'\u0663', U'\u00BD', U'\u2167'}) EXPECT_TRUE(platform::isNumericScalar(numeric));
    for (const char32_t other : {U'a', U'-', U' ', U'\u00E9'}) EXPECT_FALSE(platform::isNumericScalar(other));
}

} // namespace
