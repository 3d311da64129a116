#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

const std::string composedE = "caf\u00e9";     // é as one scalar
const std::string decomposedE = "cafe\u0301";  // e + combining acute

TEST(UnicodeText, CanonicallyEquivalentTextsAreEqualAndOrderedAlike) {
    EXPECT_TRUE(canonicallyEqual(composedE, decomposedE));
    EXPECT_EQ(canonicalCompare(composedE, decomposedE), 0);
    EXPECT_FALSE(canonicallyEqual(std::string("cafe"), composedE));
    EXPECT_LT(canonicalCompare("Anna", "Bob"), 0);
    EXPECT_GT(canonicalCompare(decomposedE, "cafe"), 0);

    TextSet set{composedE};
    set.insert(decomposedE);
    EXPECT_EQ(set.size(), 1u);
    TextMap<int> map{{decomposedE, 1}};
    EXPECT_EQ(map.count(composedE), 1u);
}

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {decomposedE, 4},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // family emoji, one character
        {"\U0001F44D\U0001F3FD", 1},                        // thumbs up with a skin tone
        {"\u4F60\u597D", 2},
        {"\r\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(UnicodeText, SplitsAndTrimsAtUnicodeWhitespace) {
    EXPECT_EQ(splitAtWhitespace("  one\ttwo\u00A0three\u3000four\n"),
              (std::vector<std::string>{"one", "two", "three", "four"}));
    // A combining mark stays with its letter; emoji sequences are not split.
    EXPECT_EQ(splitAtWhitespace(decomposedE + " \U0001F468\u200D\U0001F469"),
              (std::vector<std::string>{decomposedE, "\U0001F468\u200D\U0001F469"}));
    EXPECT_TRUE(splitAtWhitespace(" \n\t ").empty());
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\u2028 Field team \u00A0\r\n"), "Field team");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(splitAtWhitespaceAndNewlines("  Field\nteam \u2029x"), (std::vector<std::string>{"Field", "team", "x"}));
}

TEST(UnicodeText, FindsTheFirstScalarOfTheLastCharacter) {
    EXPECT_EQ(firstScalarOfLastCharacter(decomposedE), U'e');
    EXPECT_EQ(firstScalarOfLastCharacter("ab"), U'b');
    EXPECT_EQ(firstScalarOfLastCharacter("x\u6771"), U'\u6771');
    EXPECT_FALSE(firstScalarOfLastCharacter("").has_value());
}

TEST(CJKJoining, LooksCJKAtThirtyPercent) {
    const std::vector<std::string> threeOfTen = {"\u4F60", "\u597D", "\u5417", "a", "b", "c", "d", "e", "f", "g"};
    const std::vector<std::string> twoOfTen = {"\u4F60", "\u597D", "a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_TRUE(looksCJK(threeOfTen));
    EXPECT_FALSE(looksCJK(twoOfTen));
    EXPECT_FALSE(looksCJK(std::vector<std::string>{}));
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
