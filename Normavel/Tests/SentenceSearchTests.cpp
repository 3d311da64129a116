/*
 * Follows a sentence through its stages: cutting it into tokens, offering runs of tokens to a
 * rewriter with the longest first, and joining the result with regular spacing. The first tests
 * use hand-written rewriters to isolate the cutting, the joining and the search. Later ones run
 * the real spoken-to-written and written-to-spoken conversions, on whole sentences and on single
 * items. A single item is converted as a whole, while a sentence goes through the search, so the
 * same words can give different results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Normavel/Cascades.hpp"
#include "Normavel/SentenceSearch.hpp"

namespace normavel {
namespace {

// Glues each token's leading space to its text, so that one list shows both where the cuts fall
// and where a space was seen. The second token of "a b" appears as " b".
std::vector<std::string> texts(const std::vector<Pretoken>& tokens) {
    std::vector<std::string> out;
    for (const auto& token : tokens) out.push_back(token.space_before + token.text);
    return out;
}

TEST(SentenceSearch, CutsWordsAtEdgeAndSplitMarks) {
    // A full stop inside a token stays, but one at its edge is cut off: "U.S." gives "U.S" and
    // ".". Apostrophes and exclamation marks cut even between letters, while a hyphen does not. A
    // run of mixed white space is recorded as a single space.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"(twenty-one),", {"(", "twenty-one", ")", ","}},
        {"don't", {"don", "'", "t"}},
        {"3.5", {"3.5"}},
        {"U.S.", {"U.S", "."}},
        {"wow!really", {"wow", "!", "really"}},
        {"'hello'", {"'", "hello", "'"}},
        {"?!", {"?", "!"}},
        {"a \t\n b", {"a", " b"}},
        {"2\u20135 \u00a7x", {"2", "\u2013", "5", " \u00a7", "x"}},
    };
    for (const auto& [sentence, expected] : cases) EXPECT_EQ(texts(pretokenize(sentence)), expected) << sentence;
}

TEST(SentenceSearch, JoinsUntouchedTokensWithNormalisedSpacing) {
    // Refuses every span, so any difference between input and output comes from the joining alone.
    const auto nothing = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // "don't" and "wow!really" are both cut in three, yet just the exclamation mark gains a space
    // after it. The en dash in 2–5 is a token of its own and gains one too; the hyphen in "2-5"
    // was never cut.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a \t\n  b", "a b"},
        {"wow!really", "wow! really"},
        {"(a)b", "(a) b"},
        {"don't U.S. 3.5", "don't U.S. 3.5"},
        {"... ?!", "... ?!"},
        {"2\u20135", "2\u2013 5"},
        {"2-5", "2-5"},
    };
    for (const auto& [sentence, expected] : cases) EXPECT_EQ(span_search(pretokenize(sentence), 16, nothing), expected);
}

TEST(SentenceSearch, TakesTheLongestAcceptedSpanAndRejectsEchoes) {
    // Records the spans in the order they are offered, since the result alone cannot show which
    // ones were skipped.
    std::vector<std::string> offered;
    const auto rewrite = [&](std::string_view span) -> std::optional<std::string> {
        offered.emplace_back(span);
        if (span == "b c") return std::string("BC");
        if (span == "c d") return std::string("CD");
        if (span == "a") return std::string("  a ");  // differs only by white space: rejected
        if (span == "d") return std::string("   ");    // empty once trimmed: rejected
        return std::nullopt;
    };
    // Trace: the spans from "a" end in an echo, so "a" stays. From "b", "b c d" is refused and "b
    // c" gives "BC". The search resumes at "d", whose blank answer is rejected.
    EXPECT_EQ(span_search(pretokenize("a b c d"), 3, rewrite), "a BC d");
    // From "b" the spans "b c d" then "b c" are tried; "c" is never offered again once inside a span.
    EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string("c d")), 0);

    // Without this, the multi-word spans of the first run would fail the loop below.
    offered.clear();
    // With a limit of 0 a span can hold no more than a single word, so neither "b c" nor "c d" can
    // match.
    EXPECT_EQ(span_search(pretokenize("a b c d"), 0, rewrite), "a b c d");
    for (const auto& span : offered) EXPECT_EQ(span.find(' '), std::string::npos) << span;
}

TEST(SentenceSearch, SpokenToWrittenSentences) {
    // Some rows pin what must not change: "zero" and the capitalised "Twelve" stay as words.
    // Others pin how far a span reaches: "a hundred and five" takes in its article and "and",
    // while "five a day" leaves "a" behind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t ", ""},
        {"I have twenty one apples", "I have 21 apples"},
        {"pi is three point one four", "pi is 3.14"},
        {"add three quarters of a cup", "add 3/4 of a cup"},
        {"the twenty first century", "the 21st century"},
        {"zero apples, Twelve", "zero apples, Twelve"},
        // Only spans of up to four words reach the cardinal step; the decimal class reads "… thousand".
        {"one hundred twenty three thousand four hundred fifty six", "123 thousand 456"},
        {"minus five degrees", "-5 degrees"},
        {"wait a second", "wait a 2nd"},
        // Joining words at a span's edge stay in the sentence.
        {"born in nineteen ninety five and moved", "born in 1995 and moved"},
        {"she said and five more", "she said and 5 more"},
        {"eat five a day", "eat 5 a day"},
        {"a hundred and five people", "105 people"},
    };
    // The last two arguments are options, both off here: the aviation reading of numbers, and
    // keeping "second" as a word.
    for (const auto& [sentence, expected] : cases)
        EXPECT_EQ(itn_normalize_sentence(sentence, 16, false, false), expected) << sentence;
}

// Spans of plain ASCII text are offered only to the classes that may end on their last word;
// these cases sit at the edges of those tests: words glued to a scale, zone or decade, marks
// inside a word, capitals, and spans with other characters, which take every class.
TEST(SentenceSearch, SpokenSpansOfEveryShapeReachTheirClass) {
    // The apostrophe in "o'clock" is cut during tokenizing, so the span must be put back together
    // without spaces before the time class can know it. "the twentieth of may" takes its article
    // into the match and gives "20 may".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"we saw the nineteentwenties again", "we saw the 1920s again"},
        {"in two thousandfive we left", "in 2005 we left"},
        {"it cost fivemillion", "it cost 5 million"},
        {"meet at fivegmt please", "meet at 05:00 gmt please"},
        {"at five o'clock sharp", "at 05:00 sharp"},
        {"we sold three halves", "we sold 3/2"},
        {"the twentieth of may", "20 may"},
        {"call w w w dot example dot com now", "callwww.example.comnow"},
        {"FIVE DOLLARS and TWENTY CENTS", "$5.20"},
        {"n\u00E9gatif five dollars caf\u00E9", "n\u00E9gatif $5 caf\u00E9"},
        {"doctor twenty two", "dr. twenty two"},
        {"he said comma then left", "he said , then left"},
    };
    for (const auto& [sentence, expected] : cases)
        EXPECT_EQ(itn_normalize_sentence(sentence, 16, false, false), expected) << sentence;
}

// Changes one option at a time. With the last one on, "second" stays a word at the end or start of
// a sentence and after "the".
TEST(SentenceSearch, SpokenToWrittenOptions) {
    EXPECT_EQ(itn_normalize_sentence("wait a second", 16, false, true), "wait a second");
    EXPECT_EQ(itn_normalize_sentence("Second place", 16, false, true), "Second place");
    EXPECT_EQ(itn_normalize_sentence("the second place", 16, false, false), "the 2nd place");
    EXPECT_EQ(itn_normalize_sentence("the second place", 16, false, true), "the second place");
    // The parts are written side by side, 7 and then 47, giving 747.
    EXPECT_EQ(itn_normalize_sentence("flight seven forty seven", 16, true, false), "flight 747");
    // With the aviation reading on, the plain cardinal step is never tried.
    EXPECT_EQ(itn_normalize_sentence("one two three four five six seven", 16, true, false), "1234567");
    // A limit of 1 offers "twenty" and "one" separately, so they become 20 and 1 and never 21.
    EXPECT_EQ(itn_normalize_sentence("twenty one", 1, false, false), "20 1");
}

TEST(SentenceSearch, SingleSpokenItems) {
    // The long number becomes 123456 here but "123 thousand 456" in a sentence, because the whole
    // text is tried at once. Outer spaces are dropped, and text that no class reads is returned as
    // it was.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  three point one four ", "3.14"},
        {"twenty first", "21st"},
        {"one half", "1/2"},
        {"one hundred twenty three thousand four hundred fifty six", "123456"},
        {"zero", "zero"},
        {"hello there", "hello there"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(itn_normalize(text), expected) << text;
}

TEST(SentenceSearch, WrittenToSpoken) {
    // Text that no class reads, such as "hello", is returned unchanged and not reported as a
    // failure.
    const std::vector<std::pair<std::string, std::string>> items = {
        {" 3/4 ", "three quarters"},
        {"21st", "twenty first"},
        {"1.5 million", "one point five million"},
        {"1,234", "one thousand two hundred and thirty four"},
        {"hello", "hello"},
    };
    for (const auto& [text, expected] : items) EXPECT_EQ(tn_normalize(text), expected) << text;

    // "1 1/2" must be taken as one span, or the 1 would be read apart from the half. In "1.5 M"
    // just the number is read, unlike "1.5 million". Backticks are replaced in pairs from the
    // left, so three give one quotation mark and one backtick, and a lone one stays.
    const std::vector<std::pair<std::string, std::string>> sentences = {
        {"", ""},
        {"I have 1,234 apples", "I have one thousand two hundred and thirty four apples"},
        {"Add 1 1/2 cups, then wait.", "Add one and a half cups, then wait."},
        {"It costs 1.5 M now", "It costs one point five M now"},
        {"the 3rd (and 4th) time", "the third (and fourth) time"},
        {"``quoted''", "\"quoted''"},
        {"a ` b", "a ` b"},
        {"```x", "\"`x"},
    };
    for (const auto& [text, expected] : sentences) EXPECT_EQ(tn_normalize_sentence_with_max_span(text, 16), expected) << text;
}

} // namespace
} // namespace normavel
