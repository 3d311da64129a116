/*
 * Checks the path from Japanese text to phonemes one stage at a time, using tables of inputs and
 * expected outputs. Digits and width variants are first turned into plain kana text, then words
 * with a kana reading become phonemes, neighbouring words merge into tokens with a spacing flag,
 * and spaces around glottal stops are tidied last. The words are built by hand, so no dictionary
 * is needed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/JapaneseCutlet.hpp"

namespace {

namespace jc = halvenmoor::JapaneseCutlet;
using JapanesePairs = std::vector<std::pair<std::string, std::string>>;

// Digits are read in groups of four: 11000 is one "まん" plus 1000, read "いっせん" there but plain "せん"
// when it stands alone. Leading zeros vanish in "007", whereas "0123456789" is read digit by
// digit.
TEST(JapaneseNumbers, DigitRunsReadWithSoundChanges) {
    const JapanesePairs cases = {
        {"10", "じゅう"}, {"11", "じゅういち"}, {"20", "にじゅう"}, {"23", "にじゅうさん"},
        {"100", "ひゃく"}, {"300", "さんびゃく"}, {"600", "ろっぴゃく"}, {"800", "はっぴゃく"},
        {"105", "ひゃくご"}, {"250", "にひゃくごじゅう"},
        {"1000", "せん"}, {"3000", "さんぜん"}, {"8000", "はっせん"}, {"1005", "せんご"},
        {"2020", "にせんにじゅう"},
        {"10000", "いちまん"}, {"11000", "いちまんいっせん"}, {"30000", "さんまん"},
        {"100000000", "いちおく"}, {"100010000", "いちおくいちまん"},
        {"123456789", "いちおくにせんさんびゃくよんじゅうごまんろくせんななひゃくはちじゅうきゅう"},
        {"0", "ゼロ"}, {"007", "なな"}, {"0000", "ゼロ"}, {"", ""},
        {"0123456789", "ゼロいちにさんよんごろくななはちきゅう"},
    };
    for (const auto& [digits, reading] : cases) EXPECT_EQ(jc::numberReading(digits), reading) << digits;
}

// A space goes in front of each number read. A wave dash is spoken as "から" between digits and left
// alone between kana. In "1,000" the second run is 000, which reads as a single zero.
TEST(JapaneseNumbers, NormalizeReadsDigitRunsAndFoldsForms) {
    const JapanesePairs cases = {
        {"3つ", " さんつ"},
        {"3〜5", " さんから ご"},
        {"3～5", " さんから ご"},
        {"あ〜い", "あ〜い"},
        {"１２", " じゅうに"},       // full-width digits fold, then read
        {"1,000", " いち, ゼロ"},   // the comma ends the run
        {"ｶﾞ", "ガ"},
        {"\u31F0", "ク"},
        {"", ""},
    };
    for (const auto& [text, normalized] : cases) EXPECT_EQ(jc::normalize(text), normalized) << text;
}

// This step leaves full-width digits as they are, though they count as digits when the dash
// between them is judged.
TEST(JapaneseNumbers, WidthFormsFoldHalfWidthKanaAndMarkDashesBeforeDigits) {
    const JapanesePairs cases = {
        {"ｶﾞ", "ガ"}, {"ﾊﾟﾝ。", "パン。"}, {"ガッコウ", "ガッコウ"}, {"1～２", "1〜２"}, {"1～3", "1〜3"},
        {"あ～い", "あ～い"}, {"～", "～"},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(halvenmoor::normalizeJapaneseWidthForms(text), folded) << text;
    EXPECT_TRUE(jc::isDecimalDigit("５"));
    EXPECT_TRUE(jc::isDecimalDigit("٣"));
    EXPECT_FALSE(jc::isDecimalDigit("五"));
    EXPECT_FALSE(jc::isDecimalDigit("12"));
}

} // namespace

namespace {

using halvenmoor::JapaneseCutlet::Token;
using halvenmoor::JapaneseCutlet::Word;

// Text and reading are the same kana; 6 is the hiragana category.
Word kanaWord(const std::string& hira) { return Word{hira, hira, 6}; }

// "ん" adapts to what follows: m before p, ŋ before k, ɲ before に and ちゃ, n before だ, and ɴ before
// a vowel or at the end. Iteration marks repeat the preceding kana, so at the start they yield
// nothing.
TEST(JapaneseKana, ReadingsBecomePhonemesWithSoundChanges) {
    const JapanesePairs cases = {
        {"きゃ", "kʲa"}, {"しゅ", "ɕɨ"}, {"ちぇ", "ʨe"},
        {"がっこう", "ɡaʔkoɯ"},
        {"さんぱ", "sampa"}, {"かんか", "kaŋka"}, {"かんに", "kaɲɲi"}, {"かんちゃ", "kaɲʨa"},
        {"かんだ", "kanda"}, {"かんあ", "kaɴa"}, {"かん", "kaɴ"},
        {"てぇ", "te"}, {"すぁ", "sa"}, {"あっぁ", "a"},
        {"すゝむ", "sɨsɨmɯ"}, {"すゞ", "sɨzɨ"}, {"すヾ", "sɨzɨ"}, {"ゝ", ""}, {"〃", ""}, {"々", ""},
    };
    for (const auto& [hira, phonemes] : cases) EXPECT_EQ(jc::phonemes(kanaWord(hira)), phonemes) << hira;
    EXPECT_EQ(jc::katakanaToHiragana("ラーメンヴヶヽ"), "らーめんゔゖヽ");
    EXPECT_EQ(jc::phonemes(kanaWord(jc::katakanaToHiragana("ラーメン"))), "ɾaːmeɴ");
    EXPECT_EQ(jc::phonemes(Word{"OK", "おけ", 6}), "OK");
    EXPECT_EQ(jc::phonemes(Word{"、", "", 3}), ",");
    EXPECT_EQ(jc::phonemes(Word{"★「", "", 3}), "★“");
    EXPECT_EQ(jc::phonemes(Word{"謎", "なぞ", 0}), "");
    EXPECT_EQ(jc::voiced("か"), std::optional<std::string>("が"));
    EXPECT_EQ(jc::voiced("あ"), std::nullopt);
}

// The flag says whether a space follows. It is false after an opening quote and before a closing
// one, so quotes cling to their word.
TEST(JapaneseKana, TokensMergeKnownWordsAndSpacePunctuation) {
    const std::set<std::string, std::less<>> known = {"東京", "東京都"};
    const Word to{"東", "とう", 6}, kyo{"京", "きょう", 6}, tokyo{"都", "と", 6};
    // All three words merge, so the search does not stop at the shorter known "東京".
    EXPECT_EQ(jc::tokens({to, kyo, tokyo}, known), (std::vector<Token>{{"toɯkʲoɯto", true}}));
    EXPECT_EQ(jc::tokens({to, kyo}, known), (std::vector<Token>{{"toɯkʲoɯ", true}}));
    const Word open{"「", "", 3}, close{"」", "", 3}, dot{"・", "", 3}, a = kanaWord("あ"), i = kanaWord("い");
    EXPECT_EQ(jc::tokens({to, open, kyo}, known),
              (std::vector<Token>{{"toɯ", true}, {"“", false}, {"kʲoɯ", true}}));
    EXPECT_EQ(jc::tokens({a, close, i}, known), (std::vector<Token>{{"a", false}, {"”", true}, {"i", true}}));
    EXPECT_EQ(jc::tokens({a, dot, i}, known), (std::vector<Token>{{"a", true}, {" ", false}, {"i", true}}));
    EXPECT_EQ(jc::tokens({Word{"っ", "", 3}}, known), (std::vector<Token>{{"", true}}));
}

// The space goes when both sides are sounds; next to punctuation it stays.
TEST(JapaneseKana, GlottalStopsJoinTheirNeighbourWord) {
    const JapanesePairs cases = {
        {"aʔ ka", "aʔka"}, {"ka ʔa", "kaʔa"}, {"ka. ʔa", "ka. ʔa"}, {"aʔ “ka", "aʔ “ka"},
        {" ʔa", " ʔa"}, {"aʔ ʔa", "aʔʔa"}, {"ka ta", "ka ta"},
    };
    for (const auto& [text, adjusted] : cases) EXPECT_EQ(jc::adjustGlottalStopSpacing(text), adjusted) << text;
}

} // namespace
