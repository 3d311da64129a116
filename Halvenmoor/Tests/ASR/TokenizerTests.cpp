// The vocabulary tokenizer on fixture vocabularies, and longest-common-subsequence matching.

#include "Halvenmoor/ASR/Alignment/SequenceMatch.hpp"
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using halvenmoor::SequenceMatch;
using halvenmoor::Tokenizer;
using testing::ElementsAre;

namespace {

class TokenizerTest : public testing::Test {
protected:
    // Each call uses the same file name. Exceptions from the Tokenizer constructor pass through,
    // which the refusal test below relies on.
    Tokenizer load(const std::string& json) const { return Tokenizer(folder.write("vocab.json", json)); }

    testsupport::TemporaryDirectory folder;
};

TEST_F(TokenizerTest, DecodesPiecesWithWordBoundariesAsSpaces) {
    const auto tokenizer = load(R"({
        "0": "\u2581hel", "1": "lo", "2": "\u2581world", "3": ".", "4": "\u2581\u2581", "5": "end\n",
        "+6": "\u2581plus", "-1": "\u2581minus", "07": "\u2581seven", "x": "\u2581ignored", "1 ": "\u2581spaced",
        "99999999999999999999": "\u2581huge", "8": "\u2581caf\u00e9"
    })");
    struct Case {
        std::vector<int> ids;
        std::string text;
    };
    // Pieces are joined, each marker becomes a space, and the leading space is removed. Ids 0, 4,
    // 2 give "hel", two spaces and " world", hence three spaces inside. Unknown ids such as 42 are
    // skipped, a final newline survives, and text made up of spaces alone ends up empty.
    const Case cases[] = {
        {{}, ""},
        {{42, 43}, ""},
        {{0, 1, 2, 3}, "hello world."},
        {{0, 42, 1}, "hello"},
        {{0, 4, 2}, "hel   world"},
        {{2, 5}, "worldend\n"},
        {{6, -1, 7, 8}, "plus minus seven caf\u00e9"},
        {{4, 4}, ""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(tokenizer.decode(item.ids), item.text);
    }
    // Unlike decode, piece returns the stored text with its marker.
    EXPECT_EQ(tokenizer.piece(6), "\u2581plus");
    EXPECT_EQ(tokenizer.rawToken(5), "end\n");
    EXPECT_FALSE(tokenizer.piece(42).has_value());
    EXPECT_EQ(tokenizer.vocabulary().size(), 10u) << "keys with a space, a letter or beyond 64 bits are no ids";
    // vocab() keeps the 13 entries of the file under their string keys, including the three that
    // vocabulary() leaves out.
    EXPECT_EQ(tokenizer.vocab().size(), 13u);
    EXPECT_EQ(tokenizer.vocab().at("x"), "\u2581ignored");
}

TEST_F(TokenizerTest, RefusesFilesThatAreNoVocabulary) {
    EXPECT_THROW(Tokenizer(folder / "missing.json"), platform::FileError);
    EXPECT_THROW(load("{\"0\": "), platform::JsonError);
    EXPECT_THROW(load(R"(["a", "b"])"), platform::JsonError);
    EXPECT_THROW(load(R"({"0": 5})"), platform::JsonError);
    // An empty object is a valid vocabulary, unlike an array or a value that is not a string.
    EXPECT_EQ(load("{}").vocabulary().size(), 0u);
}

TEST(SequenceMatching, FindsTheMatchedPairsOfALongestCommonSubsequence) {
    using Text = std::vector<std::string>;
    struct Case {
        Text left;
        Text right;
        std::vector<SequenceMatch> matches;
    };
    // Each match holds left index, right index and length. Neighbouring matches are not merged, so
    // four equal elements give four matches of length 1. In the second case "a" and "b" would both
    // be a longest match, and the expected choice is "b", at left 1 and right 0.
    const Case cases[] = {
        {{"a", "b", "c"}, {"a", "x", "c"}, {{0, 0, 1}, {2, 2, 1}}},
        {{"a", "b"}, {"b", "a"}, {{1, 0, 1}}},
        {{"a", "b"}, {"x", "y"}, {}},
        {{"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
        {{"x", "a", "b"}, {"a", "b", "y"}, {{1, 0, 1}, {2, 1, 1}}},
        {{}, {"a"}, {}},
    };
    const auto equal = [](const std::string& a, const std::string& b) { return a == b; };
    for (const Case& item : cases) {
        EXPECT_EQ(halvenmoor::longestCommonSubsequence(item.left, item.right, equal), item.matches);
    }
}

TEST(SequenceMatching, AsksTheCallersPredicateWithLeftThenRight) {
    // Tokens with frames: a match is the same token within one frame.
    struct Timed {
        int token;
        int frame;
    };
    // Token 6 matches because frames 12 and 13 differ by 1. Token 7 does not, as 14 and 16 differ
    // by 2, so a single pair is left.
    const std::vector<Timed> left{{5, 10}, {6, 12}, {7, 14}};
    const std::vector<Timed> right{{6, 13}, {7, 16}, {8, 17}};
    int calls = 0;
    const auto matches = halvenmoor::longestCommonSubsequence(left, right, [&calls](const Timed& a, const Timed& b) {
        ++calls;
        return a.token == b.token && std::abs(a.frame - b.frame) <= 1;
    });
    EXPECT_THAT(matches, ElementsAre(SequenceMatch{1, 0, 1}));
    // Three elements on each side make 3 x 3 = 9 pairs, so the predicate has to be asked at least
    // that often.
    EXPECT_GE(calls, 9);
}

} // namespace
