#include "PIICore/WordPieceTokenizer.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pii {
namespace {

// Line numbers are the ids: [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, ...
const char* const fixtureVocabulary = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n"
                                      "dr\n.\nsmith\njose\nfi\n##sh\n"        // 4..9
                                      "un\n##believ\n##able\na\n##a\n"         // 10..14
                                      "x\n你\n-\nmary\njane\n";                // 15..19

class Tokenizer : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    WordPieceTokenizer tokenizer{folder.write("vocab.txt", fixtureVocabulary)};

    std::vector<Token> encode(const std::u16string& text) const { return tokenizer.encode(std::u16string_view(text)); }
};

TEST_F(Tokenizer, EmptyBlankAndControlOnlyTextsGiveNoTokens) {
    for (const std::u16string text : {u"", u"   ", u" \t\r\n\u0001\u0000\uFFFD\u3000 "})
        EXPECT_TRUE(encode(text).empty());
}

TEST_F(Tokenizer, PunctuationSplitsWordsAndKeepsItsRange) {
    EXPECT_EQ(encode(u"Dr. Smith"), (std::vector<Token>{{4, "dr", 0, 2, 0}, {5, ".", 2, 3, 1}, {6, "smith", 4, 9, 2}}));
    // White space of any kind separates words without forming one.
    EXPECT_EQ(encode(u"DR\u00A0\u2003smith"), (std::vector<Token>{{4, "dr", 0, 2, 0}, {6, "smith", 4, 9, 1}}));
    // Punctuation beyond ASCII (quotation marks, dashes) splits too; a currency sign does not.
    EXPECT_EQ(encode(u"\u00ABdr\u2014smith\u00BB"),
              (std::vector<Token>{{1, "[UNK]", 0, 1, 0},
                                  {4, "dr", 1, 3, 1},
                                  {1, "[UNK]", 3, 4, 2},
                                  {6, "smith", 4, 9, 3},
                                  {1, "[UNK]", 9, 10, 4}}));
    EXPECT_EQ(encode(u"dr\u20AC"), (std::vector<Token>{{1, "[UNK]", 0, 3, 0}}));
}

TEST_F(Tokenizer, FoldingStripsAccentsAndKeepsTheInputRanges) {
    // Precomposed and decomposed accents fold to the same word.
    EXPECT_EQ(encode(u"JOSÉ"), (std::vector<Token>{{7, "jose", 0, 4, 0}}));
    EXPECT_EQ(encode(u"Jose\u0301"), (std::vector<Token>{{7, "jose", 0, 4, 0}}));
    // The ligature folds to two scalars sharing its one-unit range.
    EXPECT_EQ(encode(u"\uFB01sh"), (std::vector<Token>{{8, "fi", 0, 1, 0}, {9, "##sh", 1, 3, 0}}));
    const auto folded = WordPieceTokenizer::foldText(u"\uFB01");
    EXPECT_EQ(folded, (std::vector<WordPieceTokenizer::Folded>{{U'f', 0, 1}, {U'i', 0, 1}}));
}

TEST_F(Tokenizer, GreedyLongestMatchAndUnknownWords) {
    EXPECT_EQ(encode(u"Unbelievable"),
              (std::vector<Token>{{10, "un", 0, 2, 0}, {11, "##believ", 2, 8, 0}, {12, "##able", 8, 12, 0}}));
    // "ax" finds "a" but no "##x": the whole word is one unknown token, not a partial run.
    EXPECT_EQ(encode(u"ax a"), (std::vector<Token>{{1, "[UNK]", 0, 2, 0}, {13, "a", 3, 4, 1}}));
}

TEST_F(Tokenizer, WordsLongerThanOneHundredScalarsAreUnknown) {
    const auto hundred = encode(std::u16string(100, u'a'));
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(hundred.front(), (Token{13, "a", 0, 1, 0}));
    EXPECT_EQ(hundred.back(), (Token{14, "##a", 99, 100, 0}));

    EXPECT_EQ(encode(std::u16string(101, u'a')), (std::vector<Token>{{1, "[UNK]", 0, 101, 0}}));
}

TEST_F(Tokenizer, IdeographsAndAstralCharacters) {
    // Each ideograph is its own word; 好 is not in the vocabulary.
    EXPECT_EQ(encode(u"你好"), (std::vector<Token>{{16, "你", 0, 1, 0}, {1, "[UNK]", 1, 2, 1}}));
    // An emoji is two UTF-16 units wide.
    EXPECT_EQ(encode(u"\U0001F600 a"), (std::vector<Token>{{1, "[UNK]", 0, 2, 0}, {13, "a", 3, 4, 1}}));
}

TEST_F(Tokenizer, HyphenIsAWordOfItsOwn) {
    EXPECT_EQ(encode(u"Mary-Jane"),
              (std::vector<Token>{{18, "mary", 0, 4, 0}, {17, "-", 4, 5, 1}, {19, "jane", 5, 9, 2}}));
}

TEST(TokenizerVocabulary, LineNumbersAreIds) {
    // Duplicates: the last line wins. Empty lines take a number but enter nothing.
    auto duplicates = WordPieceTokenizer::fromVocabularyText("x\ny\nx\n\n\nz");
    EXPECT_EQ(duplicates.idOf("x"), 2);
    EXPECT_EQ(duplicates.idOf("z"), 5);
    EXPECT_EQ(duplicates.idOf(""), std::nullopt);
    // Lines are not trimmed, and a carriage return before a line feed keeps the line going.
    auto crlf = WordPieceTokenizer::fromVocabularyText("a\r\nb\nc \n");
    EXPECT_EQ(crlf.idOf("a"), std::nullopt);
    EXPECT_EQ(crlf.idOf("a\r\nb"), 0);
    EXPECT_EQ(crlf.idOf("c "), 1);
    EXPECT_EQ(crlf.idOf("c"), std::nullopt);
}

TEST(TokenizerVocabulary, EmptyVocabularyMakesEveryWordUnknown) {
    auto empty = WordPieceTokenizer::fromVocabularyText("");
    EXPECT_EQ(empty.encode(std::string("a b")),
              (std::vector<Token>{{1, "[UNK]", 0, 1, 0}, {1, "[UNK]", 2, 3, 1}}));
}

TEST(TokenizerVocabulary, MissingOrNonUtf8FilesFailToLoad) {
    testsupport::TemporaryDirectory folder;
    EXPECT_THROW(WordPieceTokenizer(folder / "vocab.txt"), platform::FileError);
    const auto latin1 = folder.write("latin1.txt", "caf\xE9\n");
    EXPECT_THROW(WordPieceTokenizer{latin1}, platform::FileError);
}

} // namespace
} // namespace pii
