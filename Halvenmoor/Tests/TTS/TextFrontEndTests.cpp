/*
 * Pins how numbers, dates, times and Roman numerals become words before synthesis.
 * SayAsInterpreter reads one piece of content as a stated kind. normalizeEnglishText works on
 * running text: Roman numerals first, then a grammar function, and the fallback rules only when
 * the grammar gives nothing or changes nothing. NemoTextNormalizer takes a whole text and a
 * language. Expected strings are exact, including hyphens and spaces.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/EnglishTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/NemoTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SayAsInterpreter.hpp"

namespace {

using halvenmoor::SayAsInterpreter;

struct SayAsCase {
    const char* content;
    const char* kind;
    // No format and an empty format are different values; {} in the table means none.
    std::optional<const char*> format;
    const char* expected;
};

// The kind is trimmed and compared without case, so " Cardinal " works, while an unknown kind such
// as "spell out" returns the content with its spaces. Content that a kind cannot read also comes
// back unchanged, for example "5/0" as a fraction. Digits differ: other characters are dropped, so
// "abc" gives an empty string.
TEST(SayAsInterpreter, ReadsEveryKind) {
    // Years change form at the edges: 2009 is "two thousand nine", but 2010 is read in pairs.
    // Dates default to month first, so 13/01/2020 has no valid month and stays; a format also sets
    // the spoken order. Characters are joined with a space, and a space is itself a character, so
    // "a b" gets three spaces between its letters.
    const SayAsCase cases[] = {
        {"1,234", "cardinal", {}, "one thousand two hundred thirty-four"},
        {"3.5", "cardinal", {}, "thirty-five"},
        {"1e6", "number", {}, "sixteen"},
        {"-7", "cardinal", {}, "minus seven"},
        {"\u00BD", "cardinal", {}, "\u00BD"},
        {"10-20", "cardinal", {}, "10-20"},
        {"  42 ", " Cardinal ", {}, "forty-two"},
        {" 42 ", "spell out", {}, " 42 "},
        {"21st", "ordinal", {}, "twenty-first"},
        {"3rd", "ordinal", {}, "third"},
        {"111", "ordinal", {}, "one hundred eleventh"},
        {"112", "ordinal", {}, "one hundred twelfth"},
        {"20", "ordinal", {}, "twentieth"},
        {"100", "ordinal", {}, "one hundredth"},
        {"0", "ordinal", {}, "zeroth"},
        {"1999", "year", {}, "nineteen ninety-nine"},
        {"'99", "year", {}, "ninety-nine"},
        {"1990s", "year", {}, "nineteen ninety"},
        {"1000", "year", {}, "ten hundred"},
        {"2000", "year", {}, "two thousand"},
        {"2009", "year", {}, "two thousand nine"},
        {"2100", "year", {}, "twenty-one hundred"},
        {"1905", "year", {}, "nineteen oh five"},
        {"2010", "year", {}, "twenty ten"},
        {" abc ", "year", {}, " abc "},
        {"2024", "digits", {}, "two zero two four"},
        {"A1B2", "digits", {}, "one two"},
        {"abc", "digits", {}, ""},
        {"+1 (555) 010-9999", "telephone", {}, "one five five five zero one zero nine nine nine nine"},
        {"a b", "characters", {}, "a   b"},
        {"12/25/2023", "date", {}, "December twenty-fifth twenty twenty-three"},
        {"25/12/2023", "date", "dmy", "twenty-fifth December twenty twenty-three"},
        {"2023-12-25", "date", "ymd", "twenty twenty-three December twenty-fifth"},
        {"12/25/2023", "date", "MDY", "December twenty-fifth twenty twenty-three"},
        {"7/4", "date", "md", "July fourth"},
        {"31", "date", "d", "thirty-first"},
        {"2", "date", "m", "February"},
        {"0", "date", "m", "0"},
        {"13/01/2020", "date", {}, "13/01/2020"},
        {"3:00", "time", {}, "three o'clock"},
        {"3:05", "time", {}, "three oh five"},
        {"14:30", "time", {}, "fourteen thirty"},
        {"12:30:15", "time", {}, "twelve thirty"},
        {"0:30", "time", {}, "zero thirty"},
        {"3:45 PM", "time", {}, "3:45 PM"},
        {"7", "time", {}, "7"},
        {"5'30\"", "time", {}, "five minutes thirty seconds"},
        {"1'", "time", {}, "one minute"},
        {"45\"", "time", {}, "forty-five seconds"},
        {"0'", "time", {}, "0'"},
        {"1/2", "fraction", {}, "one half"},
        {"3/4", "fraction", {}, "three quarters"},
        {"3/8", "fraction", {}, "three eighths"},
        {"1/20", "fraction", {}, "one twentieth"},
        {"2/2", "fraction", {}, "two halves"},
        {"-1/4", "fraction", {}, "minus one quarters"},
        {"0/3", "fraction", {}, "zero thirds"},
        {"1 1/2", "fraction", {}, "one and one half"},
        {"2+3/4", "fraction", {}, "two and three quarters"},
        {"5/0", "fraction", {}, "5/0"},
        {"1/2/3", "fraction", {}, "1/2/3"},
        {" text ", "unknown", {}, " text "},
    };
    for (const auto& c : cases) {
        // The view points into a string literal, so it outlives the call, and a missing format
        // stays nullopt.
        const auto format = c.format ? std::optional<std::string_view>(*c.format) : std::nullopt;
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, c.kind, format), c.expected) << c.kind << ": " << c.content;
    }
}

// A result equal to the input counts as no result, so this grammar lets the fallback rules run on
// each row of the table below.
std::optional<std::string> unchangedByGrammar(const std::string& text) { return text; }

// Forms that could be plain letters, such as (v) and (x), stay when alone, and so does (IV); but
// (X) becomes ten beside (ii). Malformed numerals like (iiii) are left.
TEST(EnglishTextNormalizer, RomanNumeralsAndFallbackRules) {
    // The fallback writes no hyphens, unlike SayAsInterpreter. 1999 is read in pairs, 2100 as a
    // full number, and 007 digit by digit because of its leading zeros. A clock time needs a valid
    // hour and minute and an a.m. or p.m. mark, so 3:75 PM, 0:30 PM and a bare 12:30 stay.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Sections (ii) and (iv)", "Sections (two) and (four)"},
        {"See (IV) here", "See (IV) here"},
        {"See (v) here", "See (v) here"},
        {"See (x) here", "See (x) here"},
        {"See (i) here", "See (one) here"},
        {"See (xi) here", "See (eleven) here"},
        {"Both (X) and (ii)", "Both (ten) and (two)"},
        {"(iiii) and (vv) and (ic)", "(iiii) and (vv) and (ic)"},
        {"iii. Results", "three. Results"},
        {"see, iv) below", "see, four) below"},
        {"at 3:45 PM", "at three forty five p m"},
        {"at 12:30 a.m.", "at twelve thirty a m"},
        {"at 3:75 PM or 0:30 PM", "at 3:75 PM or 0:30 PM"},
        {"the '80s and 80s", "the eighties and eighties"},
        {"the 1990s", "the nineteen nineties"},
        {"85s 00s 0000s", "85s 00s 0000s"},
        {"pi is 3.14", "pi is three point one four"},
        {"1.2.3 and a3.14", "1.2.3 and a3.14"},
        {"the 21st, not 21th or 21ST", "the twenty first, not 21th or 21ST"},
        {"agent 007", "agent zero zero seven"},
        {"in 1999", "in nineteen ninety nine"},
        {"2100 and 999", "two thousand one hundred and nine hundred ninety nine"},
        {"1,000 and 12:30", "1,000 and 12:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halvenmoor::normalizeEnglishText(c.text, unchangedByGrammar), c.expected) << c.text;
}

TEST(EnglishTextNormalizer, GrammarResultWinsAfterTheRomanPass) {
    // The brackets show exactly what the grammar received: "(two)" proves that the Roman pass ran
    // before it, and the surviving 12 that no fallback rule ran after it.
    const auto shouting = [](const std::string& text) -> std::optional<std::string> { return "<" + text + ">"; };
    EXPECT_EQ(halvenmoor::normalizeEnglishText("Parts (ii) and 12", shouting), "<Parts (two) and 12>");
    const auto nothing = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(halvenmoor::normalizeEnglishText("in 1999", nothing), "in nineteen ninety nine");
    EXPECT_EQ(halvenmoor::normalizeEnglishText("I have 12 apples."), "I have twelve apples.");
    EXPECT_EQ(halvenmoor::letterNameOverrideWords(), (std::set<std::string>{"AI", "US"}));
}

TEST(NemoTextNormalizer, BridgesSevenLanguages) {
    using halvenmoor::NemoTextNormalizer;
    EXPECT_EQ(NemoTextNormalizer::normalize("I have 12 apples.", NemoTextNormalizer::Language::english),
              "I have twelve apples.");
    EXPECT_EQ(NemoTextNormalizer::normalize("Ich habe 12 Äpfel.", NemoTextNormalizer::Language::german),
              "Ich habe zwölf Äpfel.");
    EXPECT_EQ(NemoTextNormalizer::normalize("   ", NemoTextNormalizer::Language::french), "   ");
    EXPECT_EQ(NemoTextNormalizer::normalize("", NemoTextNormalizer::Language::english), "");
    // The length is explicit because construction from a C string would stop at the NUL. The space
    // after \0 matters too: without it, the digits would join the octal escape. Such text comes
    // back whole and not normalized.
    const std::string withNul("12\0 34", 6);
    EXPECT_EQ(NemoTextNormalizer::normalize(withNul, NemoTextNormalizer::Language::english), withNul);
    for (const char* code : {"en", "zh", "ja", "fr", "es", "de", "hi"}) {
        const auto language = NemoTextNormalizer::languageFromRawValue(code);
        // Ends the test on an unknown code, since the next line dereferences the optional.
        ASSERT_TRUE(language) << code;
        EXPECT_EQ(NemoTextNormalizer::rawValue(*language), code);
    }
    // Codes match exactly, with no case folding and no region suffix.
    EXPECT_FALSE(NemoTextNormalizer::languageFromRawValue("EN"));
    EXPECT_FALSE(NemoTextNormalizer::languageFromRawValue("en-US"));
    EXPECT_TRUE(NemoTextNormalizer::isAvailable);

    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the storage never
    // moves under them.
    std::vector<std::string> results(6);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            results[i] = NemoTextNormalizer::normalize("12", NemoTextNormalizer::Language::spanish);
        });
    // Each thread must be joined before results is read, and before its std::thread is destroyed,
    // which would otherwise end the program.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "doce");
}

} // namespace
