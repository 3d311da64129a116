/*
 * Checks the rule detector through tables of texts with their expected hits, then its offsets,
 * group order and use from several threads, and last the three checksum functions on their own.
 * The table cases compare sorted label and text pairs, so they say nothing about order, offsets or
 * scores; separate tests cover those. Many cases come in pairs on either side of a limit, so that
 * a rule made looser or stricter fails by name.
 */
#include "PIICore/Heuristics/Heuristics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "PIICore/Utf16.hpp"

namespace pii {
namespace {

using Hit = std::tuple<PiiLabel, std::string>;

// Sorting makes the comparison independent of the order in which the rules report. Duplicates are
// kept, so a hit reported twice fails a case that expects it once.
std::vector<Hit> hits(const std::string& text) {
    std::vector<Hit> out;
    for (const Span& span : detectHeuristics(text)) out.emplace_back(span.label, span.text);
    std::sort(out.begin(), out.end());
    return out;
}

struct RuleCase {
    const char* name;
    std::string text;
    std::vector<Hit> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the object's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

// Compares the whole list, so an unexpected extra hit fails just like a missing one, and an empty
// expectation means no rule may fire.
TEST_P(RuleTable, FindsExactlyTheExpectedHits) {
    const RuleCase& c = GetParam();
    std::vector<Hit> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hits(c.text), expected) << c.text;
}

using L = PiiLabel;

// The Luhn sum of 4111 1111 1111 1111 is 30, a multiple of 10; ending in 2 it is 31 and the card
// is refused. A single separator continues a digit run and two end it: "1 123-45-6789" is one run
// of ten digits and gives nothing, while a second blank leaves nine digits that form an SSN.
// Letters in front do not block a card number, as the two "ID" cases show, so there the checksum
// alone decides.
INSTANTIATE_TEST_SUITE_P(
    DigitRuns, RuleTable,
    ::testing::Values(
        RuleCase{"LuhnCardWithBlanks", "Card 4111 1111 1111 1111.", {{L::creditCard, "4111 1111 1111 1111"}}},
        RuleCase{"LuhnFailure", "Card 4111 1111 1111 1112.", {}},
        RuleCase{"FifteenDigitCard", "amex 378282246310005", {{L::creditCard, "378282246310005"}}},
        RuleCase{"SeventeenDigits", "41111111111111111", {}},
        RuleCase{"Ssn", "SSN 123-45-6789 ok", {{L::ssn, "123-45-6789"}}},
        RuleCase{"SsnArea000", "000-12-3456", {}},
        RuleCase{"SsnArea666", "666-12-3456", {}},
        RuleCase{"SsnArea900", "900-12-3456", {}},
        RuleCase{"SsnArea999", "999-12-3456", {}},
        RuleCase{"SsnGroup00", "123-00-6789", {}},
        RuleCase{"SsnSerial0000", "123-45-0000", {}},
        RuleCase{"SingleBlankJoinsTheRun", "1 123-45-6789", {}},
        RuleCase{"TwoSeparatorsEndTheRun", "1  123-45-6789", {{L::ssn, "123-45-6789"}}},
        RuleCase{"MixedSeparators", "4111.1111-1111 1111", {{L::creditCard, "4111.1111-1111 1111"}}},
        RuleCase{"DigitsInsideAWord", "ID12345678901237", {{L::creditCard, "12345678901237"}}},
        RuleCase{"DigitsInsideAWordFailingLuhn", "ID12345678901234", {}}));

// The expected text pins the edges of a hit: a period before the local part or after the host
// stays outside, and a comma splits two addresses. A host without a dot, a doubled at sign or a
// missing local part gives no hit at all.
INSTANTIATE_TEST_SUITE_P(
    Emails, RuleTable,
    ::testing::Values(
        RuleCase{"Plain", "mail jane.doe+x@example.co.uk now", {{L::email, "jane.doe+x@example.co.uk"}}},
        RuleCase{"AfterBlankAndPeriod", "see .jane@example.org", {{L::email, "jane@example.org"}}},
        RuleCase{"SentenceEndingPeriod", "Write to bob@example.com.", {{L::email, "bob@example.com"}}},
        RuleCase{"BareHost", "bob@localhost is local", {}},
        RuleCase{"TwoAtSigns", "a@@example.com", {}},
        RuleCase{"JoinedByComma", "x@a.com,y@b.org", {{L::email, "x@a.com"}, {L::email, "y@b.org"}}},
        RuleCase{"NoLocalPart", "@example.com", {}},
        RuleCase{"AfterAccentedWord", "José:ana@example.es", {{L::email, "ana@example.es"}}},
        // The local part must begin at a word boundary; marks and format characters before it are
        // looked past, so a word that runs on through them gives no start.
        RuleCase{"AfterACombiningMark", "Jose\u0301ana@example.es", {}},
        RuleCase{"AfterASoftHyphen", "x\u00ADjane@example.com", {}},
        RuleCase{"AfterANonWordSymbol", "\u00A9jane@example.com", {{L::email, "jane@example.com"}}}));

INSTANTIATE_TEST_SUITE_P(
    Patterns, RuleTable,
    ::testing::Values(
        RuleCase{"LinkInParentheses", "(see https://example.com/a/b)", {{L::url, "https://example.com/a/b"}}},
        RuleCase{"SchemeAndWwwGiveTwoHits", "at https://www.example.com/x ok",
                 {{L::url, "https://www.example.com/x"}, {L::url, "www.example.com/x"}}},
        RuleCase{"WwwAlone", "go to www.example.org today", {{L::url, "www.example.org"}}},
        RuleCase{"Ipv4", "host 10.0.0.1 up", {{L::ipAddress, "10.0.0.1"}}},
        RuleCase{"Ipv4OutOfRange", "host 256.1.1.1 up", {}},
        RuleCase{"Ipv6Loopback", "bind ::1 now", {{L::ipAddress, "::1"}}},
        RuleCase{"Ipv6Full", "addr 2001:db8:85a3:0:0:8a2e:370:7334 up", {{L::ipAddress, "2001:db8:85a3:0:0:8a2e:370:7334"}}},
        RuleCase{"MacWithColons", "mac 00:1A:2B:3C:4D:5E", {{L::ipAddress, "00:1A:2B:3C:4D:5E"}}},
        RuleCase{"MacWithHyphens", "mac 00-1a-2b-3c-4d-5e", {{L::ipAddress, "00-1a-2b-3c-4d-5e"}}},
        // Addresses are looked for only where hexadecimal digits and their separators run
        // together, yet what lies around them still counts.
        RuleCase{"Ipv6AfterALetterOutsideHexadecimal", "caf\u00e9::1 x::1 .::1 (::1)", {{L::ipAddress, "::1"}}},
        RuleCase{"Ipv6BeforeAWordCharacter", "::1g ::1.5 ::1", {{L::ipAddress, "::1"}}},
        RuleCase{"Ipv6BesideTimesAndWords", "at 10:30 the ab::c3d4 and fe80::1%eth0",
                 {{L::ipAddress, "ab::c3d4"}, {L::ipAddress, "fe80::1"}}},
        RuleCase{"MacJoinedToAWord", "x00:1A:2B:3C:4D:5E caf\u00e9-00-1a-2b-3c-4d-5e", {{L::ipAddress, "00-1a-2b-3c-4d-5e"}}},
        RuleCase{"Ipv4BesideWordsAndDots", "x10.0.0.1 caf\u00e910.0.0.2 10.0.0.3.5 (10.0.0.4) 1.2.3.4a",
                 {{L::ipAddress, "10.0.0.3"}, {L::ipAddress, "10.0.0.4"}}},
        RuleCase{"Ipv4AfterFullStops", "so... then. 10.0.0.5. ok.", {{L::ipAddress, "10.0.0.5"}}},
        RuleCase{"LinksOnlyAsWritten", "HTTP://example.org WWW.example.org", {}},
        RuleCase{"MacWithAGroupMore", "00:1A:2B:3C:4D:5E:6F", {{L::ipAddress, "00:1A:2B:3C:4D:5E"}}},
        RuleCase{"DobNumeric", "DOB: 01/02/1990", {{L::dateOfBirth, "01/02/1990"}}},
        RuleCase{"DobIso", "date of birth is 1990-02-01", {{L::dateOfBirth, "1990-02-01"}}},
        RuleCase{"BornOnMonthName", "Born on March 3rd, 1985", {{L::dateOfBirth, "March 3rd, 1985"}}},
        RuleCase{"BirthdayDayFirst", "birthday 3 Sept. 1985", {{L::dateOfBirth, "3 Sept. 1985"}}},
        RuleCase{"DateWithoutKeyword", "on 01/02/1990 we met", {}},
        RuleCase{"Mrn", "MRN: 12345", {{L::medicalRecordNumber, "12345"}}},
        RuleCase{"PatientIdWithoutDigit", "patient id ABCDE", {}},
        RuleCase{"PatientNumberLowerCase", "patient number abc12", {{L::medicalRecordNumber, "abc12"}}},
        RuleCase{"IbanInGroups", "IBAN DE89 3704 0044 0532 0130 00 ok", {{L::iban, "DE89 3704 0044 0532 0130 00"}}},
        RuleCase{"IbanCompact", "GB82WEST12345698765432", {{L::iban, "GB82WEST12345698765432"}}},
        RuleCase{"IbanBadCheckDigits", "IBAN DE89 3704 0044 0532 0130 01 ok", {}},
        // Keywords in capitals, among accented words, and an IBAN that ends the text.
        RuleCase{"DobInCapitalsAmongAccents", "Zo\u00EB Brannick, BORN ON 12.07.1968", {{L::dateOfBirth, "12.07.1968"}}},
        RuleCase{"MedicalRecordInCapitals", "MEDICAL RECORD NUMBER: QX-40917", {{L::medicalRecordNumber, "QX-40917"}}},
        RuleCase{"IbanEndsTheText", "pay caf\u00E9 GB82WEST12345698765432", {{L::iban, "GB82WEST12345698765432"}}},
        // Keywords whose words stand on separate lines.
        RuleCase{"DobKeywordAcrossLines", "Date of\nBirth:\u00A001/02/1990", {{L::dateOfBirth, "01/02/1990"}}},
        RuleCase{"PatientIdAcrossALineSeparator", "PATIENT\u2028ID QX-40917", {{L::medicalRecordNumber, "QX-40917"}}}));

TEST(Heuristics, OffsetsCountUtf16UnitsAndEveryHitIsARuleHit) {
    // The emoji before the card number is two UTF-16 units.
    const std::u16string text = u"\U0001F600 4111 1111 1111 1111";
    // The explicit view selects the UTF-16 overload; the table cases go through the UTF-8 one.
    const auto spans = detectHeuristics(std::u16string_view(text));
    // Stops the test on a wrong count, since the lines below index the first element.
    ASSERT_EQ(spans.size(), 1u);
    // Two units of emoji and one blank put the card at 3; its 16 digits and 3 blanks end it at 22.
    // Counting UTF-8 bytes would give 5, counting characters 2.
    EXPECT_EQ(spans[0].start, 3);
    EXPECT_EQ(spans[0].end, 22);
    EXPECT_EQ(spans[0].score, 1.0);
    EXPECT_EQ(spans[0].source, SpanSource::heuristic);
    EXPECT_EQ(spans[0].text, "4111 1111 1111 1111");
}

// The text holds link, email, SSN and the result comes back in the opposite order, so callers that
// need text order must sort, as mergeSpans does.
TEST(Heuristics, GroupsComeInOrderDigitsEmailsThenPatterns) {
    const auto spans = detectHeuristics(std::string("https://x.org a@b.com 123-45-6789"));
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].label, PiiLabel::ssn);
    EXPECT_EQ(spans[1].label, PiiLabel::email);
    EXPECT_EQ(spans[2].label, PiiLabel::url);
}

TEST(Heuristics, ManyThreadsShareTheCompiledRules) {
    const std::string text = "DOB 01/02/1990, card 4111 1111 1111 1111, mail a@b.com";
    // The single-threaded result is the reference for the 400 runs below, and its size is checked
    // so that empty results cannot agree by accident.
    const auto expected = detectHeuristics(text);
    ASSERT_EQ(expected.size(), 3u);
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts: no two threads write the same element
    // and the vector never reallocates, so no lock is needed. The slots are read only after all
    // joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                if (detectHeuristics(text) != expected) ++mismatches[static_cast<size_t>(t)];
        });
    for (auto& thread : threads) thread.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

// "0" passes because its sum is 0, while the empty string is refused although its sum would be 0
// too. Blanks and letters are refused, not skipped, so separators must be removed before the call.
TEST(Checksums, Luhn) {
    for (const char* valid : {"4111111111111111", "378282246310005", "12345678901237", "0"}) EXPECT_TRUE(isLuhnValid(valid)) << valid;
    for (const char* invalid : {"", "4111111111111112", "4111 1111 1111 1111", "411111111111111a", "1"})
        EXPECT_FALSE(isLuhnValid(invalid)) << invalid;
}

// Edge values on both sides: area 665 passes and 666 fails, 899 passes and 900 fails. Group 00 and
// serial 0000 fail as well. The input must be exactly nine bare digits, so the hyphenated form is
// refused.
TEST(Checksums, SocialSecurityNumberPlausibility) {
    for (const char* valid : {"123456789", "899999999", "665010001"}) EXPECT_TRUE(isValidSSN(valid)) << valid;
    for (const char* invalid : {"000123456", "666123456", "900123456", "123006789", "123450000", "12345678",
                                "1234567890", "12345678a", "123-45-6789"})
        EXPECT_FALSE(isValidSSN(invalid)) << invalid;
}

// Blanks, tabs, no-break spaces and lower case are accepted, hyphens are not. A valid number, with
// its first four characters moved to the end and letters turned into numbers, leaves 1 when
// divided by 97. Raising the last digit of the German example adds 1000000, which leaves 27, so
// the remainder becomes 28 and it fails. The doubled British number has 36 characters, above the
// standard's limit of 34.
TEST(Checksums, Iban) {
    for (const char* valid : {"DE89370400440532013000", "de89 3704 0044 0532 0130 00", "GB82 WEST 1234 5698 7654 32",
                              "GB82\tWEST\u00A012345698765432", "NO9386011117947"})
        EXPECT_TRUE(isValidIBAN(valid)) << valid;
    for (const char* invalid : {"DE89370400440532013001", "DE8937040044053", "D189370400440532013000",
                                "DE8X370400440532013000", "DE89-3704-0044-0532-0130-00", "NO938601111794",
                                "", "GB82WEST12345698765432GB82WEST123456"})
        EXPECT_FALSE(isValidIBAN(invalid)) << invalid;
}

} // namespace
} // namespace pii
