// Grouping vocabulary pieces into words, their comparison keys, the word-level reconciliation at
// a restarted window's seam, and the token-level overlap searches.

#include "Halvenmoor/ASR/Parakeet/WordSeam.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

using Pieces = std::vector<std::string>;
const std::string B = "\u2581"; // the word-start marker

TEST(WordSeamTest, ClassifiesPiecesAndFindsWordEnds) {
    struct Punctuation {
        std::string piece;
        bool only;
    };
    // A bare marker or space holds no mark at all, and "$" counts as a symbol, so none of them is
    // punctuation. A marker in front of a real mark doesn't change the answer, but a letter does.
    for (const auto& test : {Punctuation{B + ".", true}, Punctuation{"\u2019", true}, Punctuation{"-", true},
                             Punctuation{B, false}, Punctuation{" ", false}, Punctuation{"$", false},
                             Punctuation{B + "a.", false}, Punctuation{"\u00BF", true}})
        EXPECT_EQ(isPunctuationOnly(test.piece), test.only) << test.piece;

    struct Start {
        Pieces pieces;
        bool starts;
    };
    // The marked hyphen starts a word only when the next piece is glued to it, as in "-based"; a
    // comma doesn't, even with text glued on. A plain leading space works like the marker.
    for (const auto& test : {Start{{B + "-", "based"}, true}, Start{{B + "-", B + "based"}, false},
                             Start{{B + ",", "x"}, false}, Start{{"word"}, false}, Start{{" word"}, true}})
        EXPECT_EQ(startsWord(test.pieces, 0), test.starts) << test.pieces.front() << " " << test.pieces.size();

    // Glued marks join the word; a mark before a boundary ends it.
    EXPECT_EQ(wordEnd({B + "rock", "'", "n", "'", B + "roll"}, 0), 3u);
    // The hyphen has text glued on after it and stays inside the word, while the final full stop
    // has none, so the word ends before index 3.
    EXPECT_EQ(wordEnd({B + "well", "-", "known", "."}, 0), 3u);
    EXPECT_EQ(wordEnd({B + "it", "\u2019", "s"}, 0), 3u);

    // The only word starts at index 0, which gives no result: a restart needs at least one word
    // before the last one.
    EXPECT_EQ(lastWordStartIndex({B + "a", "b"}), std::nullopt);
    EXPECT_EQ(lastWordStartIndex({B + "a", B + "b", "c"}), 1u);
    // Leading punctuation is skipped, not returned as a word of its own.
    EXPECT_THAT(firstWordPieces({",", B + "don", "'", "t", B + "go"}), ::testing::ElementsAre(B + "don", "'", "t"));
    EXPECT_TRUE(firstWordPieces({",", "."}).empty());
}

TEST(WordSeamTest, WordKeysIgnoreCaseApostropheFormAndEdgePunctuation) {
    struct Case {
        Pieces pieces;
        std::string key;
    };
    // Lower-casing has to reach beyond ASCII, hence the accented and Cyrillic words. Marks are
    // stripped at the edges only, so the apostrophe in "don't" survives while the comma goes, and
    // a piece of nothing but marks gives an empty key.
    for (const auto& test : {Case{{B + "Don\u2019t"}, "don't"}, Case{{"don't,"}, "don't"},
                             Case{{B + "It", "\u2019", "s", "."}, "it's"}, Case{{B + "-"}, ""},
                             Case{{B + "\u00C9COLE"}, "\u00E9cole"}, Case{{B + "\u041C\u0418\u0420"}, "\u043C\u0438\u0440"}})
        EXPECT_EQ(normalizedWordKey(test.pieces), test.key) << test.pieces.front();

    // A word crossing the limit is cut there.
    const auto words = seamWords({B + "the", B + "ca", "t", B + "sat"}, {1, 2, 3, 4}, 2);
    // The limit counts pieces, so with 2 the "t" at index 2 is left out and the word reads "ca".
    EXPECT_THAT(words, ::testing::ElementsAre(SeamWord{"the", 1}, SeamWord{"ca", 2}));
    // A word takes the time of its first piece, and the leading comma forms no word.
    EXPECT_THAT(seamWords({",", B + "Hi", "!", B + "you"}, {1, 2, 3, 4}, 10),
                ::testing::ElementsAre(SeamWord{"hi", 2}, SeamWord{"you", 4}));
}

TEST(WordSeamTest, ReconcilesARestartedWindowWithTheWordsAlreadyEmitted) {
    struct Case {
        const char* name;
        Pieces previous;
        std::vector<int> previousTimestamps;
        // Index in `previous` at which its last word starts; 0 means that no word comes before it.
        std::size_t anchor;
        Pieces current;
        std::vector<int> currentTimestamps;
        // Tokens to drop from the end of the previous ones, then from the start of the current
        // ones.
        WordSeamDrops expected;
        Pieces suppressed = {};
        std::vector<int> suppressedTimestamps = {};
    };
    // Both timestamp lists are global frames here and are compared directly. In the stalled case
    // nothing follows "cat", so the window shows no progress past the seam and the cut "ca" is
    // kept. The third and sixth cases differ only in the suppressed "cat" at 103: it already
    // accounts for the emitted one at 104, so the "cat" at 110 is a second utterance and stays.
    const std::vector<Case> cases{
        {"a cut word decoded in full replaces it", {B + "the", B + "ca"}, {100, 104}, 1, {B + "cat", B + "sat"},
         {103, 120}, {1, 0}},
        {"the last word decoded again is dropped", {B + "the", B + "cat"}, {100, 104}, 1, {B + "cat", B + "sat"},
         {105, 120}, {0, 1}},
        {"the last word decoded again a little later is dropped", {B + "the", B + "cat"}, {100, 104}, 1,
         {B + "cat", B + "sat"}, {110, 120}, {0, 1}},
        {"a stalled window never drops the previous word", {B + "the", B + "ca"}, {100, 104}, 1, {B + "cat"},
         {106}, {0, 0}},
        {"an earlier word and the last word both repeated", {B + "on", B + "the", B + "mat"}, {90, 95, 100}, 2,
         {B + "the", B + "mat", B + "now"}, {96, 101, 120}, {0, 2}},
        {"a word already decoded among the suppressed tokens stays", {B + "the", B + "cat"}, {100, 104}, 1,
         {B + "cat", B + "sat"}, {110, 120}, {0, 0}, {B + "cat"}, {103}},
        {"a different word far from the seam changes nothing", {B + "the", B + "cat"}, {100, 104}, 1,
         {B + "dog"}, {140}, {0, 0}},
        {"no anchor", {B + "cat"}, {104}, 0, {B + "cat"}, {105}, {0, 0}},
    };
    int nextId = 1;
    std::map<std::string, int> ids;
    const auto idsOf = [&](const Pieces& pieces) {
        std::vector<int> result;
        for (const auto& piece : pieces) {
            // A piece keeps its id across both sides and all cases, so equal text on the two sides
            // of a seam gives equal tokens.
            if (!ids.contains(piece)) ids[piece] = nextId++;
            result.push_back(ids[piece]);
        }
        return result;
    };
    for (const auto& test : cases) {
        WordSeamInput input;
        input.previousTokens = idsOf(test.previous);
        input.previousTimestamps = test.previousTimestamps;
        input.anchorIndex = test.anchor;
        input.currentTokens = idsOf(test.current);
        input.currentTimestamps = test.currentTimestamps;
        input.currentPieces = test.current;
        input.previousPieces = test.previous;
        input.suppressedPieces = test.suppressed;
        input.suppressedTimestamps = test.suppressedTimestamps;
        EXPECT_EQ(reconcileWordSeam(input), test.expected) << test.name;
    }
}

TEST(WordSeamTest, FindsOverlapsBetweenTimedTokens) {
    // Without a timestamp list the tokens carry the frame -1, an unknown time that matches any
    // other, so these searches go by id alone.
    const auto timed = [](std::vector<int> ids) { return makeTimedTokens(ids, nullptr); };
    const TimedTokenMatch byId = [](const TimedToken& a, const TimedToken& b) { return timedTokensMatch(a, b, 25); };

    EXPECT_EQ(findSuffixPrefixOverlap(timed({5, 6, 7, 8}), timed({7, 8, 9}), 12, byId), 2u);
    // Only 8 is shared, and without times that may be chance.
    EXPECT_EQ(findSuffixPrefixOverlap(timed({5, 6, 7, 8}), timed({8, 9}), 12, byId), std::nullopt)
        << "one token is no overlap";
    // The stray 1 in front means that no prefix of the window matches; findBoundaryDuplicate below
    // handles this input.
    EXPECT_EQ(findSuffixPrefixOverlap(timed({5, 6, 7, 8}), timed({1, 7, 8, 9}), 12, byId), std::nullopt);
    // With times on both sides, one token that agrees is the same word read again.
    const std::vector<int> previousFrames{10, 20, 30, 40}, currentFrames{42, 50};
    // The two readings of 8 are at frames 40 and 42, well within the tolerance of 25.
    EXPECT_EQ(findSuffixPrefixOverlap(makeTimedTokens({5, 6, 7, 8}, &previousFrames), makeTimedTokens({8, 9}, &currentFrames),
                                      12, byId),
              1u);
    // The run 7, 8 starts at index 2 of the previous tokens and index 1 of the current ones and is
    // 2 long.
    EXPECT_EQ(findBoundaryDuplicate(timed({5, 6, 7, 8}), timed({1, 7, 8, 9}), 4, 20, byId),
              (BoundaryDuplicate{2, 1, 2}));
    // With a search limit of 1, a run starting at current index 1 is already out of reach.
    EXPECT_EQ(findBoundaryDuplicate(timed({5, 6, 7, 8}), timed({1, 7, 8, 9}), 4, 1, byId), std::nullopt);
    // Both 6, 7 (previous index 1) and 8, 9 (previous index 3) are runs of two.
    EXPECT_EQ(findBoundaryDuplicate(timed({5, 6, 7, 8, 9}), timed({6, 7, 1, 8, 9}), 5, 20, byId),
              (BoundaryDuplicate{1, 0, 2}))
        << "the earliest previous start wins among runs of one length";

    const std::vector<int> ids{4, 4};
    const std::vector<int> frames{10, 36};
    EXPECT_THAT(makeTimedTokens(ids, &frames), ::testing::ElementsAre(TimedToken{4, 10}, TimedToken{4, 36}));
    const std::vector<int> tooFew{10};
    // One frame for two tokens can't be assigned reliably, so both become unknown, including the
    // one that has a frame.
    EXPECT_THAT(makeTimedTokens(ids, &tooFew), ::testing::ElementsAre(TimedToken{4, -1}, TimedToken{4, -1}));
    EXPECT_FALSE(timedTokensMatch({4, 10}, {4, 36}, 25)) << "26 frames apart";
    // The tolerance is inclusive: exactly 25 frames apart still matches.
    EXPECT_TRUE(timedTokensMatch({4, 10}, {4, 35}, 25));
    EXPECT_TRUE(timedTokensMatch({4, -1}, {4, 900}, 25));
    // Equal times never make up for different ids.
    EXPECT_FALSE(timedTokensMatch({4, 10}, {5, 10}, 25));
}

} // namespace
} // namespace halvenmoor
