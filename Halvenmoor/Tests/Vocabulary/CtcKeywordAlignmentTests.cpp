// Keyword alignment over scripted CTC log-probability rows.

#include "Halvenmoor/Vocabulary/CtcDPAlgorithm.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace dp = halvenmoor::CtcDPAlgorithm;
using halvenmoor::CtcLogProbRows;
using Tokens = std::vector<std::int64_t>;

const float likely = std::log(0.9f);
const float unlikely = std::log(0.05f);
constexpr std::int64_t blank = 3;

/// Rows of width 4 (tokens 0–2, blank 3) where `best[t]` is likely and the rest unlikely.
CtcLogProbRows rowsFavouring(const std::vector<int>& best) {
    CtcLogProbRows rows;
    for (const int id : best) {
        std::vector<float> row(4, unlikely);
        if (id >= 0) row[static_cast<std::size_t>(id)] = likely;
        rows.push_back(row);
    }
    return rows;
}

void expectDetections(const std::vector<dp::Detection>& found, const std::vector<dp::Detection>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t index = 0; index < found.size(); ++index) {
        EXPECT_NEAR(found[index].score, expected[index].score, 1e-4) << index;
        EXPECT_EQ(found[index].startFrame, expected[index].startFrame) << index;
        EXPECT_EQ(found[index].endFrame, expected[index].endFrame) << index;
    }
}

TEST(CtcKeywordAlignment, TablesHoldTheBestPathPerFrameAndPrefix) {
    const auto rows = rowsFavouring({blank, 1, 2, blank});
    const auto tables = dp::fillTables(rows, {1, 2}, blank);
    ASSERT_EQ(tables.scores.size(), 5u);
    for (const auto& row : tables.scores) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], 0.0f);
    }
    // Row 0: nothing emitted yet.
    EXPECT_EQ(tables.scores[0][1], dp::unreachableScore);
    EXPECT_EQ(tables.startFrames[0][1], 0);
    // "1" emitted in frame 1, "2" in frame 2.
    EXPECT_NEAR(tables.scores[2][1], likely, 1e-6);
    EXPECT_EQ(tables.startFrames[2][1], 1);
    EXPECT_EQ(tables.endFrames[2][1], 2);
    EXPECT_NEAR(tables.scores[3][2], 2 * likely, 1e-6);
    EXPECT_EQ(tables.startFrames[3][2], 1);
    EXPECT_EQ(tables.endFrames[3][2], 3);
    // The trailing blank keeps the span: the end stays at the last token frame.
    EXPECT_NEAR(tables.scores[4][2], 3 * likely, 1e-6);
    EXPECT_EQ(tables.endFrames[4][2], 3);

    const auto empty = dp::fillTables(rows, {}, blank);
    ASSERT_EQ(empty.scores.size(), 5u);
    for (const auto& row : empty.scores) EXPECT_EQ(row, std::vector<float>{0.0f});
}

TEST(CtcKeywordAlignment, FindsEachOccurrenceAtItsPeak) {
    const auto rows = rowsFavouring({blank, 1, 2, blank, blank, 1, 2, blank});
    expectDetections(dp::findDetections(rows, {1, 2}, true, blank, -15.0f),
                     {{likely, 1, 3}, {likely, 5, 7}});
    // A threshold above the peaks leaves nothing; no keyword, no frames or too few frames too.
    EXPECT_TRUE(dp::findDetections(rows, {1, 2}, true, blank, -0.01f).empty());
    EXPECT_TRUE(dp::findDetections(rows, {}, true, blank, -15.0f).empty());
    EXPECT_TRUE(dp::findDetections({}, {1}, true, blank, -15.0f).empty());
    EXPECT_TRUE(dp::findDetections(rowsFavouring({1}), {1, 2}, true, blank, -100.0f).empty());
    EXPECT_EQ(dp::scoringTokenCount({1, -1, 2}), 2);
}

TEST(CtcKeywordAlignment, EdgeRulesOfTheStateMachine) {
    // A repeated token needs a blank between its two frames.
    EXPECT_TRUE(dp::findDetections(rowsFavouring({1, 1}), {1, 1}, true, blank, -15.0f).empty());
    expectDetections(dp::findDetections(rowsFavouring({1, blank, 1}), {1, 1}, true, blank, -15.0f),
                     {{(3 * likely) / 2, 0, 3}});

    // A blank id outside the row makes blank frames free; a token id outside is unreachable.
    const auto gap = rowsFavouring({1, 0, 2});
    expectDetections(dp::findDetections(gap, {1, 2}, true, 99, -15.0f), {{likely, 0, 3}});
    // With a real blank the cheaper path starts the keyword in the middle frame.
    expectDetections(dp::findDetections(gap, {1, 2}, true, blank, -15.0f), {{(likely + unlikely) / 2, 1, 3}});
    EXPECT_TRUE(dp::findDetections(gap, {7}, true, blank, -1e30f).empty());

    // One wildcard scores 0 everywhere: only the last row of the plateau is a peak.
    expectDetections(dp::findDetections(rowsFavouring({0, 1, 2, blank}), {-1}, true, blank, 0.0f), {{0.0f, 0, 4}});

    // A score rising to the last frame peaks there.
    expectDetections(dp::findDetections(rowsFavouring({blank, blank, 1}), {1}, true, blank, -15.0f), {{likely, 2, 3}});

    // A not-a-number neighbour is no peak; the best row is still reported.
    auto rows = rowsFavouring({blank, 1, blank});
    rows[2][blank] = std::nanf("");
    rows[2][1] = std::nanf("");
    const auto found = dp::findDetections(rows, {1}, true, blank, -15.0f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].startFrame, 1);
}

TEST(CtcKeywordAlignment, MergingJoinsOverlappingAndTouchingSpans) {
    expectDetections(dp::mergeDetections({{-2.0f, 15, 25}, {-3.0f, 10, 20}}), {{-2.0f, 15, 25}});
    expectDetections(dp::mergeDetections({{-1.0f, 10, 20}, {-3.0f, 15, 18}}), {{-1.0f, 10, 20}});
    // End (exclusive) equal to the next start still merges; a gap of one frame does not.
    expectDetections(dp::mergeDetections({{-4.0f, 0, 5}, {-2.0f, 5, 9}, {-1.0f, 10, 12}}),
                     {{-2.0f, 5, 9}, {-1.0f, 10, 12}});
    EXPECT_TRUE(dp::mergeDetections({}).empty());
}

} // namespace
