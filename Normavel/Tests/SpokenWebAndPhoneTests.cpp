#include <gtest/gtest.h>

#include "Normavel/Cascades.hpp"
#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/itn/en/WebAndPhone.hpp"

namespace normavel::itn::en {
namespace {

using testing::Cases;
using testing::expect_class;

TEST(SpokenElectronic, Readings) {
    expect_class(electronic::parse, {
        {"j smith at example dot com", "jsmith@example.com"},
        {"john dot smith at example dot com", "john.smith@example.com"},
        {"john underscore five at mail dot co dot uk", "john_5@mail.co.uk"},
        {"dot john at example dot com", "dot john@example.com"},
        {"o one at example dot com", "01@example.com"},
        {"h t t p s colon slash slash w w w dot example dot com", "https://www.example.com"},
        {"https colon slash slash example dot com slash docs", "https://example.com/docs"},
        {"w w w dot example dot com", "www.example.com"},
        {"w w w. example dot com", "www.example.com"},
        {"example dot com and more words", "example.com and more words"},
        {"J Smith dot org", "jSmith.org"},
        {"a dot b", "a.b"},
        {"five mail dot com", "5mail.com"},
        {"twenty dot com", "twenty.com"},
        {"o dot oh", "o.0"},
        {"site dot 123 com", "site. 123 com"},
        {"h t t p colon slash slash", std::nullopt},
        {"https colon slash slash the end", "https://the end"},
        // Two " at ": no e-mail; the dotted form stops at the first "at" and writes no '.'.
        {"john at home at example dot com", std::nullopt},
        {"mail me at home", std::nullopt},
        {"the dot com era", std::nullopt},
        {"plain words", std::nullopt},
        // Cuts are taken from the original text even where lower-casing changes byte lengths.
        {"İİ at example dot com", "İİ@example.com"},
        {"ẞ at example dot com", "ẞ@example.com"},
        {"İ dot com", std::nullopt},
        {"", std::nullopt},
    });
}

TEST(SpokenTelephone, Readings) {
    expect_class(telephone::parse, {
        {"four one five five five five one two three four", "415-555-1234"},
        {"my number is five five five one two one two", "555-1212"},
        {"plus four four four one five five five five one two three four", "+44 415-555-1234"},
        {"plus one five five five one two three four five six seven", "+15 551-234567"},
        {"plus four four four four", "+44 444-4"},
        {"plus four four", std::nullopt},
        {"plus five", std::nullopt},
        {"five five", std::nullopt},
        {"one hundred five", std::nullopt},
        {"five five five, one two one two", std::nullopt},
        {"three point one four one five", std::nullopt},
        {"one nine two dot one six eight dot o dot one", "192.168.0.1"},
        {"one nine two dot hello dot o dot one", std::nullopt},
        {"my ssn is one two three four five six seven eight nine", "my ssn is 123-45-6789"},
        {"SSN one two three four five six seven eight nine zero", "SSN is 123-45-6789"},
        {"ssn one two three four five six seven eight", std::nullopt},
        {"glassnote one two three four five six seven eight nine", "gla ssn is 123-45-6789"},
        {"r t x four oh nine oh", "RTX 4090"},
        {"a b c one two three", "abc 123"},
        {"four x four", "4x4"},
        {"four oh nine oh t i", "4090ti"},
        {"model g t x nineteen ninety", "model GTX 1990"},
        {"double five triple nine", "559-99"},
        {"triple", std::nullopt},
        {"hello", std::nullopt},
        // The keyword is cut from the input whatever lower-casing does to the letters before it.
        {"İ SSN one two three four five six seven eight nine", "i̇ SSN is 123-45-6789"},
        {"ẞ ssn one two three four five six seven eight nine", "ß ssn is 123-45-6789"},
    });
}

TEST(SpokenTelephone, DigitStringsAndLayout) {
    const Cases digits = {
        {"double five", "55"}, {"triple nine", "999"}, {"double ten", "1010"}, {"five double", "5"},
        {"triple ten", "10"},  {"twenty five", "25"},  {"hello", std::nullopt}, {"", std::nullopt},
    };
    expect_class(spoken_digits_to_string, digits);
    const Cases layouts = {
        {"one two three four five six seven", "123-4567"},
        {"one two three four five six seven eight nine", "123-456789"},
        {"one two three four five six seven eight nine zero one", "1 234-567-8901"},
        {"one two three four five six seven eight nine zero one two three four five", "123 4567 8901 2345"},
        {"one two", std::nullopt},
        {"plus one two", std::nullopt},
        {"plus hello five", "5"},
        {"plus one eight five five five one two three four", "+18 555-1234"},
        {"plus twenty", std::nullopt},
        {"plus forty four one two three", "+44 123"},
    };
    expect_class(format_phone_number, layouts);
}

TEST(SpokenCascade, AddressesAndPhonesTakeTheirPlaces) {
    EXPECT_EQ(itn_normalize("four one five five five five one two three four"), "415-555-1234");
    EXPECT_EQ(itn_normalize("john dot smith at example dot com"), "john.smith@example.com");
    // In sentences the telephone class takes no part; addresses do.
    EXPECT_EQ(itn_normalize_sentence("john dot smith at example dot com and call me", 16, false, false),
              "john.smith@example.com and call me");
}

} // namespace
} // namespace normavel::itn::en
