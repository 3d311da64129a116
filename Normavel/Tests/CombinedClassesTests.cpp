/*
 * Checks the written-to-spoken classes for Roman numerals after a heading word, equations, ranges,
 * serials and addresses. Each test hands one table to expect_class, which runs the class's parse
 * on every input and compares the optional results. An absent value means that the class declines
 * the whole text, so the near misses in a table matter as much as the readings: they pin down
 * where a class must leave text alone.
 */
#include <gtest/gtest.h>

#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/tn/en/Address.hpp"
#include "Normavel/tn/en/Ranges.hpp"
#include "Normavel/tn/en/Serial.hpp"

namespace normavel::tn::en {
namespace {

using testing::expect_class;

// The heading word picks the form: Chapter, Part and Section take a cardinal, Volume and Stage an
// ordinal. Numerals need not be in standard spelling, so "IIII" is 4 and "IC" is 100 - 1 = 99.
// Lower-case numerals are read too, but "VOLUME" in capitals is declined, and so is anything after
// the numeral.
TEST(WrittenRoman, Readings) {
    expect_class(roman::parse, {
        {"Chapter IV", "Chapter four"},
        {"Chapter iv", "Chapter four"},
        {"chapter IV", "chapter four"},
        {"Part IIII", "Part four"},
        {"Section IC", "Section ninety nine"},
        {"Volume VIII", "Volume eighth"},
        {"Stage XIV", "Stage fourteenth"},
        {"VOLUME VIII", std::nullopt},
        {"Volume V", std::nullopt},
        {"World War II", std::nullopt},
        {"Chapter", std::nullopt},
        {"Chapter ", std::nullopt},
        {"Chapter IVa", std::nullopt},
        {"", std::nullopt},
    });
}

// An equals sign is required, so "2+2" is declined, though "=" alone is read. A minus directly
// after an operator is a sign, as in "x = -5", but two in a row are declined. The twenty nines are
// beyond a 64-bit integer, and that also ends in a refusal, not a wrong number.
TEST(WrittenMath, Readings) {
    expect_class(math::parse, {
        {"2+2=4", "two plus two equals four"},
        {"1+1=2", "one plus one equals two"},
        {"x = 10", "x equals ten"},
        {"6/3=2", "six divided by three equals two"},
        {"3*4-2=10", "three times four minus two equals ten"},
        {"3.5+1=4.5", std::nullopt},
        {"e=mc2", std::nullopt},
        {"2+2", std::nullopt},
        {"99999999999999999999=1", std::nullopt},
        {"=", "equals"},
        {"x = -5", "x equals minus five"},
        // Operands and operators alternate, so the words around an equation are not part of it.
        {"so x = 10", std::nullopt},
        {"x = 10 and y", std::nullopt},
        {"2+2=4 and 1/4 of 100 people agreed", std::nullopt},
        {"x = - - 5", std::nullopt},
        {"2+2=", std::nullopt},
        {"= 5", std::nullopt},
    });
}

// The shape of both sides decides the reading. Times, dollar amounts, decades, years and numbers
// with a unit are joined by "to", while a bare "5-10" keeps its dash. After a year, "95" is read
// as a short number and "123456" digit by digit. Where one side does not fit, as in "$5-$x" or
// "1985s-1990s", the whole text is declined.
TEST(WrittenRanges, ReadingsAndCommittingSteps) {
    expect_class(range::parse, {
        {"mid-1990s", "mid nineteen nineties"},
        {"mid-May", std::nullopt},
        {"2+3", "two plus three"},
        {"C+D", std::nullopt},
        {"2+", std::nullopt},
        {"3x4", "three x four"},
        {"xbox-5", std::nullopt},
        {"$5-$10", "five dollars to ten dollars"},
        {"$5-$x", std::nullopt},
        {"5:00-6:30", "five o'clock to six thirty"},
        {"5-10 km", "five to ten kilometers"},
        {"a-10 km", std::nullopt},
        {"1980s-1990s", "nineteen eighties to nineteen nineties"},
        {"1985s-1990s", std::nullopt},
        {"1990-2000", "nineteen ninety to two thousand"},
        {"1990-95", "nineteen ninety to ninety five"},
        {"1990-123456", "nineteen ninety to one two three four five six"},
        {"5-10", "five - ten"},
        {"5-", std::nullopt},
        {"-5", std::nullopt},
        {"a-b", std::nullopt},
        {"", std::nullopt},
    });
}

// The length of the digit group and its zeros steer the reading: "AB12" and "X1000" are read as
// numbers, "A123", "12345" and "0042" digit by digit. A slash before one letter becomes "per",
// while before two letters it stays as it is. Numbers of 10 to the 20th and its neighbour below do
// not fit in 64 bits and are declined.
TEST(WrittenSerials, Readings) {
    expect_class(serial::parse, {
        {"AB12", "AB twelve"},
        {"A123", "A one two three"},
        {"X1000", "X one thousand"},
        {"B-12", "B-twelve"},
        {"12345", "one two three four five"},
        {"0042", "zero zero four two"},
        {"2024", "two thousand twenty four"},
        {"#1", "hash one"},
        {"\u20ac5", "euro five"},
        {"A+B2", "A plus B two"},
        {"20/a", "twenty per A"},
        {"20/ab", "twenty/ab"},
        {"/a", std::nullopt},
        {"A1", std::nullopt},
        {"Z0", std::nullopt},
        {"XYZ2", std::nullopt},
        {"A3", "A three"},
        {"ab", std::nullopt},
        {"12.5", std::nullopt},
        {"A 12", std::nullopt},
        {"12-", "twelve-"},
        {"-12", "-twelve"},
        {"A100000000000000000000", std::nullopt},
        {"99999999999999999999/a", std::nullopt},
        {"a1b", "a one b"},
        {"", std::nullopt},
    });
}

// House numbers are read in pairs: 123 is "one twenty three", 1600 "sixteen hundred" and 105 "one
// zero five". Postcodes go digit by digit, but the form with a hyphen is copied unchanged.
// Directions and states count only in capitals, and a street name may have four words ("Martin
// Luther King Jr") but not five. 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit
// number holds, and is declined.
TEST(WrittenAddresses, Readings) {
    expect_class(address::parse, {
        {"123 Main St", "one twenty three Main Street"},
        {"123 N Main St, Springfield, IL 62704",
         "one twenty three North Main Street, Springfield, Illinois six two seven zero four"},
        {"1600 Harbor Ave, Springfield", "sixteen hundred Harbor Avenue, Springfield"},
        {"42 5th Ave", "forty two fifth Avenue"},
        {"105 Oak ST", "one zero five Oak Street"},
        {"7 SW Elm Pkwy, Raleigh, NC", "seven Southwest Elm Parkway, Raleigh, North Carolina"},
        {"123 n Main St", "one twenty three n Main Street"},
        {"9 Martin Luther King Jr Blvd", "nine Martin Luther King Jr Boulevard"},
        {"5 St Marks Pl", std::nullopt},
        {"123 Main St, Springfield, IL 62704-1234",
         "one twenty three Main Street, Springfield, Illinois 62704-1234"},
        {"123 Main St NW", std::nullopt},
        {"123 Main, St", std::nullopt},
        {"123 Main Street", std::nullopt},
        {"Main St", std::nullopt},
        {"123 Main St.", std::nullopt},
        {"12a Main St", std::nullopt},
        // Every word has the shape of its place, so an address never takes in the sentence around it.
        {"3 cats at 12 Main St", std::nullopt},
        {"123 Main St, and I like it", std::nullopt},
        {"123 Main St, springfield, il", std::nullopt},
        {"123 Main St, Springfield, IL 62704 in the 1990s", std::nullopt},
        {"123 Main St, Springfield, IL 62704 Dallas", std::nullopt},
        {"12 Main St, Dr Smith", std::nullopt},
        {"12 Main St,, Springfield", std::nullopt},
        {"12 Big Old Long Winding Dusty Rd", std::nullopt},
        {"4294967296 Main St", std::nullopt},
        {"123", std::nullopt},
        {"", std::nullopt},
    });
}

} // namespace
} // namespace normavel::tn::en
