#include <gtest/gtest.h>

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

std::vector<Found> detect(const DataDetector& detector, const std::string& subject) {
    const Utf16Text text(subject);
    std::vector<Found> found;
    for (const auto& result : detector.matches(text)) {
        found.push_back({result.type, text.substring(result.range),
                         result.url.value_or(result.phoneNumber.value_or(""))});
    }
    return found;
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
