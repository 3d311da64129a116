/*
 * Feeds written text to the C reading calls and checks the spoken words that come back. Each
 * answer passes through a small wrapper that takes ownership of the C string, so the tests compare
 * ordinary optional strings. The expected words come from three places: tables of fixed sentences,
 * a second reader for English, and ICU's spelling for large numbers. The last tests watch shared
 * state, the decode counters that live as long as the process, so what ran earlier in the same
 * process matters to them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Normavel/Normavel.h"
#include "Normavel/fst/BundledGrammars.hpp"
#include "Platform/Text/NumberSpellOut.hpp"

namespace {

// The returned buffer belongs to the caller, so it is copied into a string first and then handed
// back to nemo_free_string. A null answer becomes nullopt, which keeps a refusal distinct from an
// empty reading and lets both be compared with plain text.
std::optional<std::string> spoken(const std::string& text, const char* language) {
    char* result = nemo_tn_fst(text.c_str(), language);
    if (result == nullptr) return std::nullopt;
    std::string out(result);
    nemo_free_string(result);
    return out;
}

// Takes no language, and its answer has the same ownership rule as in spoken: copy, then free
// through the library's own call.
std::optional<std::string> rules(const std::string& text) {
    char* result = nemo_tn_normalize(text.c_str());
    if (result == nullptr) return std::nullopt;
    std::string out(result);
    nemo_free_string(result);
    return out;
}

// No expected words are written here: the two readers check each other. A change to how one of
// them says an item therefore has to be made in the other as well, or this test fails.
TEST(GrammarLanguages, EnglishGrammarsAgreeWithTheRules) {
    // The escapes are the pound sign (00A3), the euro sign (20AC) and the degree sign (00B0).
    // Several items are near twins, such as "5:30 PM" and "17:45" or "$3m" and "$5 million", so
    // that each written shape of a class is compared.
    const char* items[] = {"12", "0", "1,234", "2024", "1,000,000", "12345", "007", "-42", "21st", "3.14", ".5",
                           "-2.05", "3/4", "1/2", "$5.50", "$1", "\u00A32.50", "\u20AC20", "5 km", "1 kg", "100%",
                           "5:30 PM", "5:00 pm", "17:45", "May 5", "May 5, 2020", "(555) 123-4567", "555-123-4567",
                           "john.smith@example.com", "jane_doe99@mail.co.uk", "help@nvidia.com", "A-B@x.xyz",
                           "www.example.org", "WWW.Example.DE", "https://www.example.com/index.html",
                           "http://test.io/a1/b-2/", "ftp://files.example.net", "example.de", "Shop.Online",
                           "192.168.0.1", "1000th", "2001st", "12,345th", "999,999th", "05/20/2018", "5-6-2018",
                           "2018-05-06", "2018.5.6", "13/01/2018", "1990s", "1800s", "'80s", "$3m", "$37K", "\u20AC2.5m",
                           "$5 million", "$0.5 trillion", "10:30:15", "1:5:09 pm", "23:59:59", "3.5 kg", "2.25 km",
                           "5 mph", "10GB", "1 sq ft", "20 \u00B0C", "2.5%", "100 ml"};
    for (const char* item : items) EXPECT_EQ(spoken(item, "en"), rules(item)) << item;
}

// Reads items in running text, where the words and punctuation around them must survive. In
// "2020!" the year becomes "twenty twenty" and the mark stays attached.
TEST(GrammarLanguages, EnglishSentences) {
    // A full stop is handled by what surrounds it: in "ended.Then" it is spoken as "dot", in
    // "e.g." and "U.S." it stays, and in "3.14" it becomes "point".
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"I have 12 apples and 3.5 pears.", "I have twelve apples and three point five pears."},
        {"It costs $5.50, not $1.", "It costs five dollars fifty cents, not one dollar."},
        {"Call (555) 123-4567 at 5:30 PM on May 5, 2020!",
         "Call five five five, one two three, four five six seven at five thirty PM on may fifth, twenty twenty!"},
        {"The 21st runner ran 5 km; 100% done.", "The twenty first runner ran five kilometers; one hundred percent done."},
        {"Write to john.smith@example.com or see www.example.org.",
         "Write to john dot smith at example dot com or see WWW dot example dot org."},
        {"It ended.Then e.g. 3.14 and U.S. stayed", "It ended dot then e.g. three point one four and U.S. stayed"},
        {"don't (really) stop", "don't (really) stop"},
        {"say \"hi\" now", "say \"hi\" now"},
    };
    // The input is added to the failure message because the table rows have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(spoken(c.text, "en"), c.expected) << c.text;
}

// In spaced text a reading covers whole words: it starts and ends at a space, a punctuation mark
// (ASCII or wide) or the text's edge, so a number glued to letters stays as written instead of
// being read in part. Text without spaces is read inside words. Only the spacing around ASCII
// marks is put back as the input had it.
TEST(GrammarLanguages, ReadingsNeverSplitAWord) {
    // Whole items are refused, not trimmed to a readable part: "10:30:61" stays although "10:30"
    // alone would read. A hyphen does part words, so "1999-2005" gives two separate years, and in
    // "COVID-19" just the number changes. In the Chinese row the 3 is read between two characters
    // with no space on either side.
    const struct {
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {
        {"en", "$37Q", "$37Q"},
        {"en", "It was $2.5x.", "It was $2.5x."},
        {"en", "10:30:61 and 1.2.3", "10:30:61 and 1.2.3"},
        {"en", "At 5:30, we left 3/4 of it.", "At five thirty, we left three quarters of it."},
        {"en", "3 in the box, 5 m away", "three in the box, five m away"},
        {"en", "1999-2005", "nineteen ninety nine-two thousand five"},
        {"en", "2+8=9", "two+eight=nine"},
        {"en", "abc123 and 123abc", "abc123 and 123abc"},
        {"en", "COVID-19", "COVID-nineteen"},
        {"en", "(12)", "(twelve)"},
        // Wide marks part words too, and keep the spacing the joining gives them.
        {"en", "\u201C12\u201D", "\u201C twelve \u201D"},
        {"fr", "Il a 12\u00A0ans.", "Il a douze \u00A0 ans."},
        {"hi", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0964", "\u0928\u092E\u0938\u094D\u0924\u0947\u0964"},
        {"de", "Ich habe 12\u20AC.", "Ich habe zw\u00F6lf Euro."},
        {"hi", "\u092E\u0947\u0930\u0947 12\u0964", "\u092E\u0947\u0930\u0947 \u092C\u093E\u0930\u0939\u0964"},
        {"zh", "\u6211\u67093\u4E2A", "\u6211\u6709\u4E09\u4E2A"},
    };
    for (const auto& c : cases) EXPECT_EQ(spoken(c.text, c.language), c.expected) << c.language << ": " << c.text;
}

// Uses the same kinds of item in each language to pin what the language itself decides. The yen or
// yuan sign is read as 人民币 in Chinese and as 円 in Japanese, and 05.03.2020 is the fifth of March
// in German, day first.
TEST(GrammarLanguages, NumbersMoneyDatesAndTimesInEveryLanguage) {
    // Rows mix several items in one sentence on purpose, so one reading must end exactly where the
    // next begins. In the German row the amount 1999 is read as one full number, and 14:30 puts
    // "Uhr" between the hour and the minutes.
    const struct {
        const char* language;
        const char* text;
        const char* expected;
    } cases[] = {
        {"de", "Ich habe 12 Äpfel und 3,5 Birnen.", "Ich habe zwölf Äpfel und drei Komma fünf Birnen."},
        {"de", "Es kostet 1999 €, um 14:30 am 05.03.2020.",
         "Es kostet eintausendneunhundertneunundneunzig Euro, um vierzehn Uhr dreißig am fünf März zweitausendzwanzig."},
        {"de", "Der 3. Platz", "Der dritte Platz"},
        {"fr", "J'ai 21 pommes et 3,5 poires.", "J'ai vingt-et-un pommes et trois virgule cinq poires."},
        {"fr", "Le 3e jour, 5 € à 14:30 le 05/03/2020.",
         "Le troisième jour, cinq euros à quatorze heures trente le cinq mars deux mille vingt."},
        {"es", "Tengo 21 manzanas y cuesta 1 €.", "Tengo veintiuno manzanas y cuesta uno euro."},
        {"es", "El 3º día a las 14:30.", "El tercero día a las catorce y treinta."},
        {"hi", "मेरे पास 12 सेब हैं।", "मेरे पास बारह सेब हैं।"},
        {"hi", "यह ₹5 का है", "यह पाँच भारतीय रुपए का है"},
        {"zh", "我有12个苹果。", "我有十二个苹果。"},
        {"zh", "2020年5月4日14:30，价格是¥5。", "二〇二〇年五月四日十四点三十分，价格是五人民币。"},
        {"ja", "りんごが12個、第3位。", "りんごが十二個、第三位。"},
        {"ja", "値段は¥5です", "値段は五円です"},
    };
    for (const auto& c : cases) EXPECT_EQ(spoken(c.text, c.language), c.expected) << c.language << ": " << c.text;
}

// ICU's words for a number, as a speaker reads them (no soft hyphens).
std::string icuWords(const char* language, std::int64_t value) {
    // A failed format becomes an empty string, which cannot equal a real reading, so the
    // comparison fails instead of the helper.
    std::string words = platform::SpellOutFormatter(language).format(value).value_or("");
    // The soft hyphen takes two bytes in UTF-8, hence the erase of 2. Each pass searches again
    // from the start and the loop ends when none is left.
    for (std::size_t at; (at = words.find("\u00AD")) != std::string::npos;) words.erase(at, 2);
    return words;
}

// Every language reads large numbers as ICU words them, up to the largest count before its
// largest unit word (below 10^12; Spanish and Hindi below 10^9), plain or grouped as the
// language writes them.
TEST(GrammarLanguages, LargeNumbersReadAsIcuWordsThem) {
    // These stay below 10^9, so they suit each language in the loop. They cluster where a new unit
    // word starts, as at 999999 and 1000000, and where zeros lie between the digits, as in
    // 1000001.
    const std::vector<std::int64_t> numbers = {10000,     10005,      21000,       100001,        101000,
                                               999999,    1000000,    1000001,     1001000,       2000000,
                                               12345678,  100000010,  100001000,   105000000,     999999999};
    // Runs from exactly 10^9 to 999999999999, the last number below 10^12. It is added just for
    // the languages that read that far.
    const std::vector<std::int64_t> beyond_a_billion = {1000000000, 1234567890, 21000000001, 999999999999};
    for (const char* language : {"de", "fr", "es", "hi", "zh", "ja"}) {
        // The code is wrapped in std::string so that the text is compared; two const char pointers
        // would compare addresses.
        const bool to_a_trillion = std::string(language) != "es" && std::string(language) != "hi";
        std::vector<std::int64_t> cases = numbers;
        if (to_a_trillion) cases.insert(cases.end(), beyond_a_billion.begin(), beyond_a_billion.end());
        for (const std::int64_t n : cases)
            EXPECT_EQ(spoken(std::to_string(n), language), icuWords(language, n)) << language << ": " << n;
    }
    // Group marks follow the language: dots in German and Spanish, a narrow or ordinary no-break
    // space in French, commas in the others. Hindi groups the last three digits and then pairs, so
    // 1234567 is written 12,34,567.
    const struct {
        const char* language;
        const char* text;
        std::int64_t value;
    } grouped[] = {
        {"de", "1.234.567", 1234567},      {"es", "12.000", 12000},
        {"fr", "1\u202F234\u202F567", 1234567}, {"fr", "12\u00A0000", 12000},
        {"hi", "12,34,567", 1234567},       {"hi", "1,234", 1234},
        {"zh", "1,234,567", 1234567},       {"ja", "10,000", 10000},
    };
    for (const auto& c : grouped) EXPECT_EQ(spoken(c.text, c.language), icuWords(c.language, c.value)) << c.language << ": " << c.text;
    // Groups of the wrong size are no one number; numbers beyond the range stay as written.
    EXPECT_NE(spoken("1.23.456", "de"), icuWords("de", 123456));
    // Three-digit groups are right for Chinese but not for Hindi above the last group. The check
    // just rules out the single number 1234567 and does not fix what is read instead.
    EXPECT_NE(spoken("1,234,567", "hi"), icuWords("hi", 1234567));
    // This is one more than 999999999999, the largest value tested above. The digits come back
    // unchanged, not as null.
    EXPECT_EQ(spoken("1000000000000", "de"), "1000000000000");
    EXPECT_EQ(spoken("1000000000", "es"), "1000000000");
}

// Separates two outcomes that a caller must not mix up: text with nothing to read is returned as
// text, while a bad language code, a null argument or malformed text gives null.
TEST(GrammarLanguages, UnreadableTextComesBackAndUnknownCodesGiveNull) {
    for (const char* language : {"en", "zh", "ja", "fr", "es", "de", "hi"}) {
        EXPECT_EQ(spoken("", language), "") << language;
        // Text of white space alone comes back byte for byte, tab included, although the next
        // check shows that spaces around words are dropped.
        EXPECT_EQ(spoken("  \t ", language), "  \t ") << language;
        // Chinese and Japanese join words without spaces, so the inner space goes too. The other
        // languages lose just the outer ones. Comparing with a std::string makes this a test of
        // text, not of addresses.
        EXPECT_EQ(spoken(" plain words ", language), language == std::string("zh") || language == std::string("ja")
                                                         ? "plainwords"
                                                         : "plain words")
            << language;
    }
    // Codes must match exactly: neither the capitals of "EN" nor the region in "en-US" is reduced
    // to "en".
    for (const char* language : {"EN", "en-US", "", "xx"}) EXPECT_EQ(spoken("12", language), std::nullopt) << language;
    // The C function is called directly because the wrapper takes a std::string, which cannot
    // carry a null pointer.
    EXPECT_EQ(nemo_tn_fst(nullptr, "en"), nullptr);
    EXPECT_EQ(nemo_tn_fst("12", nullptr), nullptr);
    // The byte C3 opens a two-byte UTF-8 sequence that never finishes. Malformed text gives null,
    // unlike valid text that simply has nothing to read.
    EXPECT_EQ(nemo_tn_fst("caf\xC3", "en"), nullptr);
}

// Starts eight first requests for one language together and then reads the decode counters. The
// counters never restart within a process, so the test has meaning just while the Japanese count
// is still zero.
TEST(GrammarLanguages, ConcurrentFirstCallsDecodeEachGrammarOnce) {
    using normavel::fst::BundledGrammar;
    using normavel::fst::bundled_grammar_decodes;
    // Each test runs in a process of its own under ctest; run by hand after other tests, the
    // Japanese grammars may already be loaded.
    if (bundled_grammar_decodes(BundledGrammar::ja_classify) != 0) GTEST_SKIP() << "Japanese already loaded";
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // moves. That is why no lock is needed.
    std::vector<std::optional<std::string>> results(8);
    // The index is captured by value because the loop changes it while the threads run; results is
    // captured by reference so that the answers outlive them.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = spoken("12個", "ja"); });
    // Joining makes the threads' writes visible before results is read. A std::thread destroyed
    // while still joinable would end the program.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "十二個");
    EXPECT_EQ(bundled_grammar_decodes(BundledGrammar::ja_classify), 1u);
    // A reading needs both halves of the language's pair, so the verbalizing half must show one
    // decode as well.
    EXPECT_EQ(bundled_grammar_decodes(BundledGrammar::ja_verbalize), 1u);
    EXPECT_EQ(bundled_grammar_decodes(BundledGrammar::zh_classify), 0u) << "other languages stay stored";
    EXPECT_EQ(spoken("3", "ja"), "三");
    EXPECT_EQ(bundled_grammar_decodes(BundledGrammar::ja_classify), 1u) << "a second request decodes nothing";
}

// Visits each enum value from 0 up to the count, which relies on the enumerators being numbered
// without gaps from zero.
TEST(GrammarLanguages, EveryBundledGrammarDecodes) {
    for (std::size_t i = 0; i < normavel::fst::bundled_grammar_count; ++i) {
        const auto grammar = static_cast<normavel::fst::BundledGrammar>(i);
        EXPECT_FALSE(normavel::fst::stored_grammar(grammar).empty()) << normavel::fst::bundled_grammar_name(grammar);
        // Called for its loading effect; the returned grammar is not used.
        normavel::fst::bundled_grammar(grammar);
        // The count is 1 whether this call did the decoding or an earlier test did, so this check
        // does not depend on test order.
        EXPECT_EQ(normavel::fst::bundled_grammar_decodes(grammar), 1u);
    }
}

} // namespace
