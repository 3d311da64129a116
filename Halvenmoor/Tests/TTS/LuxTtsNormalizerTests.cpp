// The LuxTTS English normaliser: punctuation, abbreviations and the number passes.

#include <gtest/gtest.h>

#include "Halvenmoor/TTS/LuxTts/LuxTtsEnglishNormalizer.hpp"

namespace halvenmoor {
namespace {

// The passes leave runs of spaces around replaced numbers; compare with them collapsed.
std::string luxSquashed(const std::string& text) {
    // A space is kept only after a non-space character, which drops leading and repeated ones; a
    // single trailing space can survive the loop and is popped afterwards. "  twelve  dollars "
    // becomes "twelve dollars".
    std::string out;
    for (const char c : text)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(LuxTtsEnglishNormalizer, ReadsTextTheWayTheTableSays) {
    // The rows pin the edges between readings. 1000 and 3000 are read as plain numbers, while
    // 1001, 1905 and 2010 are read in pairs, with 2000 and 2007 as exceptions. Thousands commas go
    // before the reading is chosen, so "£1,250" and "$1250" both give "twelve fifty". An ordinal
    // follows the value and not the written suffix: "1th" is "first".
    const std::pair<const char*, const char*> cases[] = {
        {"Mr. Smith", "mister. Smith"},
        {"MRS", "misess"},
        {"Strs", "Strs"},
        {"£1,250", "twelve fifty pounds"},
        {"$1250", "twelve fifty dollars"},
        {"$12.50", "twelve dollars, fifty cents"},
        {"$1.01", "one dollar, one cent"},
        {"$1.05", "one dollar, five cents"},
        {"$0.00", "zero dollars"},
        {"$1.2.3", "one point two . three dollars"},
        {"1/2", "one half"},
        {"3/4", "three quarters"},
        {"2/3", "two third"},
        {"3/8", "three eighth"},
        {"12.5%", "twelve point five percent"},
        {"21st", "twenty-first"},
        {"12th", "twelfth"},
        {"3rd", "third"},
        {"1th", "first"},
        {"1999th", "one thousand, nine hundred ninety-ninth"},
        {"1905", "nineteen oh five"},
        {"1900", "nineteen hundred"},
        {"1984", "nineteen eighty-four"},
        {"2000", "two thousand"},
        {"2007", "two thousand seven"},
        {"2010", "twenty ten"},
        {"2024", "twenty twenty-four"},
        {"2100", "twenty-one hundred"},
        {"1000", "one thousand"},
        {"3000", "three thousand"},
        {"1001", "ten oh one"},
        {"305", "three hundred five"},
        {"1,234,567", "one million, two hundred thirty-four thousand, five hundred sixty-seven"},
        {"0", "zero"},
        // Beyond the reader's range a number is read digit by digit.
        {"1234567890123456789012345", "one two three four five six seven eight nine zero one two three four five six seven "
                                      "eight nine zero one two three four five"},
        {"$99999999999999999999", "nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine "
                                  "nine nine dollars"},
        {"Dr. Who, etc.", "doctor. Who, et cetera."},
        {"wait...", "wait…"},
        {"wait⋯ ···・・・", "wait… ……"},
        {"a，b。“c”’", "a,b.\"c\"'"},
    };
    // The input is streamed into the failure text because all rows share this one line; EXPECT
    // lets the remaining rows run.
    for (const auto& [input, expected] : cases) EXPECT_EQ(luxSquashed(LuxTtsEnglishNormalizer::normalize(input)), expected) << input;
    // The spaces the passes leave stay.
    EXPECT_EQ(LuxTtsEnglishNormalizer::normalize("$12.50"), "  twelve  dollars,  fifty  cents ");
}

TEST(LuxTtsEnglishNormalizer, NumberAndOrdinalWords) {
    EXPECT_EQ(LuxTtsEnglishNormalizer::numberWords(47), "forty-seven");
    // Trillion is the largest scale word used here, so 10^15 is read as a thousand of them.
    EXPECT_EQ(LuxTtsEnglishNormalizer::numberWords(1000000000000000ULL), "one thousand trillion");
    // Groups that are zero are left out: neither millions nor thousands are spoken between "two
    // billion" and "one".
    EXPECT_EQ(LuxTtsEnglishNormalizer::numberWords(2000000001ULL), "two billion, one");
    // ordinalWords works on words that are already spelled out and changes just the last one, even
    // after a hyphen. The three inputs cover an irregular form, a plain "th" and a final "y" that
    // turns into "ieth".
    EXPECT_EQ(LuxTtsEnglishNormalizer::ordinalWords("ninety-nine"), "ninety-ninth");
    EXPECT_EQ(LuxTtsEnglishNormalizer::ordinalWords("one hundred"), "one hundredth");
    EXPECT_EQ(LuxTtsEnglishNormalizer::ordinalWords("twenty"), "twentieth");
}

} // namespace
} // namespace halvenmoor
