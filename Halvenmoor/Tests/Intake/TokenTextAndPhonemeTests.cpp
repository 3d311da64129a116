// Token ids to text, vocabulary files, and the phoneme chunker's cuts.

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"

#include <gtest/gtest.h>

namespace {

using halvenmoor::chunkBreakCharacters;
using halvenmoor::chunkPhonemes;
using halvenmoor::CtcVocabulary;
using halvenmoor::decodeCtcTokenIds;
using Pieces = std::vector<std::string>;

TEST(CtcTokensTest, IdsBecomeTextWithWordStartsAsSpaces) {
    const CtcVocabulary vocabulary = {{1, "\u2581hel"}, {2, "lo"},         {3, "\u2581world"}, {4, "<|en|>"},
                                      {5, "\n"},        {6, "\u2581\u2581"}, {7, "\u3000x\t"}};
    struct Case {
        std::vector<int> ids;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{1, 2, 3}, "hello world"},
        {{99, 1, 42, 2, -1}, "hello"},          // unknown ids vanish
        {{4, 1, 2}, "<|en|> hello"},             // special pieces stay
        {{5, 1, 2, 5}, "\n hello\n"},            // line breaks are not trimmed
        {{6, 7, 1, 2, 6}, "x\t hello"},          // spaces, ideographic spaces and tabs are
    };
    for (const auto& c : cases) {
        std::string ids;
        for (const int id : c.ids) ids += std::to_string(id) + " ";
        EXPECT_EQ(decodeCtcTokenIds(c.ids, vocabulary), c.text) << ids;
    }
}

TEST(CtcTokensTest, VocabulariesComeAsArraysOrObjectsOfPieces) {
    EXPECT_EQ(halvenmoor::parseVocabularyJson(R"(["a", "b", "c"])"), (CtcVocabulary{{0, "a"}, {1, "b"}, {2, "c"}}));
    EXPECT_EQ(halvenmoor::parseVocabularyJson(R"({"0": "a", "+1": "b", "x": "c", "-2": "d", "3x": "e", "+-4": "f", "": "g"})"),
              (CtcVocabulary{{0, "a"}, {1, "b"}, {-2, "d"}}));
    EXPECT_EQ(halvenmoor::parseVocabularyJson("[]"), CtcVocabulary{});
    for (const char* broken : {"", "[\"a\"", "42", "\"a\"", "[\"a\", 1]", "{\"0\": null}", "null"})
        EXPECT_EQ(halvenmoor::parseVocabularyJson(broken), std::nullopt) << broken;
}

TEST(PhonemeChunkerTest, CutsAfterTheLastBreakOrSpaceOfEachWindow) {
    const auto& breaks = chunkBreakCharacters();
    EXPECT_EQ(breaks.size(), 8u);
    struct Case {
        const char* what;
        std::string text;
        int maximum;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", 5, {}},
        {"white space only, within the maximum", " \n\t ", 5, {}},
        {"white space only, beyond it", std::string(12, ' '), 5, {}},
        {"exactly the maximum is whole, trimmed", " ab, cd.  ", 10, {"ab, cd."}},
        {"the space is met before the comma", "abc, defghi", 10, {"abc,", "defghi"}},
        {"a run without breaks is cut hard", "abcdefghijk", 4, {"abcd", "efgh", "ijk"}},
        {"a break at the window's start is not a cut point", ".abcdefg", 4, {".abc", "defg"}},
        {"leading white space is skipped", "   ab cd ef", 5, {"ab", "cd ef"}},
        {"the dash and the ellipsis break too", "ab\u2014cd\u2026ef", 4, {"ab\u2014", "cd\u2026", "ef"}},
        {"a line break counts as white space", "hello\nworld", 7, {"hello", "world"}},
        {"a maximum below one counts as one", "ab", 0, {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunkPhonemes(c.text, c.maximum, breaks, false), c.expected) << c.what;

    // Other break sets: only what the caller passes breaks.
    EXPECT_EQ(chunkPhonemes("ab|cdef", 4, {"|"}, false), (Pieces{"ab|", "cdef"}));
    EXPECT_EQ(chunkPhonemes("ab,cdef", 4, {"|"}, false), (Pieces{"ab,c", "def"}));
}

TEST(PhonemeChunkerTest, CountsCharactersOrScalars) {
    std::string marked;
    for (int index = 0; index < 300; ++index) marked += "a\u0301";
    EXPECT_EQ(chunkPhonemes(marked, 510, chunkBreakCharacters(), false), (Pieces{marked}));
    const auto byScalars = chunkPhonemes(marked, 510, chunkBreakCharacters(), true);
    ASSERT_EQ(byScalars.size(), 2u);
    EXPECT_EQ(byScalars[0] + byScalars[1], marked);
    EXPECT_EQ(byScalars[0].size(), std::string("a\u0301").size() * 255);

    // Marks, tie bars, joined emoji, flags and Hangul jamo stay with their character.
    struct Case {
        std::string text;
        int maximum;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {"t\u0361\u0283a\u02d0\u0303b", 2, {"t\u0361\u0283", "a\u02d0\u0303", "b"}},
        {"\U0001F469\u200D\U0001F4BBxy", 2, {"\U0001F469\u200D\U0001F4BBx", "y"}},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7z", 1, {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7", "z"}},
        {"\u1100\u1161\u11A8\uD55C", 1, {"\u1100\u1161\u11A8", "\uD55C"}},
        {"ab\r\ncd", 3, {"ab", "cd"}},
        // A conjunct joined by the virama, with its vowel sign, is one character.
        {"\u0915\u094D\u0937\u093Fx", 1, {"\u0915\u094D\u0937\u093F", "x"}},
        // A prepended sign belongs to the character after it.
        {"\u0600\u0661\u0662", 1, {"\u0600\u0661", "\u0662"}},
        // Spacing vowel signs stay with their consonant.
        {"\u0E01\u0E33\u0E19\u0E49\u0E33", 1, {"\u0E01\u0E33", "\u0E19\u0E49\u0E33"}},
        // A joiner after a flag does not pull the next flag in.
        {"\U0001F1E9\U0001F1EA\u200D\U0001F1EB\U0001F1F7", 1, {"\U0001F1E9\U0001F1EA\u200D", "\U0001F1EB\U0001F1F7"}},
        // Any pictographic pair joins, a symbol that is not pictographic does not.
        {"\u231A\u200D\u23F0z", 1, {"\u231A\u200D\u23F0", "z"}},
        {"\U0001F100\u200D\U0001F600", 1, {"\U0001F100\u200D", "\U0001F600"}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunkPhonemes(c.text, c.maximum, chunkBreakCharacters(), false), c.expected);
}

} // namespace
