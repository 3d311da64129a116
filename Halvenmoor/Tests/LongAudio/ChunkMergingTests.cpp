// Joining the tokens of overlapping windows: boundary and case tables, the seam merge (runs,
// common subsequence, midpoint cut, words cut by the seam), monotonic timestamps and words a
// seam repeated in another letter case.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"

#include <gtest/gtest.h>

#include <map>

namespace halvenmoor {
namespace {

const ChunkProcessor::Vocabulary vocabulary{
    {1, "\u2581say"}, {2, "\u2581hel"}, {3, "lo"},   {4, "p"},      {5, "\u2581me"},  {6, "\u2581x"},
    {7, ","},         {8, "$"},         {9, "\u2581the"}, {10, "\u2581The"}, {11, "."}, {12, "\u2581cat"},
    {13, "\u2581THE"}, {14, "\u25815"}, {15, "\u2581Cat"}, {16, "\u2581"}, {17, "the"}};

/// Tokens named by their pieces at the given frames; the confidence tells the copies apart.
std::vector<TokenTuple> tokens(const std::vector<std::pair<std::string, int>>& entries, float confidence = 0.9f) {
    std::map<std::string, int> ids;
    for (const auto& [id, piece] : vocabulary) ids[piece] = id;
    std::vector<TokenTuple> result;
    for (const auto& [piece, frame] : entries) result.push_back({ids.at(piece), frame, confidence, 1});
    return result;
}

std::vector<TokenTuple> ids(const std::vector<std::pair<int, int>>& entries, float confidence = 0.9f) {
    std::vector<TokenTuple> result;
    for (const auto& [id, frame] : entries) result.push_back({id, frame, confidence, 1});
    return result;
}

const ArrayAudioSampleSource noAudio(std::vector<float>{});
const ChunkProcessor processor(noAudio, 0);

TEST(ChunkMergingTest, BoundaryAndCanonicalTablesComeFromThePieces) {
    const auto boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
    ASSERT_TRUE(boundaries);
    for (const int id : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) EXPECT_TRUE(boundaries->count(id)) << id;
    for (const int id : {3, 4, 17}) EXPECT_FALSE(boundaries->count(id)) << id;
    EXPECT_FALSE(ChunkProcessor::wordBoundaryTokenIds({}));
    EXPECT_TRUE(ChunkProcessor::wordBoundaryTokenIds({{1, "lo"}})->empty());

    const auto canonical = ChunkProcessor::canonicalTokenIds(vocabulary);
    ASSERT_TRUE(canonical);
    // The lower-case piece is the group's canonical id.
    EXPECT_EQ(canonical->at(10), 9);
    EXPECT_EQ(canonical->at(13), 9);
    EXPECT_EQ(canonical->at(15), 12);
    EXPECT_FALSE(canonical->count(17)) << "no marker: another group";
    EXPECT_FALSE(canonical->count(1)) << "a group of one";
    // Without an exact lower-case piece the smallest id stands for the group.
    EXPECT_EQ(ChunkProcessor::canonicalTokenIds({{40, "\u2581Ab"}, {30, "\u2581AB"}})->at(40), 30);
    EXPECT_FALSE(ChunkProcessor::canonicalTokenIds({{1, "a"}, {2, "b"}}));
    EXPECT_FALSE(ChunkProcessor::canonicalTokenIds({}));
}

TEST(ChunkMergingTest, TokensMatchByIdOrCaseWithinHalfTheOverlap) {
    const auto canonical = ChunkProcessor::canonicalTokenIds(vocabulary);
    const auto at = [](int id, double start) { return IndexedToken{0, {id, 0, 0.9f, 1}, start, start + 0.08}; };
    struct Case {
        IndexedToken a;
        IndexedToken b;
        bool withCanonical;
        bool expected;
    };
    const std::vector<Case> cases{
        {at(9, 8.0), at(9, 8.0), false, true},   {at(9, 8.0), at(9, 8.999), false, true},
        {at(9, 8.0), at(9, 9.0), false, false},  {at(10, 8.0), at(9, 8.0), true, true},
        {at(10, 8.0), at(9, 8.0), false, false}, {at(10, 8.0), at(12, 8.0), true, false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ChunkProcessor::tokensMatch(test.a, test.b, test.withCanonical ? canonical : std::nullopt, 1.0),
                  test.expected)
            << test.a.token.token << "@" << test.a.start << " " << test.b.token.token << "@" << test.b.start;
    }
}

TEST(ChunkMergingTest, MergesAtTheOverlap) {
    const auto boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
    const auto canonical = ChunkProcessor::canonicalTokenIds(vocabulary);
    struct Case {
        const char* name;
        std::vector<TokenTuple> previous;
        std::vector<TokenTuple> next;
        bool withBoundaries;
        std::vector<TokenTuple> expected;
    };
    const auto previousCopy = [](std::vector<std::pair<int, int>> entries) { return ids(entries, 0.5f); };
    const std::vector<Case> cases{
        {"empty list so far", {}, ids({{1, 5}}), true, ids({{1, 5}})},
        {"empty next list", previousCopy({{1, 5}}), {}, true, previousCopy({{1, 5}})},
        {"no overlap", previousCopy({{1, 90}, {2, 99}}), ids({{3, 100}}), true,
         {previousCopy({{1, 90}, {2, 99}})[0], previousCopy({{2, 99}})[0], ids({{3, 100}})[0]}},
        // Identical tokens at identical times are kept once, from the list so far.
        {"same tokens", previousCopy({{1, 100}, {2, 101}, {3, 102}}), ids({{1, 100}, {2, 101}, {3, 102}, {5, 104}}),
         true, {previousCopy({{1, 100}})[0], previousCopy({{2, 101}})[0], previousCopy({{3, 102}})[0], ids({{5, 104}})[0]}},
        // A run of 2 among 5 overlapping tokens is used directly.
        {"run used directly", previousCopy({{21, 100}, {22, 101}, {23, 102}, {24, 103}, {25, 104}}),
         ids({{21, 100}, {22, 101}, {29, 102}, {29, 103}, {29, 104}}), false,
         {previousCopy({{21, 100}})[0], previousCopy({{22, 101}})[0], ids({{29, 102}})[0], ids({{29, 103}})[0],
          ids({{29, 104}})[0]}},
        // A run of 1 falls back to the common subsequence; on a tie the gap of the list so far wins.
        {"common subsequence, tie", previousCopy({{21, 100}, {22, 101}, {23, 102}, {24, 103}, {25, 104}}),
         ids({{21, 100}, {27, 101}, {23, 102}, {28, 103}, {29, 104}}), false,
         {previousCopy({{21, 100}})[0], previousCopy({{22, 101}})[0], previousCopy({{23, 102}})[0], ids({{28, 103}})[0],
          ids({{29, 104}})[0]}},
        // Between matched pairs the longer gap wins.
        {"longer gap of the next window", previousCopy({{21, 100}, {22, 101}, {25, 103}, {28, 104}}),
         ids({{21, 100}, {26, 101}, {27, 102}, {25, 103}, {29, 105}}), false,
         {previousCopy({{21, 100}})[0], ids({{26, 101}})[0], ids({{27, 102}})[0], previousCopy({{25, 103}})[0],
          ids({{29, 105}})[0]}},
        // Pieces differing only in case match through the canonical ids.
        {"case variants", previousCopy({{10, 100}, {12, 101}}), ids({{9, 100}, {12, 101}, {5, 103}}), true,
         {previousCopy({{10, 100}})[0], previousCopy({{12, 101}})[0], ids({{5, 103}})[0]}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(processor.mergeChunks(test.previous, test.next, test.withBoundaries ? boundaries : std::nullopt,
                                        canonical),
                  test.expected)
            << test.name;
    }
}

TEST(ChunkMergingTest, SeamsThatCutAWordKeepTheWholeWord) {
    const auto boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
    // The first window heard "say hel lo x" where the second hears "hel lo p me": the word cut
    // by the first window's end comes whole from the next window.
    const auto previous = tokens({{"\u2581say", 96}, {"\u2581hel", 100}, {"lo", 101}, {"\u2581x", 104}}, 0.5f);
    EXPECT_EQ(processor.mergeChunks(previous, tokens({{"\u2581hel", 100}, {"lo", 101}, {"p", 102}, {"\u2581me", 105}}),
                                    boundaries, std::nullopt),
              (std::vector<TokenTuple>{previous[0], tokens({{"\u2581hel", 100}})[0], tokens({{"lo", 101}})[0],
                                       tokens({{"p", 102}})[0], tokens({{"\u2581me", 105}})[0]}));
    // When the next window holds no start of that word, it is completed from the list so far and
    // the next window resumes at its next word start.
    const auto cut = tokens({{"\u2581say", 96}, {"\u2581hel", 100}, {"lo", 101}, {"p", 102}, {"\u2581x", 104}}, 0.5f);
    EXPECT_EQ(processor.mergeChunks(cut, tokens({{"lo", 101}, {"p", 102}, {"lo", 103}, {"\u2581me", 105}}), boundaries,
                                    std::nullopt),
              (std::vector<TokenTuple>{cut[0], cut[1], cut[2], cut[3], tokens({{"\u2581me", 105}})[0]}));
    // Without a boundary set the next window simply continues after the last match.
    EXPECT_EQ(processor.mergeChunks(previous, tokens({{"\u2581hel", 100}, {"lo", 101}, {"p", 102}, {"\u2581me", 105}}),
                                    std::nullopt, std::nullopt),
              (std::vector<TokenTuple>{previous[0], previous[1], previous[2], tokens({{"p", 102}})[0],
                                       tokens({{"\u2581me", 105}})[0]}));
}

TEST(ChunkMergingTest, OverlapsTooSmallToAlignAreCutAtTheMiddleOnWordStarts) {
    // "a" ends long before the next window starts; "b" is the only overlapping token.
    const std::vector<TokenTuple> previous{{100, 10, 0.5f, 1}, {101, 40, 0.5f, 1}};
    const std::vector<TokenTuple> next{{102, 39, 0.9f, 1}, {103, 80, 0.9f, 1}};
    struct Case {
        const char* name;
        std::optional<std::unordered_set<int>> boundaries;
        std::vector<TokenTuple> expected;
    };
    const std::vector<Case> cases{
        {"no boundary set", std::nullopt, {previous[0], next[1]}},
        // The cut in the list so far moves to a word start; there is none, so it stays whole.
        {"cut moved forward", std::unordered_set<int>{100, 102, 103}, {previous[0], previous[1], next[1]}},
        // No word start at or after the cut in the next list: its cut stays.
        {"next cut stays", std::unordered_set<int>{100, 101}, {previous[0], next[1]}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(processor.mergeChunks(previous, next, test.boundaries, std::nullopt), test.expected) << test.name;
}

TEST(ChunkMergingTest, TimestampsNeverDecrease) {
    const auto raised = ChunkProcessor::enforceMonotonicTimestamps(ids({{1, 10}, {2, 12}, {3, 11}, {4, 15}}));
    std::vector<int> frames;
    for (const auto& token : raised) frames.push_back(token.timestamp);
    EXPECT_EQ(frames, (std::vector<int>{10, 12, 12, 15}));
    EXPECT_EQ(raised[2].token, 3);
    std::vector<TokenTuple> unsorted = ids({{1, 12}, {2, 10}, {3, 12}, {4, 10}});
    sortByTimestamp(unsorted);
    EXPECT_EQ(unsorted, ids({{2, 10}, {4, 10}, {1, 12}, {3, 12}}));
}

TEST(ChunkMergingTest, WordsRepeatedInAnotherCaseAtASeamAreDroppedOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> words;
        std::vector<std::pair<std::string, int>> expected;
    };
    const std::vector<Case> cases{
        {"capitalised first", {{"\u2581The", 100}, {"\u2581the", 110}}, {{"\u2581the", 110}}},
        {"capitalised second", {{"\u2581the", 100}, {"\u2581The", 110}}, {{"\u2581the", 100}}},
        {"after a sentence end", {{"\u2581the", 100}, {".", 101}, {"\u2581The", 110}},
         {{"\u2581the", 100}, {".", 101}, {"\u2581The", 110}}},
        {"too far apart", {{"\u2581the", 100}, {"\u2581The", 126}}, {{"\u2581the", 100}, {"\u2581The", 126}}},
        {"within the window", {{"\u2581the", 100}, {"\u2581The", 125}}, {{"\u2581the", 100}}},
        {"identical words", {{"\u25815", 100}, {"\u25815", 104}}, {{"\u25815", 100}, {"\u25815", 104}}},
        {"other words between", {{"\u2581the", 100}, {"\u2581cat", 104}, {"\u2581The", 108}},
         {{"\u2581the", 100}, {"\u2581cat", 104}, {"\u2581The", 108}}},
        // A continuation piece belongs to its word; punctuation around the core does not count.
        {"cores without punctuation", {{"\u2581Cat", 100}, {",", 101}, {"\u2581cat", 103}},
         {{"\u2581cat", 103}}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(processor.removeRepeatedSeamWords(tokens(test.words), vocabulary), tokens(test.expected))
            << test.name;
    }
    EXPECT_EQ(processor.removeRepeatedSeamWords(tokens({{"\u2581The", 100}, {"\u2581the", 110}}), {}),
              tokens({{"\u2581The", 100}, {"\u2581the", 110}}));
}

} // namespace
} // namespace halvenmoor
