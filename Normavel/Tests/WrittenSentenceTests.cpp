#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Normavel/Cascades.hpp"
#include "Normavel/Normavel.h"
#include "Normavel/tn/en/Address.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Electronic.hpp"
#include "Normavel/tn/en/Measure.hpp"
#include "Normavel/tn/en/Money.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/Ranges.hpp"
#include "Normavel/tn/en/Serial.hpp"
#include "Normavel/tn/en/Telephone.hpp"
#include "Normavel/tn/en/Time.hpp"
#include "Normavel/tn/en/WordClasses.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel {
namespace {

std::vector<std::string> read_lines(const std::string& name) {
    std::ifstream file(std::string(VELLACORD_TEST_FIXTURES_DIR) + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST(WrittenCascades, EachClassAnswersAtItsPlace) {
    const std::vector<std::pair<std::string, std::string>> items = {
        {"2+2=4", "two plus two equals four"},             // math before range
        {"Chapter IV", "Chapter four"},                     // roman
        {"$5.50", "five dollars fifty cents"},              // money
        {"5 km", "five kilometers"},                        // measure
        {"1995", "nineteen ninety five"},                   // date before cardinal
        {"2000", "two thousand"},                           // no bare year: cardinal
        {"5:30 pm", "five thirty PM"},                      // time
        {"3/4", "three quarters"},                          // fraction before electronic
        {"input/output", "input slash output"},             // electronic
        {"1990-2000", "nineteen ninety to two thousand"},   // range
        {"555-123-4567", "five five five, one two three, four five six seven"},  // telephone
        {"21st", "twenty first"},
        {"3.14", "three point one four"},
        {"12345", "one two three four five"},
        // The address and serial classes read spans of a sentence only.
        {"123 Main St", "123 Main St"},
        {"AB12", "AB12"},
        {"  nothing here  ", "nothing here"},
    };
    for (const auto& [text, expected] : items) EXPECT_EQ(tn_normalize(text), expected) << text;

    const std::vector<std::pair<std::string, std::string>> sentences = {
        {"Ship AB12 to 123 Main St", "Ship AB twelve to one twenty three Main Street"},
        {"Take the 5:30 pm train.", "Take the five thirty PM train."},
        {"Costs rose 10%, or $2.5m.", "Costs rose ten percent, or two point five million dollars."},
    };
    for (const auto& [text, expected] : sentences)
        EXPECT_EQ(tn_normalize_sentence_with_max_span(text, 16), expected) << text;
}

// A reading covers its own item only: the comma after a number, the words after an address and
// the words around an equation stay in the sentence and are read by their own classes.
TEST(WrittenCascades, ReadingsLeaveTheirNeighbours) {
    const std::vector<std::pair<std::string, std::string>> sentences = {
        {"I have 5, maybe 6.", "I have five, maybe six."},
        {"Pick 1,000, 2,000 or 3,000.", "Pick one thousand, two thousand or three thousand."},
        {"It cost $5, not $6.", "It cost five dollars, not six dollars."},
        {"It weighs 5, kg or so.", "It weighs five, kg or so."},
        {"Is it $5.? Or $5.50.", "Is it five dollars.? Or five dollars fifty cents."},
        {"On May 5, we met.", "On may fifth, we met."},
        {"We saw 3 cats at 12 Main St", "We saw three cats at twelve Main Street"},
        {"She moved to 12 Main St, Springfield, IL 62704 in the 1990s.",
         "She moved to twelve Main Street, Springfield, Illinois six two seven zero four in the nineteen nineties."},
        {"Chapter IV says 2+2=4 and 1/4 of 100 people agreed.",
         "Chapter four says two plus two equals four and one quarter of one hundred people agreed."},
        {"so x = 10 and Dr Smith agrees", "so x equals ten and doctor Smith agrees"},
    };
    for (const auto& [text, expected] : sentences)
        EXPECT_EQ(tn_normalize_sentence_with_max_span(text, 16), expected) << text;
}

TEST(WrittenCascades, MixedParagraphMatchesItsSpokenText) {
    const auto written = read_lines("mixed-paragraph.txt");
    const auto spoken = read_lines("mixed-paragraph.spoken.txt");
    ASSERT_FALSE(written.empty());
    ASSERT_EQ(written.size(), spoken.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        char* result = nemo_tn_normalize_sentence(written[i].c_str());
        ASSERT_NE(result, nullptr) << written[i];
        EXPECT_EQ(std::string(result), spoken[i]) << "line " << i + 1;
        nemo_free_string(result);
    }
}

using ClassParse = std::optional<std::string> (*)(std::string_view);

// Numbers, symbols, addresses and phone numbers, each also cut at every byte from either end.
std::vector<std::string> sweep_inputs() {
    const std::vector<std::string> seeds = {
        "$1,234.56", "US$5", "\u20ac2.5m", "\u00a31.01/hr", "\u20a9100", "\u00a5-5", "$15 / mo",
        "10x20 m\u00b2", "5 kg/m\u00b3", "25\u00b0C", "1.5-inch", "-1.5 km", "5 million km", "1,000 sq ft",
        "May 5, 2020", "Sept. 5th, 2021", "2020-01-05", "13/06/2020", "'90s", "1990 s", "3q 19", "1066 a.d.",
        "10:30 a.m. e.s.t", "10:05:30", "5.30pm", "12:", "Chapter IV", "Volume VIII", "3.5+1=4.5", "x = 10",
        "mid-1990s", "$5-$10", "5-10 km", "1990-95", "A+B2", "20/a", "#1", "\u20ac5", "B-12",
        "123 N Main St, Springfield, IL 62704", "https://www.nvidia.com/page?id=5", "http://", "FILE:///a.json",
        "first.last@company.io", "a@b@c", "192.168.0.1", "www.earlyaccessprogram.co.uk", "input / output",
        "+44 20 7946 0958", "+1-", "1-800-GO-HOME", "(555) 123-4567", "99999999999999999999999999",
        "-9223372036854775808", "\u0130 caf\u00e9 \u2013 \u00a7", "``x''", "",
    };
    std::vector<std::string> inputs;
    for (const auto& seed : seeds) {
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
            inputs.push_back(seed.substr(0, cut));
            inputs.push_back(seed.substr(cut));
        }
    }
    for (int n = -50; n <= 2200; n += 7) {
        const std::string digits = std::to_string(n);
        for (const std::string_view form : {"", "$", "s", "th", " km", ":", "-", "/", "x", "Q"})
            inputs.push_back(digits + std::string(form));
    }
    return inputs;
}

TEST(WrittenCascades, NoInputCrashesOrYieldsInvalidUtf8) {
    const std::vector<ClassParse> classes = {
        tn::en::whitelist::parse, tn::en::math::parse,     tn::en::roman::parse,      tn::en::money::parse,
        tn::en::measure::parse,   tn::en::address::parse,  tn::en::date::parse,       tn::en::time::parse,
        tn::en::fraction::parse,  tn::en::electronic::parse, tn::en::range::parse,    tn::en::telephone::parse,
        tn::en::ordinal::parse,   tn::en::decimal::parse,  tn::en::cardinal::parse,   tn::en::serial::parse,
        tn::en::word::parse,
    };
    const auto inputs = sweep_inputs();
    ASSERT_GT(inputs.size(), 2000u);
    std::size_t answers = 0;
    for (const auto& input : inputs) {
        // Cuts inside a character give ill-formed text: such input must not crash anything, and
        // only well-formed input is held to well-formed output.
        const bool well_formed = platform::isWellFormedUtf8(input);
        for (const ClassParse parse : classes) {
            const auto result = parse(input);
            if (!result) continue;
            ++answers;
            if (well_formed) {
                EXPECT_TRUE(platform::isWellFormedUtf8(*result)) << input << " → " << *result;
            }
        }
        const std::string item = tn_normalize(input);
        const std::string sentence = tn_normalize_sentence_with_max_span(input, 16);
        if (well_formed) {
            EXPECT_TRUE(platform::isWellFormedUtf8(item)) << input;
            EXPECT_TRUE(platform::isWellFormedUtf8(sentence)) << input;
        }
    }
    EXPECT_GT(answers, inputs.size());
}

} // namespace
} // namespace normavel
