#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/itn/en/Ordinals.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// Values as decimal text, so 128-bit results print readably when a case fails.
std::optional<std::string> as_text(std::optional<i128> value) {
    return value ? std::optional<std::string>(to_decimal(*value)) : std::nullopt;
}

using testing::Cases;
using testing::expect_class;

TEST(WordsToNumber, PlainReading) {
    const Cases cases = {
        {"one hundred twenty three", "123"},
        {"Twenty One", "21"},
        {"twenty-one", std::nullopt},
        {"zero", "0"},
        {"oh", std::nullopt},
        {"o five", "5"},
        {"zero seven", "7"},
        {"one oh five", "105"},
        {"one two three four", "1234"},
        {"a hundred", "100"},
        {"hundred", "100"},
        {"zero hundred", "100"},
        {"a thousand and one", "1001"},
        {"one hundred and five", "105"},
        {"two million three hundred thousand", "2300000"},
        {"five lakh", "500000"},
        {"two crore fifty lakh", "25000000"},
        {"one sextillion", "1000000000000000000000"},
        {"nineteen hundred eighty four", "1984"},
        {"twenty hundred five", "2005"},
        {"fifteen hundred thousand", "2500"},
        {"fifteen hundred one two", "1512"},
        {"twenty twenty", "40"},
        {"nineteen eighty four", "103"},
        {"minus five", std::nullopt},
        {"a", std::nullopt},
        {"and", std::nullopt},
        {"", std::nullopt},
        // Past the signed 128-bit range the reading gives nothing rather than a wrapped value.
        {"nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine "
         "nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine",
         std::nullopt},
        {"hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred "
         "hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred", std::nullopt},
    };
    for (const auto& [words, expected] : cases) EXPECT_EQ(as_text(cardinal::words_to_number(words)), expected) << words;
}

TEST(WordsToNumber, AviationReading) {
    const Cases cases = {
        {"one twenty", "120"},
        {"two thirty five", "235"},
        {"seven forty seven", "747"},
        {"nineteen eighty four", "1984"},
        {"ten ten", "1010"},
        {"twenty ten", "2010"},
        {"twenty zero", "200"},
        {"twenty one", "21"},
        {"one hundred twenty", "120"},
        {"ten oh five", std::nullopt},
        {"one two three", "123"},
        {"twelve thirty", "1230"},
        {"twelve", "12"},
    };
    for (const auto& [words, expected] : cases)
        EXPECT_EQ(as_text(cardinal::words_to_number_aviation(words)), expected) << words;
}

TEST(WordsToNumber, CardinalStep) {
    const Cases cases = {
        {"minus five", "-5"},
        {"negative twenty one", "-21"},
        {"zero", "zero"},
        {"Zero", "Zero"},
        {"Twelve", "Twelve"},
        {"twelve", "12"},
        {"Twelve apples", std::nullopt},
        {"  one hundred  ", "100"},
        {"apples", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_cardinal_with(text, cardinal::words_to_number), expected) << text;
}

TEST(SpokenOrdinals, OrdinalClass) {
    expect_class(ordinal::parse, {
                                     {"first", "1st"},
                                     {"second", "2nd"},
                                     {"third", "3rd"},
                                     {"eleventh", "11th"},
                                     {"twelfth", "12th"},
                                     {"hundredth", "100th"},
                                     {"zeroth", "0th"},
                                     {"twenty second", "22nd"},
                                     {"one hundred first", "101st"},
                                     {"one hundred eleventh", "111th"},
                                     {"one hundred twelfth", "112th"},
                                     {"one thousand twentieth", "1020th"},
                                     {"ninety ninth", "99th"},
                                     {"two thousandth", "2000th"},
                                     {"twenty one hundredth", "2100th"},
                                     {"five millionth", "5000000th"},
                                     {"Twenty First", "21st"},
                                     {"twenty eleventh", std::nullopt},
                                     {"nineteen eightieth", std::nullopt},
                                     {"twenty", std::nullopt},
                                     {"twenty one", std::nullopt},
                                     {"", std::nullopt},
                                     // A product past 64 bits gives nothing.
                                     {"one quintillion billionth", std::nullopt},
                                 });
}

TEST(SpokenOrdinals, DecimalClass) {
    expect_class(decimal::parse, {
                                     {"three point one four", "3.14"},
                                     {"zero point five", "0.5"},
                                     {"point five", ".5"},
                                     {"minus point five", "-.5"},
                                     {"negative two point five", "-2.5"},
                                     {"twelve point oh five", "12.05"},
                                     {"one point twenty five", "1.205"},
                                     {"one point five million", "1.5 million"},
                                     {"One Point Five Million", "1.5 Million"},
                                     {"two point five billion", "2.5 billion"},
                                     {"five million", "5 million"},
                                     {"one point", std::nullopt},
                                     {"point", std::nullopt},
                                     {"three", std::nullopt},
                                     {"three four", std::nullopt},
                                     {"three point apples", std::nullopt},
                                 });
}

TEST(SpokenOrdinals, FractionClass) {
    expect_class(fraction::parse, {
                                      {"one half", "1/2"},
                                      {"two halves", "2/2"},
                                      {"three quarters", "3/4"},
                                      {"one quarter", "1/4"},
                                      {"two thirds", "2/3"},
                                      {"one third", "1/3"},
                                      {"five eighths", "5/8"},
                                      {"three fourths", "3/4"},
                                      {"three hundredths", "3/100"},
                                      {"one thirds", "1/3"},
                                      {"two third", std::nullopt},
                                      {"zero thirds", std::nullopt},
                                      {"one hundredth", std::nullopt},
                                      {"half", std::nullopt},
                                      {"one second", std::nullopt},
                                  });
}

} // namespace
} // namespace normavel::itn::en
