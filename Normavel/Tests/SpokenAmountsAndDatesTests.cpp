/*
 * Gives spoken phrases to the money, measure, date and time parsers one at a time, then to the
 * conversions that combine them. Each table pairs a phrase with its written form, or with nullopt
 * where the parser must decline. Declining matters as much as matching, because the combined
 * conversion tries the classes in a fixed order and one that accepts too much would take phrases
 * meant for a later one. The last test checks that order, which differs between whole texts and
 * sentences.
 */
#include <gtest/gtest.h>

#include "Normavel/Cascades.hpp"
#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/itn/en/Amounts.hpp"
#include "Normavel/itn/en/Calendar.hpp"

namespace normavel::itn::en {
namespace {

using testing::Cases;
using testing::expect_class;

TEST(SpokenMoney, Readings) {
    // The place of the noun decides the meaning: "five fifty dollars" is 550, while "five dollars
    // fifty" is 5.50. Thousands are written out in digits, but "million" and "billion" stay as
    // words in the speaker's own capitals. Won is read with a scale word and refused without one,
    // and yuan keeps its name after the amount. Nine quintillion is 9 x 10^18 and fits below the
    // signed 64-bit limit of about 9.22 x 10^18; ten quintillion does not.
    expect_class(money::parse, {
                                   {"five dollars", "$5"},
                                   {"one dollar", "$1"},
                                   {"one dollars", std::nullopt},
                                   {"zero dollars", "$0"},
                                   {"twenty five dollars", "$25"},
                                   {"five fifty dollars", "$550"},
                                   {"one oh five dollars", "$105"},
                                   {"one thousand dollars", "$1000"},
                                   {"fifteen hundred dollars", "$1500"},
                                   {"twenty five hundred dollars", "$2500"},
                                   {"one thousand five hundred dollars", "$1500"},
                                   {"five dollars and fifty cents", "$5.50"},
                                   {"five dollars fifty cents", "$5.50"},
                                   {"five dollars fifty", "$5.50"},
                                   {"five dollars and five cents", "$5.05"},
                                   {"one dollar and one cent", "$1.01"},
                                   {"twenty united states dollars and five cents", "$20.05"},
                                   {"twenty united states dollars", std::nullopt},
                                   {"five dollars one hundred", std::nullopt},
                                   {"five point two five dollars", "$5.25"},
                                   {"five point o five dollars", "$5.05"},
                                   {"point five dollars", "$.5"},
                                   {"five million dollars", "$5 million"},
                                   {"one point five billion dollars", "$1.5 billion"},
                                   {"Five Million Dollars", "$5 Million"},
                                   {"three billion won", "₩3 billion"},
                                   {"two million yen", "¥2 million"},
                                   {"four point five million yuan", "4.5 million yuan"},
                                   {"five won", std::nullopt},
                                   {"one cent", "$0.01"},
                                   {"five cents", "$0.05"},
                                   {"fifty cents", "$0.50"},
                                   {"five cent", std::nullopt},
                                   {"  Five Dollars  ", "$5"},
                                   // A capital whose lower case is longer keeps the written scale whole.
                                   {"İ five MİLLION dollars", std::nullopt},
                                   {"five MILLION dollars", "$5 MILLION"},
                                   // Past the signed 64-bit range the class answers nothing.
                                   {"ten quintillion dollars", std::nullopt},
                                   {"nine quintillion dollars", "$9000000000000000000"},
                                   {"twenty quintillion cents", std::nullopt},
                                   {"dollars", std::nullopt},
                                   {"", std::nullopt},
                               });
}

// A reading needs both a number and a known unit, so "five" and "kilometers" alone are declined.
// The longest unit has to win: "five watt hours" is 5 Wh, not watts with a word left over, and
// "kilo watt hours" is still kWh although the prefix stands apart. A leading "minus" becomes a
// sign on the number.
TEST(SpokenMeasure, Readings) {
    // Rates are not built freely from any two units. Miles per hour has its own symbol, mph, and
    // kilometers per hour is km/h, but miles per gallon and kilograms per square meter are
    // declined. A number directly followed by "per square meter" is accepted with nothing before
    // the slash. Metric areas and volumes take a raised 2 or 3, while feet and miles take "sq" in
    // front. Twenty quintillion is 2 x 10^19, past the signed 64-bit range, so it is declined as
    // in the money table.
    expect_class(measure::parse, {
                                     {"five kilometers", "5 km"},
                                     {"one kilometer", "1 km"},
                                     {"Five Kilometers", "5 km"},
                                     {"kilometers", std::nullopt},
                                     {"five", std::nullopt},
                                     {"three point five kilograms", "3.5 kg"},
                                     {"minus five degrees celsius", "-5 °C"},
                                     {"five percent", "5 %"},
                                     {"five hundred miles", "500 mi"},
                                     {"five kilo watt hours", "5 kWh"},
                                     {"five watt hours", "5 Wh"},
                                     {"five hours", "5 h"},
                                     {"sixty miles per hour", "60 mph"},
                                     {"minus five miles per hour", "-5 mph"},
                                     {"ten kilograms force per square centimeter", "10 kgf/cm²"},
                                     {"five kilometers per hour", "5 km/h"},
                                     {"five meters per second", "5 m/s"},
                                     {"five liters per second", "5 l/s"},
                                     {"five miles per gallon", std::nullopt},
                                     {"five per square meter", "5 /m²"},
                                     {"five per cubic meter", "5 /m³"},
                                     {"ten kilograms per square meter", std::nullopt},
                                     {"two square meters", "2 m²"},
                                     {"two square feet", "2 sq ft"},
                                     {"two square miles", "2 sq mi"},
                                     {"two cubic centimeters", "2 cm³"},
                                     {"two cubic deci meters", "2 dm³"},
                                     {"two square furlongs", std::nullopt},
                                     {"twenty quintillion meters", std::nullopt},
                                 });
}

// The output keeps the order that was spoken: "the fifth of may" gives "5 may" and "may fifth"
// gives "may 5". The month keeps its capitals, and "the" and "of" disappear. Month names must be
// complete, so "jan fifth" is declined, and so is a month on its own.
TEST(SpokenDate, Readings) {
    // Years are often spoken as two halves: "nineteen ninety five" is 19 and 95, and "nineteen oh
    // five" is 19 and 05. The same rule makes "may twenty five" the year 2005, 20 and 05, while
    // "may twenty" has no second half and is a day. An ordinal settles it: "may twenty first" is
    // day 21. "twenty twenty" is declined on its own but accepted as a year after a month or a
    // quarter. Decades work alike: "twenty one twenties" is 21 and 20s.
    expect_class(date::parse, {
                                  {"the fifth of may twenty twenty", "5 may 2020"},
                                  {"nineteen nineties", "1990s"},
                                  {"nineties", "90s"},
                                  {"twenty one twenties", "2120s"},
                                  {"the nineties", std::nullopt},
                                  {"twenty twenty", std::nullopt},
                                  {"twenty ten", "2010"},
                                  {"nineteen hundred", std::nullopt},
                                  {"nineteen oh five", "1905"},
                                  {"nineteen o five", "1905"},
                                  {"nineteen ninety five", "1995"},
                                  {"two thousand and five", "2005"},
                                  {"twenty twenty one", "2021"},
                                  {"forty four b c", "4004BC"},
                                  {"nineteen ninety five b c", "1995BC"},
                                  {"five hundred bc", "500BC"},
                                  {"two thousand bc", "2000BC"},
                                  {"the fifth of May twenty twenty", "5 May 2020"},
                                  {"the fortieth of may", "40 may"},
                                  {"the first of june nineteen ninety", "1 june 1990"},
                                  {"the fifth of May", "5 May"},
                                  {"may twenty five", "may 2005"},
                                  {"May twenty twenty", "May 2020"},
                                  {"may fifth", "may 5"},
                                  {"may fifth twenty twenty", "may 5 2020"},
                                  {"may twenty first", "may 21"},
                                  {"may twenty first twenty twenty", "may 21 2020"},
                                  {"may twenty", "may 20"},
                                  {"may forty", std::nullopt},
                                  {"first quarter of twenty twenty", "Q1 2020"},
                                  {"second quarter of two thousand nine", "Q2 2009"},
                                  {"jan fifth", std::nullopt},
                                  {"may", std::nullopt},
                                  {"", std::nullopt},
                              });
}

// Hours and minutes are written with two digits. Phrases with "to" count back from the named hour:
// "ten to six" is 60 - 10 = 50 minutes in hour 5, so 05:50. Before one o'clock the hour wraps to
// 12, so "quarter to one" is 12:45. Seventy minutes to an hour, or minutes to hour zero, are
// declined.
TEST(SpokenTime, Readings) {
    // Some phrases could be plain numbers and need more evidence: "ten thirty" and "twelve
    // fifteen" are declined until a m or p m follows, while "five thirty" and "ten oh five" stand
    // alone. The marker is written in capitals when both letters were capitals, so "A M" gives
    // A.M. and "Pm" gives p.m. Morning means a.m.; afternoon and evening mean p.m. "Meet at ten to
    // six PM" shows that words before the time are carried through.
    expect_class(time::parse, {
                                  {"half past two", "02:30"},
                                  {"ten to six p m", "05:50 p.m."},
                                  {"five thirty", "05:30"},
                                  {"five", std::nullopt},
                                  {"five pm", "05:00 p.m."},
                                  {"five A M", "05:00 A.M."},
                                  {"five Pm", "05:00 p.m."},
                                  {"seven in the morning", "07:00 a.m."},
                                  {"four in the afternoon", "04:00 p.m."},
                                  {"nine in the evening", "09:00 p.m."},
                                  {"two o'clock", "02:00"},
                                  {"two oclock", "02:00"},
                                  {"twenty five o'clock", "25:00"},
                                  {"quarter to one", "12:45"},
                                  {"quarter past ten", "10:15"},
                                  {"half past two p m", "02:30 p.m."},
                                  {"Five PM EST", "05:00 P.M. EST"},
                                  {"five p m e s t", "05:00 p.m. est"},
                                  {"five G M T", "05:00 GMT"},
                                  {"five utc", std::nullopt},
                                  {"ten to six", "05:50"},
                                  {"five minutes to six", "05:55"},
                                  {"twenty five to one", "12:35"},
                                  {"Meet at ten to six PM", "Meet at 05:50 P.M."},
                                  {"seventy to six", std::nullopt},
                                  {"five to zero", std::nullopt},
                                  {"twelve fifteen", std::nullopt},
                                  {"twelve fifteen p m", "12:15 p.m."},
                                  {"ten thirty", std::nullopt},
                                  {"ten thirty a m", "10:30 a.m."},
                                  {"ten oh five", "10:05"},
                                  {"five oh five", "05:05"},
                                  {"five twenty five", "05:25"},
                                  {"five sixty", std::nullopt},
                                  {"quarter past", std::nullopt},
                                  {"", std::nullopt},
                              });
}

// Works through the combined conversions, where several classes may accept the same words and the
// first to answer wins. Reordering the steps can therefore change results even when each parser
// still passes its own table.
TEST(SpokenCascade, AmountsDatesAndTimesTakeTheirPlaces) {
    // Whole-text cascade: time before date before money; the cardinal step comes last.
    EXPECT_EQ(itn_normalize("five dollars and fifty cents"), "$5.50");
    EXPECT_EQ(itn_normalize("the fifth of may twenty twenty"), "5 may 2020");
    // The minutes, the hour and the marker must be taken together; a match that stopped at "two"
    // would lose the p.m.
    EXPECT_EQ(itn_normalize("half past two p m"), "02:30 p.m.");
    EXPECT_EQ(itn_normalize("two square meters"), "2 m²");
    // Two number words side by side can also be joined as digits, as the money table does with
    // "five fifty dollars". The time class answers first, so the result is a clock time.
    EXPECT_EQ(itn_normalize("five thirty"), "05:30");
    // In sentences money and measures come before dates and times.
    const Cases sentences = {
        {"it cost five dollars fifty today", "it cost $5.50 today"},
        {"we met on the fifth of may twenty twenty at half past two p m",
         "we met on 5 may 2020 at 02:30 p.m."},
        {"drive sixty miles per hour", "drive 60 mph"},
        {"born in nineteen ninety five", "born in 1995"},
    };
    // In the longest row the date must end before "at", so that the time after it forms its own
    // span; the words between them are kept. The limit of 16 leaves room for each phrase here, and
    // both options are off.
    for (const auto& [spoken, written] : sentences) EXPECT_EQ(itn_normalize_sentence(spoken, 16, false, false), written) << spoken;
}

} // namespace
} // namespace normavel::itn::en
