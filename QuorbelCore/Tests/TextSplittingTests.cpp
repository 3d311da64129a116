/*
 * Checks the text-cutting helpers that work on literal or regular-expression separators, the
 * hand-written GPT-2 scanner, the byte-to-character table, and the tokenizer's error texts and
 * special-token lookup. The cutting functions return pieces of text, while the matching functions
 * return byte ranges as offset and length. The scanner is held against the regular expression it
 * stands in for, on random strings, so a change to either one must keep the two in step.
 */
#include "QuorbelCore/Tokenizers/Gpt2Pattern.hpp"
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Text/RegularExpression.hpp"

namespace quorbel {
namespace {

using Pieces = std::vector<std::string>;

TEST(TextSplitting, SplitsAroundSeparators) {
    struct Case {
        const char* name;
        std::string text;
        std::string pattern;
        PatternKind kind;
        bool keep;
        Pieces pieces;
    };
    // Two separators in a row give two "-" pieces with no empty piece between them, and separators
    // at the edges leave none either. The pattern "\\d+" takes "22" as one separator. A malformed
    // pattern leaves the text whole instead of throwing.
    const std::vector<Case> cases = {
        {"kept", "the-final--countdown", "-", PatternKind::literal, true, {"the", "-", "final", "-", "-", "countdown"}},
        {"dropped", "the-final--countdown", "-", PatternKind::literal, false, {"the", "final", "countdown"}},
        {"regex", "a1b22c", "\\d+", PatternKind::regularExpression, true, {"a", "1", "b", "22", "c"}},
        {"edges", "-a-", "-", PatternKind::literal, false, {"a"}},
        {"empty separators cut between characters", "ae\u0301", "", PatternKind::regularExpression, true, {"a", "e\u0301"}},
        {"no match", "abc", "x", PatternKind::literal, true, {"abc"}},
        {"bad pattern", "abc", "(", PatternKind::regularExpression, true, {"abc"}},
        {"empty text", "", "-", PatternKind::literal, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitAround(c.text, c.pattern, c.kind, c.keep), c.pieces) << c.name;
}

TEST(TextSplitting, SplitsBeforeMatches) {
    struct Case {
        std::string text;
        Pieces pieces;
    };
    // A match opens a new piece and stays at its head. In the first row the second mark opens
    // another piece, so the first mark stands alone.
    const std::vector<Case> cases = {
        {"a\u2581\u2581b", {"a", "\u2581", "\u2581b"}},
        {"\u2581a", {"\u2581a"}},
        {"", {}},
        {"ab", {"ab"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitBeforeMatches(c.text, "\u2581"), c.pieces) << c.text;
}

TEST(TextSplitting, KeepsTheHighestCaptureThatTookPart) {
    struct Case {
        std::string pattern;
        std::string text;
        Pieces pieces;
    };
    // Only the captured part survives: in the first row the match is "  <s>", but the capture
    // leaves the blanks out and they are lost. For "<c>" no group takes part, so the whole match
    // is kept.
    const std::vector<Case> cases = {
        {R"(\s*(<s>))", "a  <s>b", {"a", "<s>", "b"}},
        {R"((<a>)|(<b>)|<c>)", "x<a>y<b>z<c>", {"x", "<a>", "y", "<b>", "z", "<c>"}},
        {R"(<s>)", "plain", {"plain"}},
        {R"(<s>)", "<s><s>", {"<s>", "<s>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitKeepingCaptures(c.text, platform::RegularExpression(c.pattern)), c.pieces) << c.pattern << " on " << c.text;
}

TEST(TextSplitting, EmptyMatchesMoveOnOneCharacter) {
    // Offsets count bytes: "a" is at 0, the combined character fills 1 to 3, "b" is at 4 and the
    // end is 5. No match falls inside the combined character.
    const std::vector<TextRange> everyGap = {{0, 0}, {1, 0}, {4, 0}, {5, 0}};
    // "a", "e" + U+0301 (3 bytes, one character), "b": empty matches at each boundary, the end included.
    EXPECT_EQ(matchRanges("ae\u0301b", "x*", PatternKind::regularExpression), everyGap);
    // Neighbouring literal matches stay separate, as at offsets 3 and 4.
    EXPECT_EQ(matchRanges("aXbXX", "X", PatternKind::literal), (std::vector<TextRange>{{1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(matchRanges("\u00e9\u00e9", "\u00e9+", PatternKind::regularExpression), (std::vector<TextRange>{{0, 4}}));
    EXPECT_TRUE(matchRanges("abc", "(", PatternKind::regularExpression).empty());
}

TEST(TextSplitting, ARunawayPatternFromAFileFailsInsteadOfHanging) {
    // The 40 letters can be shared out among the nested repeats in 2^39 ways, and the closing "b"
    // makes each of them fail at "$", so a backtracking matcher would in effect never finish.
    // Unlike a malformed pattern, which yields no matches, this must surface as an exception.
    const std::string text = std::string(40, 'a') + "b";
    EXPECT_THROW(matchRanges(text, "(a+)+$", PatternKind::regularExpression), platform::RegularExpressionError);
    EXPECT_THROW(splitAround(text, "(a+)+$", PatternKind::regularExpression, true), platform::RegularExpressionError);
}

TEST(TextSplitting, Gpt2ScannerGivesTheRegularExpressionsMatches) {
    // Pieces chosen for the pattern's corners: contractions and lone apostrophes, runs of each
    // class, the blanks of Unicode's White_Space (\v and U+0085 among them, U+001F not), letters and numbers beyond ASCII,
    // combining marks, emoji, ill-formed bytes.
    const std::vector<std::string> pieces = {
        "a", "Zq", "\u00e9", "\u4E2D", "1", "\u0663", "\u216B", "\u00BD", " ", "  ", "\t", "\n", "\r", "\v", "\f",
        "\u00A0", "\u2028", "\u3000", "\u0085", "\x1F", "'", "s", "t", "re", "ve", "ll", "m", "d", "'S", "!", ".", "--",
        "\U0001F600", "\u0301", "\xFF", "\xE2\x82", "_", "$",
    };
    const platform::RegularExpression pattern(gpt2Pattern);
    // The fixed seed gives the same strings on each run and platform, because the standard
    // specifies this generator's output. Taking remainders keeps it so, whereas the library's
    // distributions may differ between implementations.
    std::mt19937 random(17);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Gives 0 to 15 pieces, so the empty string can come up too.
        const int length = static_cast<int>(random() % 16);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        EXPECT_EQ(gpt2PatternMatches(text), matchRanges(text, pattern)) << text;
    }
    // Of the two blanks at 11 and 12, the first stands alone and the second joins "it" as {12, 3}.
    // "'s" is cut off as {15, 2}, and the line break at 21 is a match of its own.
    EXPECT_EQ(gpt2PatternMatches("Hello world  it's 42!\n"),
              (std::vector<TextRange>{{0, 5}, {5, 6}, {11, 1}, {12, 3}, {15, 2}, {17, 3}, {20, 1}, {21, 1}}));
}

TEST(TextSplitting, ByteTableMapsTheGpt2Characters) {
    struct Case {
        unsigned byte;
        std::string character;
    };
    // Printable bytes keep their own code point, and the others are numbered upwards from U+0100
    // in byte order. Bytes 0x00 to 0x20 take U+0100 to U+0120, so 0x7F, the next one, becomes
    // U+0121, and 0xAD ends the row at U+0143.
    const std::vector<Case> cases = {
        {0x00, "\u0100"}, {0x20, "\u0120"}, {0x0A, "\u010A"}, {0x7F, "\u0121"}, {0xA0, "\u0142"},
        {0xAD, "\u0143"}, {0x41, "A"},      {0xFF, "\u00FF"}, {0x21, "!"},      {0xA1, "\u00A1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byteToUnicode()[c.byte], c.character) << c.byte;
        EXPECT_EQ(unicodeToByte().at(c.character), c.byte) << c.byte;
    }
    // A full 256 entries proves the table reversible, since two bytes sharing a character would
    // leave fewer.
    EXPECT_EQ(unicodeToByte().size(), 256u);
}

TEST(TokenizerError, DescribesEveryCase) {
    struct Case {
        TokenizerError error;
        TokenizerError::Kind kind;
        std::string text;
    };
    // Kinds with a detail argument weave it into the message; the others have a fixed text.
    const std::vector<Case> cases = {
        {TokenizerError::unsupportedTokenizer("Foo"), TokenizerError::Kind::unsupportedTokenizer, "The tokenizer type 'Foo' is not supported."},
        {TokenizerError::tooLong("9000 tokens"), TokenizerError::Kind::tooLong, "Input is too long: 9000 tokens"},
        {TokenizerError::mismatchedConfig("bos differs"), TokenizerError::Kind::mismatchedConfig, "Tokenizer configuration mismatch: bos differs"},
        {TokenizerError::missingConfig(), TokenizerError::Kind::missingConfig, "Tokenizer configuration is missing."},
        {TokenizerError::missingTokenizerClassInConfig(), TokenizerError::Kind::missingTokenizerClassInConfig,
         "The tokenizer class is not specified in the configuration."},
        {TokenizerError::missingVocab(), TokenizerError::Kind::missingVocab, "Vocabulary file is missing from the tokenizer configuration."},
        {TokenizerError::malformedVocab(), TokenizerError::Kind::malformedVocab, "The vocabulary file is malformed or corrupted."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.text);
    }
}

TEST(TokenizerError, ReadsSpecialTokenTexts) {
    // Keys are written here in snake case but looked up below in camel case, so the lookup has to
    // bridge the two spellings.
    const Config config = Config::dictionaryLiteral({
        {"unk_token", Config::dictionaryLiteral({{"content", "<unk>"}})},
        {"bos_token", "<s>"},
        {"eos_token", Config::dictionaryLiteral({{"content", 2}})},
        {"pad_token", Config::dictionaryLiteral({{"lstrip", 1}})},
    });
    EXPECT_EQ(tokenText(config["bosToken"]), "<s>");
    // A "content" that is a number is not turned into text.
    EXPECT_EQ(tokenText(config["eosToken"]), std::nullopt);
    EXPECT_EQ(tokenText(config["padToken"]), std::nullopt);
    EXPECT_EQ(tokenText(std::nullopt), std::nullopt);
    // The unknown token may be given as an object with "content" or as a plain string, and both
    // forms give the text.
    EXPECT_EQ(unknownTokenText(config), "<unk>");
    EXPECT_EQ(unknownTokenText(Config::dictionaryLiteral({{"unk_token", "[UNK]"}})), "[UNK]");
    EXPECT_EQ(unknownTokenText(Config::dictionaryLiteral({{"unk_token", Config()}})), std::nullopt);
}

} // namespace
} // namespace quorbel
