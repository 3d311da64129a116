/*
 * Pins the spoken English that the number builders and the cardinal, ordinal, decimal and fraction
 * parsers give for fixed inputs. Some tests call the word builders directly on integers or
 * strings, while the class tests hand a parse function to expect_class with a table of written
 * text and expected speech. An expected std::nullopt stands for text the class must decline, so
 * the tables fix the limits of each class as much as its wording. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"

namespace normavel::tn::en {
namespace {

using testing::Cases;
using testing::expect_class;

// The signed builder leaves out "and" throughout: 110 is "one hundred ten" here, while the
// cardinal class says "one hundred and ten" for the same number.
TEST(NumberWords, SpeaksSigned64BitValuesWithoutAnd) {
    // INT64_MIN has no positive counterpart in 64 bits, so its size, one more than INT64_MAX,
    // cannot be had by negating it in that type. The last group shows the difference: 808 against
    // 807.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "zero"},
        {42, "forty two"},
        {100, "one hundred"},
        {101, "one hundred one"},
        {110, "one hundred ten"},
        {1005, "one thousand five"},
        {120000, "one hundred twenty thousand"},
        {1234567, "one million two hundred thirty four thousand five hundred sixty seven"},
        {-15, "minus fifteen"},
        {INT64_MAX, "nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion "
                    "thirty six billion eight hundred fifty four million seven hundred seventy five thousand "
                    "eight hundred seven"},
        {INT64_MIN, "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two "
                    "trillion thirty six billion eight hundred fifty four million seven hundred seventy five "
                    "thousand eight hundred eight"},
    };
    // The streamed value names the failing input, which the compared strings would show only in
    // words.
    for (const auto& [value, words] : cases) EXPECT_EQ(number_to_words(value), words) << static_cast<long long>(value);
}

// This builder puts "and" only between the hundreds and the rest of the last three-digit group.
// 1105 ends in 105 and gets it; 1005 has no hundreds there, 2000100 has nothing after them, and in
// 101000 the hundreds belong to the thousands.
TEST(NumberWords, SpeaksUnsigned128BitValuesWithAndInTheLastGroup) {
    // One quintillion still fits a 64-bit literal, but 1500 times as much does not, so the product
    // has to be formed in u128.
    const u128 quintillion = 1'000'000'000'000'000'000ULL;
    const std::vector<std::pair<u128, std::string>> cases = {
        {0, "zero"},
        {999, "nine hundred and ninety nine"},
        {1005, "one thousand five"},
        {1105, "one thousand one hundred and five"},
        {2000100, "two million one hundred"},
        {101000, "one hundred one thousand"},
        {quintillion, "one quintillion"},
        {quintillion * 1500, "fifteen hundred quintillion"},
    };
    // Standard streams have no output for u128, so the value is not added to the failure message
    // as it is in the signed test.
    for (const auto& [value, words] : cases) EXPECT_EQ(number_to_words_and(value), words);
    // Beyond the spoken range the builder still gives words and never reads past its tables.
    EXPECT_FALSE(number_to_words_and(~u128{0}).empty());
}

// Characters other than digits leave no word behind, so the hyphen of "A-1" is not read as a
// minus, and a text without digits gives an empty string rather than a failure.
TEST(NumberWords, SpellsDigits) {
    EXPECT_EQ(spell_digits("(555) 0100"), "five five five zero one zero zero");
    EXPECT_EQ(spell_digits("A-1"), "one");
    EXPECT_EQ(spell_digits("abc"), "");
}

// How a number is read depends on how it is written, not only on its value. White space at the
// ends is ignored, the no-break space included, but a plus sign, a trailing point or a letter
// makes the class decline.
TEST(NumberWords, CardinalClass) {
    // A bare 12345 is read digit by digit, while a comma or a minus sign turns the same digits
    // into a quantity. Leading zeros are spoken in 007 but lost in -007. Commas need only stand
    // between digits, so 1,2,3 is read as 123. The long row of nines is exactly one below the
    // first declined value.
    expect_class(cardinal::parse, {
                                      {"0", "zero"},
                                      {"-0", "minus zero"},
                                      {"00", "zero zero"},
                                      {"007", "zero zero seven"},
                                      {"-007", "minus seven"},
                                      {"2024", "two thousand twenty four"},
                                      {"1234", "one thousand two hundred and thirty four"},
                                      {"12345", "one two three four five"},
                                      {"12,345", "twelve thousand three hundred and forty five"},
                                      {"-12345", "minus twelve thousand three hundred and forty five"},
                                      {"1,000,000", "one million"},
                                      {"1,2,3", "one hundred and twenty three"},
                                      {"100", "one hundred"},
                                      {"110", "one hundred and ten"},
                                      {" \u00a042\t", "forty two"},
                                      {"1,999,999,999,999,999,999,999", "nineteen hundred ninety nine quintillion nine hundred ninety nine "
                                                                        "quadrillion nine hundred ninety nine trillion nine hundred ninety "
                                                                        "nine billion nine hundred ninety nine million nine hundred ninety "
                                                                        "nine thousand nine hundred and ninety nine"},
                                      // Two thousand quintillion and more have no spoken form.
                                      {"2,000,000,000,000,000,000,000", std::nullopt},
                                      {"-99999999999999999999999999999999999999999", std::nullopt},
                                      {"+5", std::nullopt},
                                      {"5.", std::nullopt},
                                      {"5a", std::nullopt},
                                      {"-", std::nullopt},
                                      {",", std::nullopt},
                                      {"", std::nullopt},
                                      {"   ", std::nullopt},
                                  });
}

// Only the last word becomes an ordinal: 21 keeps "twenty" and changes "one" to "first". In a
// round number the last word is the scale, so 100 ends in "hundredth".
TEST(Ordinals, OrdinalWords) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "first"}, {21, "twenty first"}, {100, "one hundredth"}, {101, "one hundred first"}, {0, "zeroth"},
        {1000000000000000, "one quadrillionth"}};
    for (const auto& [value, words] : cases) EXPECT_EQ(number_to_ordinal_words(value), words);
    // An empty text has no last word to change and comes back empty.
    EXPECT_EQ(to_ordinal_words(""), "");
}

// The suffix must be lower case and follow the digits directly. The twenty-digit number is
// declined because the signed 64-bit range ends at nineteen digits.
TEST(Ordinals, OrdinalClass) {
    // A suffix that does not belong to its number is kept as letters after a plain reading, so
    // 21th gives "twenty one th". In 101th that plain reading goes digit by digit, whereas 111th
    // has the right suffix and becomes "one hundred eleventh".
    expect_class(ordinal::parse, {
                                     {"1st", "first"},
                                     {"2nd", "second"},
                                     {"3rd", "third"},
                                     {"4th", "fourth"},
                                     {"11th", "eleventh"},
                                     {"12th", "twelfth"},
                                     {"13th", "thirteenth"},
                                     {"22nd", "twenty second"},
                                     {"111th", "one hundred eleventh"},
                                     {"1,000th", "one thousandth"},
                                     {"0th", "zeroth"},
                                     {"1000000000000000th", "one quadrillionth"},
                                     {"21th", "twenty one th"},
                                     {"11st", "eleven st"},
                                     {"101th", "one zero one th"},
                                     {"99999999999999999999th", std::nullopt},
                                     {"1ST", std::nullopt},
                                     {"-1st", std::nullopt},
                                     {"1 st", std::nullopt},
                                     {"st", std::nullopt},
                                     {"first", std::nullopt},
                                 });
}

// The part before the point is read as a number, so 007.5 starts with "seven", but the digits
// after it are read singly, so .05 keeps its zero. With nothing before the point no "zero" is
// added.
TEST(Ordinals, DecimalClass) {
    // A whole number is accepted only with a scale word, as in "2 billion"; a plain 5 is declined.
    // The scale word may touch the number, but the single letter M needs the space and is spoken
    // as written.
    expect_class(decimal::parse, {
                                     {"3.14", "three point one four"},
                                     {"0.5", "zero point five"},
                                     {".5", "point five"},
                                     {"-.5", "minus point five"},
                                     {"-2.05", "minus two point zero five"},
                                     {"007.5", "seven point five"},
                                     {"1.5 million", "one point five million"},
                                     {"1.5million", "one point five million"},
                                     {"2 billion", "two billion"},
                                     {"-3 thousand", "minus three thousand"},
                                     {"1.5 M", "one point five M"},
                                     {"1.5M", std::nullopt},
                                     {"1.5 m", std::nullopt},
                                     {"5", std::nullopt},
                                     {"5.", std::nullopt},
                                     {"1.2.3", std::nullopt},
                                     {"1,234.5", std::nullopt},
                                     {"million", std::nullopt},
                                     {"99999999999999999999.5", std::nullopt},
                                 });
}

// The numerator is read as a cardinal and the denominator as an ordinal, plural when the numerator
// is not one: 2/21 is "two twenty firsts". Denominators 1, 2 and 4 have wordings of their own:
// "over one", "half" and "quarter".
TEST(Ordinals, FractionClass) {
    // After a whole number, one half becomes "a half", but one third stays "one third". Other
    // words before or after the fraction make the class decline, so it must be given the fraction
    // alone.
    expect_class(fraction::parse, {
                                      {"1/2", "one half"},
                                      {"1/4", "one quarter"},
                                      {"3/4", "three quarters"},
                                      {"2/3", "two thirds"},
                                      {"5/8", "five eighths"},
                                      {"1/10", "one tenth"},
                                      {"3/1", "three over one"},
                                      {"1 / 2", "one half"},
                                      {"1/2nd", "one half"},
                                      {"2/21", "two twenty firsts"},
                                      {"1/100", "one one hundredth"},
                                      {"3/100", "three one hundredths"},
                                      {"1 1/2", "one and a half"},
                                      {"2 1/2", "two and a half"},
                                      {"2 3/4", "two and three quarters"},
                                      {"1 1/3", "one and one third"},
                                      // Kept as they read: no special case for zero or a sign.
                                      {"1/0", "one zeroth"},
                                      {"-1/2", "minus one halves"},
                                      {"about 1/2", std::nullopt},
                                      {"1/2 cup", std::nullopt},
                                      {"1/", std::nullopt},
                                      {"12", std::nullopt},
                                  });
}

} // namespace
} // namespace normavel::tn::en
