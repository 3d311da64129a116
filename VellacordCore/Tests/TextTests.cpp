/*
 * Checks how words and captions are joined into text and how decimal values become whole numbers.
 * Where there are many inputs, a table is run through one function and each result is compared
 * exactly, so a single changed space or byte fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// Strings compare byte by byte here, so the tests that use this one also show that joining and
// tidying leave a decomposed letter decomposed.
const std::string decomposedE = "cafe\u0301";  // e + combining acute

TEST(CJKJoining, LooksCJKAtThirtyPercent) {
    const std::vector<std::string> threeOfTen = {"\u4F60", "\u597D", "\u5417", "a", "b", "c", "d", "e", "f", "g"};
    // Two CJK words of ten make 20 percent and fall short; the three of ten above sit exactly on
    // the limit and pass.
    const std::vector<std::string> twoOfTen = {"\u4F60", "\u597D", "a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_TRUE(looksCJK(threeOfTen));
    EXPECT_FALSE(looksCJK(twoOfTen));
    EXPECT_FALSE(looksCJK(std::vector<std::string>{}));
    // Latin punctuation does not count as CJK, while the ideographic full stop below does, even
    // with no other word.
    EXPECT_FALSE(looksCJK(std::vector<std::string>{"...", "!"}));
    EXPECT_TRUE(looksCJK(std::vector<std::string>{"\u3002"}));
    EXPECT_TRUE(looksKorean(std::vector<std::string>{"\uC548\uB155", "hello"}));
}

TEST(CJKJoining, JoinsWordsWithAndWithoutSpaces) {
    struct Case {
        std::vector<std::string> words;
        bool withoutSpaces;
        std::string cue;
    };
    // The flag decides alone: the same Japanese and Latin pair is joined with or without a space.
    // An empty word adds no separator.
    const std::vector<Case> cueCases = {
        {{"\u4ECA\u65E5", "\u306F", "AI", "\u3067\u3059"}, true, "\u4ECA\u65E5\u306FAI\u3067\u3059"},
        {{"Hello", "world"}, false, "Hello world"},
        {{"\u6771\u4EAC", "Tower"}, false, "\u6771\u4EAC Tower"},
        {{"\u6771\u4EAC", "Tower"}, true, "\u6771\u4EACTower"},
        {{"", "a"}, false, "a"},
    };
    for (const auto& c : cueCases) EXPECT_EQ(joinCueWords(c.words, c.withoutSpaces), c.cue);

    struct JoinCase {
        std::vector<std::string> words;
        std::string joined;
    };
    // Unlike the cue cases, an empty word keeps its separators here, so "a", "", "b" gives two
    // spaces. No flag is passed; the words themselves decide the spacing.
    const std::vector<JoinCase> joinCases = {
        {{}, ""},
        {{"", "a"}, " a"},
        {{"a", "", "b"}, "a  b"},
        {{"\u4F60", "\u597D"}, "\u4F60\u597D"},
        // Mostly Japanese: no space on either side of a CJK word.
        {{"\u4ECA\u65E5", "\u306F", "AI", "\u3067\u3059"}, "\u4ECA\u65E5\u306FAI\u3067\u3059"},
        // Mostly English: a space between a CJK word and a Latin one.
        {{"I", "like", "\u5BFF\u53F8", "and", "tea", "every", "day"}, "I like \u5BFF\u53F8 and tea every day"},
        // Korean keeps its spaces.
        {{"\uC548\uB155", "\uD558\uC138\uC694"}, "\uC548\uB155 \uD558\uC138\uC694"},
        {{decomposedE, "\U0001F44D\U0001F3FD"}, decomposedE + " \U0001F44D\U0001F3FD"},
    };
    for (const auto& c : joinCases) EXPECT_EQ(joinWordTexts(c.words), c.joined);
}

TEST(CJKJoining, TidyRemovesSpacesOnlyAroundCJK) {
    EXPECT_EQ(Captions::tidy("\u4ECA\u65E5 \u306F \u6674\u308C"), "\u4ECA\u65E5\u306F\u6674\u308C");
    EXPECT_EQ(Captions::tidy("hello  world "), "hello  world ");
    EXPECT_EQ(Captions::tidy(decomposedE + "  ok"), decomposedE + "  ok");
}

TEST(TimeFormat, ClampedRoundedIntRoundsHalfAwayFromZeroAndClamps) {
    struct Case {
        double value;
        std::int64_t expected;
    };
    // The limit is 1e12 on both sides, but infinities give 0 like NaN instead of being clamped to
    // it.
    const std::vector<Case> cases = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {3661062.5, 3661063},
        {1e13, 1'000'000'000'000},
        {-1e13, -1'000'000'000'000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(clampedRoundedInt(c.value), c.expected) << c.value;
}

} // namespace
} // namespace vellacord
