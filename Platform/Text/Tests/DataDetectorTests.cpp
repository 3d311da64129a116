#include <gtest/gtest.h>

#include <random>

#include "Platform/Text/DataDetector.hpp"

using platform::DataDetector;
using platform::DataDetectorType;
using platform::Utf16Text;

namespace {

struct Found {
    DataDetectorType type;
    std::string text;
    std::string detail;  // URL of a link, number of a phone number
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << static_cast<int>(found.type) << " '" << found.text << "' " << found.detail;
}

std::vector<Found> described(const Utf16Text& text, const std::vector<platform::DataDetectorResult>& results) {
    std::vector<Found> found;
    for (const auto& result : results) {
        found.push_back({result.type, text.substring(result.range),
                         result.url.value_or(result.phoneNumber.value_or(""))});
    }
    return found;
}

std::vector<Found> detect(const DataDetector& detector, const std::string& subject) {
    const Utf16Text text(subject);
    return described(text, detector.matches(text));
}

const std::vector<DataDetectorType> allTypes = {DataDetectorType::date, DataDetectorType::address,
                                                DataDetectorType::link, DataDetectorType::phoneNumber};

} // namespace

TEST(DataDetector, FindsEachTypeWithItsRangeAndUrl) {
    const DataDetector detector(allTypes, "US");
    using T = DataDetectorType;
    struct Case {
        std::string text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        {"write to anna.berg@example.org, or mailto:bo@uni.edu.", {{T::link, "anna.berg@example.org", "mailto:anna.berg@example.org"},
                                                                  {T::link, "mailto:bo@uni.edu", "mailto:bo@uni.edu"}}},
        {"see https://example.com/a_(b) and www.clinic.co.uk/team.", {{T::link, "https://example.com/a_(b)", "https://example.com/a_(b)"},
                                                                     {T::link, "www.clinic.co.uk/team", "http://www.clinic.co.uk/team"}}},
        {"it's on riverside.org now", {{T::link, "riverside.org", "http://riverside.org"}}},
        // One letter before the ending is a short form; a host of one letter keeps its path or "www."
        {"she did a B.Com and then an M.Com.", {}},
        {"it's on x.co/kelp now", {{T::link, "x.co/kelp", "http://x.co/kelp"}}},
        {"call me on (415) 555-0132 or +44 20 7946 0018 today", {{T::phoneNumber, "(415) 555-0132", "(415) 555-0132"},
                                                                 {T::phoneNumber, "+44 20 7946 0018", "+44 20 7946 0018"}}},
        {"her mobile is 07911 123456.", {{T::phoneNumber, "07911 123456", "07911 123456"}}},
        // Numbers that could be dialled count even when no exchange uses them: a transcript must
        // not keep a number just because its area code is unassigned.
        {"ring 555-123-4567 or the desk on 555 1234", {{T::phoneNumber, "555-123-4567", "555-123-4567"},
                                                      {T::phoneNumber, "555 1234", "555 1234"}}},
        {"born on 3 March 1985, moved March 12th, 2001", {{T::date, "3 March 1985", ""}, {T::date, "March 12th, 2001", ""}}},
        {"from 03/12/1985 until 2001-07-04 at 10:30", {{T::date, "03/12/1985", ""}, {T::date, "2001-07-04 at 10:30", ""}}},
        {"see you next Tuesday at 3pm", {{T::date, "next Tuesday at 3pm", ""}}},
        {"We met on Monday. In March. On Feb. 3rd too.", {{T::date, "on Monday", ""}, {T::date, "Feb. 3rd", ""}}},
        {"we lived at 221B Baker Street, London NW1 6XE for years", {{T::address, "221B Baker Street, London NW1 6XE", ""}}},
        {"send it to 1600 Pennsylvania Avenue NW, Washington, DC 20500.", {{T::address, "1600 Pennsylvania Avenue NW, Washington, DC 20500", ""}}},
        {"PO Box 1234 works too", {{T::address, "PO Box 1234", ""}}},
        // Neither a version number, nor a year alone, nor a short count is anything.
        {"version 2.1.3 in 1999 with 12 people and May as a name", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect(detector, c.text), c.expected) << c.text;
    }
}

TEST(DataDetector, RangesAreUtf16AfterNonAsciiText) {
    const DataDetector detector(allTypes, "US");
    const Utf16Text text("Zoë 😀 rang (415) 555-0132, zoë@exämple.com");
    const auto results = detector.matches(text);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].type, DataDetectorType::phoneNumber);
    EXPECT_EQ(results[0].range.location, 12u);  // "Zoë " 4 + emoji 2 + " rang " 6
    EXPECT_EQ(text.substring(results[0].range), "(415) 555-0132");
    EXPECT_EQ(results[1].url, std::optional<std::string>("mailto:zoë@exämple.com"));
}

TEST(DataDetector, ReportsOnlyTheTypesAskedForAndNeverOverlaps) {
    const DataDetector phones({DataDetectorType::phoneNumber}, "GB");
    EXPECT_EQ(phones.defaultRegion(), "GB");
    const auto found = detect(phones, "on 3 March at 221B Baker Street call 020 7946 0018, bo@example.com");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "020 7946 0018");

    const DataDetector all(allTypes, "US");
    const Utf16Text text("Meet at 10 Downing Street on 3 March 2020 at 9am, www.example.com/a or bo@example.com.");
    const auto results = all.matches(text);
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_LE(results[i - 1].range.end(), results[i].range.location);
    }
    EXPECT_EQ(results.size(), 4u);
}

TEST(DataDetector, FewerThanFiveDigitsAreANumberOnlyInARegionThatHasSuch) {
    // Stretches with fewer than five digits are passed over when the user's region is one of
    // those always read: none of them takes such a number, read whole with or without "+".
    const DataDetector phones({DataDetectorType::phoneNumber}, "GB");
    std::string text;
    for (int digits = 1; digits <= 4; ++digits) {
        const int count = digits == 1 ? 10 : digits == 2 ? 100 : digits == 3 ? 1000 : 10000;
        for (int value = 0; value < count; ++value) {
            std::string number = std::to_string(value);
            number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
            text += "call " + number + " or +" + number + " now. ";
            if (text.size() > 4000) {
                EXPECT_TRUE(phones.matchesReadingWholeText(Utf16Text(text)).empty()) << text;
                text.clear();
            }
        }
    }
    EXPECT_TRUE(phones.matchesReadingWholeText(Utf16Text(text)).empty()) << text;

    // Niue's numbers have four digits.
    const DataDetector niue({DataDetectorType::phoneNumber}, "NU");
    const auto found = detect(niue, "ring the office on 4002 after lunch");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "4002");
}

TEST(DataDetector, PhoneNumbersInALongTextAreThoseFoundInEachPassageAlone) {
    // The phone matcher reads only the stretches around digits: each number in a long text must
    // come out as it does from its passage alone, at the text's start, end and in between.
    const DataDetector phones({DataDetectorType::phoneNumber}, "US");
    std::string filler;
    for (int i = 0; i < 120; ++i) filler += "and then we talked about the school for a while. ";
    const std::vector<std::string> passages = {
        "(415) 555-0132 was her number",
        "call (312) 555-0199," + std::string(300, ' ') + "ext. 12 at work",
        "the line on \uFF15\uFF15\uFF15\uFF0D\uFF10\uFF11\uFF14\uFF12 at the caf\u00E9",
        "her mobile is 07911 123456. Or +44 20 7946 0018",
        "in 1985, 42 of us, at 10:30 and 2021",
        "na\u00EFve 555 1234 r\u00E9sum\u00E9",
        "ring 555-123-4567",
    };
    std::string text;
    std::vector<Found> expected;
    for (std::size_t i = 0; i < passages.size(); ++i) {
        if (i > 0) text += filler;
        for (const auto& found : detect(phones, passages[i])) expected.push_back(found);
        text += passages[i];
    }
    ASSERT_GE(expected.size(), 6u);
    const Utf16Text whole(text);
    std::vector<Found> found;
    for (const auto& result : phones.matches(whole)) {
        found.push_back({result.type, whole.substring(result.range), result.phoneNumber.value_or("")});
        // The range is the number's place in the whole text.
        EXPECT_EQ(whole.substring(result.range), result.phoneNumber.value_or("?"));
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(detect(phones, filler + filler).empty());
}

TEST(DataDetector, ReadingAroundTriggersFindsWhatTheWholeTextHolds) {
    // Each rule reads only the stretches around the words it needs; the results must be those of
    // every rule read over the whole text. Pieces at the edges of what the rules take: the longest
    // date and address, white space of every kind (no-break, vertical tab, next line, line
    // separator), long runs of spaces inside a match, other scripts' digits, and letters that only
    // case folding turns into a weekday or a street word ("ſunday", "MONDAY", "ſtreet").
    const std::vector<std::string> pieces = {
        "Monday, the 3rd of March, 1985 at 10:30 pm",
        "on  \u017Funday\u00A0afternoon at\v9 a.m.",
        "next MONDAY morning, at 10:30",
        "last Thurs. at 3pm",
        "221B Baker Street NW, Apt 4, Springfield Falls Town, IL 62704 SW1A 1AA",
        "1600 Pennsylvania Avenue\u2028Washington, DC 20500",
        "PO Box 123 Leeds",
        "Springfield, IL 62704-1234",
        "\uFF13 March \uFF11\uFF19\uFF18\uFF15",
        "03/12/1985, 3.12.85 and 1985-03-12",
        "March\u0085 1985",
        "mailto:anna.smith@example.org.",
        "(see https://example.com/a(b)c).",
        "www.example.com/path, example.co.uk and foo.bar",
        "anna@b\u00FCcher.de",
        "(415) 555-0132",
        "10:30",
        "12   pm",
        "the",
        "we",
        "talked",
        "about",
        "May",
        "sun.",
        "and",
        "e.g.",
        "\u212Aelvin",
        "caf\u00E9",
        "at",
        "of",
        // Months after punctuation or inside other scripts' text, and words that only hold one.
        "(March 3rd, 1999)",
        "\u00ABSept. 4\u00BB",
        "doctor",
        // A street word four words after its number, and one that folds to a street word.
        "12 Old Mill Farm Rise Lane",
        "9 Oak \u017Ftreet",
        "just",
        "P.O. Box 77",
        "Dunmere, MA \uFF11\uFF12\uFF13\uFF14\uFF15",
        "9\u00A0pm",
        "11 A.M.",
        "\uFF10\uFF13/12/1985",
        // Numeric dates after brackets, after letters, and digit runs too long or short for one.
        "(1/2/34)",
        "v1.2.33",
        "7-8-9",
        "2001-07-4x",
        "12-555-0132",
        "12/31/99",
        "1999-12-31",
        // Words found only through case folding or beside format characters and marks: a Kelvin
        // sign in a street word, a ligature in a month, a soft hyphen after a weekday, a mark
        // after a month; and a time or box number after a line or paragraph separator.
        "1 Elm Par\u212Away",
        "Augu\uFB06 3, 1999",
        "on TUESDAY\u00AD",
        "Oct\u0301 3",
        "7\u2028p.m.",
        "PO\u2029BOX 12",
    };
    const std::vector<std::string> spaces = {" ", " ", " ", "  ", "\n", "\t", "\u00A0", "\u3000", " \u2029 "};
    const DataDetector detector(allTypes, "US");
    std::mt19937 random(17);
    std::size_t found = 0;
    for (int round = 0; round < 300; ++round) {
        std::string subject;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            if (i > 0) subject += spaces[random() % spaces.size()];
            subject += pieces[random() % pieces.size()];
        }
        const Utf16Text text(subject);
        const auto fast = detector.matches(text);
        const auto plain = detector.matchesReadingWholeText(text);
        ASSERT_EQ(described(text, fast), described(text, plain)) << subject;
        ASSERT_EQ(fast, plain) << subject;
        found += fast.size();
    }
    EXPECT_GT(found, 1000u) << "the texts hold many identifiers";

    // Every piece on its own, too, and the longest ones wholly found.
    for (const auto& piece : pieces) {
        const Utf16Text text(piece);
        EXPECT_EQ(described(text, detector.matches(text)), described(text, detector.matchesReadingWholeText(text)))
            << piece;
    }
    const auto whole = [&](const std::string& piece) {
        const auto results = detector.matches(Utf16Text(piece));
        return results.size() == 1 && results[0].range == Utf16Text(piece).utf16Range(0, piece.size());
    };
    EXPECT_TRUE(whole("Monday, the 3rd of March, 1985 at 10:30 pm"));
    EXPECT_TRUE(whole("221B Baker Street NW, Apt 4, Springfield Falls Town, IL 62704 SW1A 1AA"));
}
