/*
 * Checks properties of single scalars (alphabetic, kind of number, punctuation, lowercase form,
 * whole-number value) and functions on whole texts: conversion between UTF-8 and UTF-32, division
 * into characters that compare by canonical equivalence, and splitting at line breaks. The scalar
 * tests are tables whose rows set similar-looking scalars apart; the text tests compare complete
 * results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Text/UnicodeProperties.hpp"

namespace platform {
namespace {

TEST(UnicodeProperties, ScalarClasses) {
    struct Case {
        char32_t scalar;
        bool alphabetic;
        NumericType numeric;
        bool punctuation;
        char32_t lower;
    };
    // The classes overlap and have gaps: Roman numeral four is alphabetic, numeric and has a
    // lowercase form all at once, while the dollar sign and the combining acute belong to none of
    // them. Scalars without a lowercase form map to themselves.
    const std::vector<Case> cases = {
        {U'A', true, NumericType::none, false, U'a'},
        {U'\u00C9', true, NumericType::none, false, U'\u00E9'},
        {U'\u2163', true, NumericType::numeric, false, U'\u2173'},  // Roman numeral four: Nl
        {U'7', false, NumericType::decimal, false, U'7'},
        {U'\u0663', false, NumericType::decimal, false, U'\u0663'}, // Arabic-Indic three
        {U'\u00B2', false, NumericType::digit, false, U'\u00B2'},   // superscript two
        {U'\u00BD', false, NumericType::numeric, false, U'\u00BD'}, // one half
        {U'\'', false, NumericType::none, true, U'\''},
        {U'\u2019', false, NumericType::none, true, U'\u2019'},
        {U'-', false, NumericType::none, true, U'-'},
        {U'$', false, NumericType::none, false, U'$'},
        {U'\u0301', false, NumericType::none, false, U'\u0301'},
        {U'\u0391', true, NumericType::none, false, U'\u03B1'},
    };
    for (const auto& c : cases) {
        // The cast makes a failure show the code point as a plain decimal number.
        EXPECT_EQ(isAlphabeticScalar(c.scalar), c.alphabetic) << static_cast<int>(c.scalar);
        EXPECT_EQ(numericType(c.scalar), c.numeric) << static_cast<int>(c.scalar);
        EXPECT_EQ(isPunctuationScalar(c.scalar), c.punctuation) << static_cast<int>(c.scalar);
        EXPECT_EQ(lowercaseScalar(c.scalar), c.lower) << static_cast<int>(c.scalar);
    }
}

TEST(UnicodeProperties, WholeNumberValueOfDigitsOfEveryScriptButNotOfFractions) {
    // A scalar need not be a decimal digit to have a value: circled one gives 1 and the ideograph
    // U+4E94 gives 5. One half is numeric but not whole, so it gives nullopt just as a letter
    // does.
    const std::pair<char32_t, std::optional<long long>> cases[] = {
        {U'7', 7}, {U'\u0663', 3}, {U'\uFF10', 0}, {U'\U0001D7D7', 9}, {U'\u2460', 1},
        {U'\u4E94', 5}, {U'\u00BD', std::nullopt}, {U'a', std::nullopt}, {U'.', std::nullopt},
    };
    for (const auto& [scalar, value] : cases) EXPECT_EQ(wholeNumberValue(scalar), value) << static_cast<int>(scalar);
}

TEST(UnicodeProperties, Utf32RoundTripAndIllFormedBytes) {
    const std::string text = "a\u00e9\U0001F600";
    EXPECT_EQ(u32FromUtf8(text), (std::u32string{U'a', U'\u00e9', U'\U0001F600'}));
    EXPECT_EQ(utf8FromU32(u32FromUtf8(text)), text);
    // A lead byte without its continuation becomes U+FFFD, so converting such text back would not
    // restore the original bytes.
    EXPECT_EQ(u32FromUtf8("a\xC3"), (std::u32string{U'a', U'\uFFFD'}));
}

TEST(UnicodeProperties, CanonicalCharactersCompareByEquivalence) {
    // The second spelling has five scalars, but e and its combining accent form one character, so
    // both give four elements that compare equal one by one.
    const auto composed = canonicalCharacters("caf\u00e9");
    const auto decomposed = canonicalCharacters("cafe\u0301");
    EXPECT_EQ(composed.size(), 4u);
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(canonicalCharacters("cafe"), composed);
    EXPECT_TRUE(canonicalCharacters("").empty());
}

TEST(UnicodeProperties, SplitsAtEveryLineBreak) {
    // CR LF counts as one break; otherwise an empty piece would stand between c and d.
    EXPECT_EQ(splitAtLineBreaks("a\nb\rc\r\nd\ve\ff\u0085g\u2028h\u2029i"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // Each break separates two pieces, even at the end of the text: three breaks give four pieces,
    // two of them empty.
    EXPECT_EQ(splitAtLineBreaks("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(splitAtLineBreaks("a\tb"), (std::vector<std::string>{"a\tb"}));
    // Empty text still yields one piece, the empty string, so the result has a first element here
    // too.
    EXPECT_EQ(splitAtLineBreaks(""), (std::vector<std::string>{""}));
}

} // namespace
} // namespace platform
