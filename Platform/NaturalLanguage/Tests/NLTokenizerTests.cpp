/*
 * Pins down which UTF-16 ranges the tokenizer yields for words and sentences, mostly by cutting
 * each range back out of the tokenizer's own string so that expectations read as plain text.
 */
#include <gtest/gtest.h>

#include "Platform/NaturalLanguage/NLTokenizer.hpp"

using platform::NLTokenizer;
using platform::NLTokenUnit;
using platform::Utf16Range;

namespace {

// With no range given, the tests expect tokens from the whole text set last.
std::vector<std::string> texts(const NLTokenizer& tokenizer, std::optional<Utf16Range> range = {}) {
    std::vector<std::string> result;
    for (const auto& token : tokenizer.tokens(range)) result.push_back(tokenizer.string().substring(token));
    return result;
}

} // namespace

TEST(NLTokenizer, WordsLeaveOutSpacesAndPunctuation) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"Don't call Anna's mum, OK?", {"Don't", "call", "Anna's", "mum", "OK"}},
        {"Smith-Jones (née Ōtsuka) paid £3.50 at 10:30…", {"Smith", "Jones", "née", "Ōtsuka", "paid", "3.50", "at", "10", "30"}},
        {"我们在北京工作", {"我们", "在", "北京", "工作"}},
        {"  \n\t ", {}},
        {"", {}},
    };
    // One tokenizer serves every case, so words left over from an earlier text would show up in
    // the two cases that expect none.
    NLTokenizer tokenizer(NLTokenUnit::word);
    for (const auto& c : cases) {
        tokenizer.setString(c.text);
        EXPECT_EQ(texts(tokenizer), c.words) << c.text;
    }
}

TEST(NLTokenizer, RangesAreUtf16AndLimitedToTheGivenRange) {
    NLTokenizer tokenizer(NLTokenUnit::word);
    tokenizer.setString("😀 Zoë met Li");
    // The emoji takes two units (0 and 1) and the space one, so "Zoë" starts at 3.
    EXPECT_EQ(tokenizer.tokens(), (std::vector<Utf16Range>{{3, 3}, {7, 3}, {11, 2}}));
    // A token that crosses the range's ends is left out.
    EXPECT_EQ(texts(tokenizer, Utf16Range{4, 9}), (std::vector<std::string>{"met", "Li"}));
    // This range ends at 3 + 7 = 10, exactly where "met" (7 + 3) ends, so touching the end still
    // counts as inside.
    EXPECT_EQ(texts(tokenizer, Utf16Range{3, 7}), (std::vector<std::string>{"Zoë", "met"}));
    EXPECT_TRUE(tokenizer.tokens(Utf16Range{40, 2}).empty());
    // A text held elsewhere is read in place, with the same ranges.
    const platform::Utf16Text held("😀 Zoë met Li");
    EXPECT_EQ(NLTokenizer::tokens(NLTokenUnit::word, held, {}, Utf16Range{4, 9}), (std::vector<Utf16Range>{{7, 3}, {11, 2}}));
    // Text without a closing full stop is still one sentence, here all 13 units.
    EXPECT_EQ(NLTokenizer::tokens(NLTokenUnit::sentence, held), (std::vector<Utf16Range>{{0, 13}}));
}

TEST(NLTokenizer, SentencesWithoutTheirTrailingSpace) {
    NLTokenizer tokenizer(NLTokenUnit::sentence);
    tokenizer.setString("We moved in May. Was it hard? Yes!  ");
    EXPECT_EQ(texts(tokenizer), (std::vector<std::string>{"We moved in May.", "Was it hard?", "Yes!"}));
}
