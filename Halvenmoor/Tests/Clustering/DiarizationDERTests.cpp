/*
 * Checks the diarization error rate on hand-made timelines whose error times can be added up on
 * paper. The tests pass reference segments, hypothesis segments, a frame step and a collar to
 * DiarizationDER::compute, then read back the error durations in seconds, the rate and the map
 * between speakers. The rate is confusion plus false alarm plus miss, divided by the reference
 * speech time. The last test covers equality and hashing of the segments themselves.
 */
#include "Halvenmoor/Diarizer/Metrics/DiarizationDER.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace halvenmoor {
namespace {

using Segments = std::vector<DERSpeakerSegment>;
using Mapping = std::map<std::string, std::string>;

// Durations are in seconds, and der is a fraction rather than a percentage. The mapping runs from
// hypothesis label to reference label; a hypothesis speaker without a partner has no entry.
struct Expected {
    double der;
    double confusion;
    double falseAlarm;
    double miss;
    double total;
    Mapping mapping;
};

// The times are sums of small frames, so they get a tolerance, while the mapping must match
// exactly. The name identifies the table row when a check fails.
void expectResult(const DERResult& result, const Expected& expected, const std::string& name) {
    EXPECT_NEAR(result.der, expected.der, 1e-9) << name;
    EXPECT_NEAR(result.confusion, expected.confusion, 1e-9) << name;
    EXPECT_NEAR(result.falseAlarm, expected.falseAlarm, 1e-9) << name;
    EXPECT_NEAR(result.miss, expected.miss, 1e-9) << name;
    EXPECT_NEAR(result.totalRefSpeech, expected.total, 1e-9) << name;
    EXPECT_EQ(result.mapping, expected.mapping) << name;
}

TEST(DiarizationDER, HandMadeDiarizationsWithoutCollar) {
    struct Case {
        const char* name;
        Segments ref;
        Segments hyp;
        Expected expected;
    };
    // The last row, traced: S1 starts at 1, so alice's first second is missed (1). S1 is mapped to
    // alice, so its turn from 8 to 10 inside bob's speech is confusion (2). S3 speaks from 10 to
    // 12 where the reference is silent, a false alarm (2). That gives (2 + 2 + 1) / 10 = 0.5.
    const std::vector<Case> cases{
        {"both empty", {}, {}, {0, 0, 0, 0, 0, {}}},
        {"identical under other labels",
         {{"alice", 0, 4}, {"bob", 4, 10}},
         {{"S1", 0, 4}, {"S2", 4, 10}},
         {0, 0, 0, 0, 10, {{"S1", "alice"}, {"S2", "bob"}}}},
        {"empty hypothesis misses everything", {{"alice", 0, 5}}, {}, {1, 0, 0, 5, 5, {}}},
        {"empty reference: false alarm without a rate", {}, {{"S1", 1, 3}}, {0, 0, 2, 0, 0, {}}},
        {"missed speech at the end",
         {{"alice", 0, 10}},
         {{"S1", 0, 7}},
         {0.3, 0, 0, 3, 10, {{"S1", "alice"}}}},
        {"false alarm in a pause",
         {{"alice", 0, 4}, {"alice", 6, 10}},
         {{"S1", 0, 10}},
         {0.25, 0, 2, 0, 8, {{"S1", "alice"}}}},
        {"confusion: the larger overlap wins the mapping",
         {{"alice", 0, 10}},
         {{"S1", 0, 6}, {"S2", 6, 10}},
         {0.4, 4, 0, 0, 10, {{"S1", "alice"}}}},
        {"swapped turn counts as confusion",
         {{"alice", 0, 5}, {"bob", 5, 10}, {"alice", 10, 12}},
         {{"A", 0, 5}, {"B", 5, 12}},
         {2.0 / 12.0, 2, 0, 0, 12, {{"A", "alice"}, {"B", "bob"}}}},
        {"an extra overlapping speaker is a false alarm",
         {{"alice", 0, 10}},
         {{"S1", 0, 10}, {"S2", 2, 4}},
         {0.2, 0, 2, 0, 10, {{"S1", "alice"}}}},
        {"overlapped reference speech with one hypothesis speaker",
         {{"alice", 0, 10}, {"bob", 5, 10}},
         {{"S1", 0, 10}},
         {5.0 / 15.0, 0, 0, 5, 15, {{"S1", "alice"}}}},
        {"a speaker without overlap stays unmapped",
         {{"alice", 0, 5}, {"bob", 5, 6}},
         {{"S1", 0, 5}, {"S2", 8, 9}},
         {2.0 / 6.0, 0, 1, 1, 6, {{"S1", "alice"}}}},
        {"empty and reversed segments count as speakers but mark nothing",
         {{"alice", 0, 4}, {"ghost", 2, 2}},
         {{"S1", 0, 4}, {"S2", 3, 1}},
         {0, 0, 0, 0, 4, {{"S1", "alice"}}}},
        {"missed, false alarm and confusion together",
         {{"alice", 0, 6}, {"bob", 6, 10}},
         {{"S1", 1, 6}, {"S2", 6, 8}, {"S1", 8, 10}, {"S3", 10, 12}},
         {5.0 / 10.0, 2, 2, 1, 10, {{"S1", "alice"}, {"S2", "bob"}}}},
    };
    for (const auto& c : cases) {
        // With a zero collar the frames at the boundaries are scored too, so the expected times
        // are plain sums of segment lengths.
        expectResult(DiarizationDER::compute(c.ref, c.hyp, 0.01, 0.0), c.expected, c.name);
    }
}

TEST(DiarizationDER, BoundariesGoToTheNearestFrameWithHalvesGoingDown) {
    // With 0.5 s frames, 0.25 s and 1.25 s fall on half frames: frames 0 and 1 are covered.
    const auto result = DiarizationDER::compute({{"a", 0.25, 1.25}}, {}, 0.5, 0.0);
    // 0.25 / 0.5 = 0.5 goes down to 0 and 1.25 / 0.5 = 2.5 goes down to 2. The end frame is
    // exclusive, which leaves two frames of 0.5 s.
    EXPECT_DOUBLE_EQ(result.totalRefSpeech, 1.0);
    const auto shifted = DiarizationDER::compute({{"a", 0.25, 1.25}}, {{"h", 0.0, 0.5}}, 0.5, 0.0);
    // The hypothesis covers frame 0 only, so frame 1 is missed.
    EXPECT_DOUBLE_EQ(shifted.miss, 0.5);
    EXPECT_EQ(shifted.mapping, (Mapping{{"h", "a"}}));
}

TEST(DiarizationDER, CollarLeavesFramesAroundReferenceBoundariesUnscored) {
    // A boundary at 10.0 s with a 0.5 s collar and 0.01 s frames: frames 975 … 1024 are not scored.
    const Segments ref{{"alice", 0, 10}, {"bob", 10, 20}};
    const Segments hyp{{"S1", 0, 20}};
    const auto plain = DiarizationDER::compute(ref, hyp, 0.01, 0.0);
    // The collar is the full width around a boundary: 0.5 s means 0.25 s, or 25 frames, on each
    // side.
    const auto collared = DiarizationDER::compute(ref, hyp, 0.01, 0.5);
    // S1 overlaps both speakers for 10 s, so whichever one it is mapped to, the other's 10 s are
    // confusion.
    EXPECT_NEAR(plain.confusion, 10.0, 1e-9);
    // The collar also trims 0 … 24 at the start and 1975 … 2000 at the end (frames 0 … 2000).
    EXPECT_NEAR(collared.totalRefSpeech, (2000 - 25 - 50 - 25) * 0.01, 1e-9);
    EXPECT_NEAR(collared.confusion, (1000 - 25 - 25) * 0.01, 1e-9);
    EXPECT_NEAR(collared.miss + collared.falseAlarm, 0.0, 1e-12);

    // Unscored frames still count for the mapping.
    const auto mapped = DiarizationDER::compute({{"alice", 0, 0.2}}, {{"S1", 0, 0.2}}, 0.01, 2.0);
    EXPECT_EQ(mapped.mapping, (Mapping{{"S1", "alice"}}));
    // A 2 s collar reaches 1 s to each side and swallows the whole 0.2 s segment. With no scored
    // speech left, the rate must be 0 and not the result of 0 / 0.
    EXPECT_EQ(mapped.totalRefSpeech, 0.0);
    EXPECT_EQ(mapped.der, 0.0);
}

TEST(DiarizationDER, RefusesFrameStepsAndCollarsOutsideTheirRange) {
    const Segments ref{{"a", 0, 1}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is listed because it compares false with everything, so a plain test for step <= 0 would
    // let it through.
    for (const double step : {0.0, -0.01, nan}) {
        EXPECT_THROW(DiarizationDER::compute(ref, ref, step, 0.0), std::invalid_argument) << step;
    }
    for (const double collar : {-0.5, nan}) {
        EXPECT_THROW(DiarizationDER::compute(ref, ref, 0.01, collar), std::invalid_argument) << collar;
    }
    // Ends that are not finite do not stretch the grid.
    const auto result = DiarizationDER::compute({{"a", 0, 2}, {"a", 1, std::numeric_limits<double>::infinity()}},
                                                {{"h", 0, nan}}, 0.5, 0.0);
    // The last finite end, 2 s, sets a grid of frames 0 … 4. The infinite segment runs to its last
    // frame, and the overlap of the two segments of the same speaker counts once: 5 × 0.5 s. The
    // hypothesis with a NaN end marks nothing.
    EXPECT_DOUBLE_EQ(result.miss, 2.5);
}

TEST(DERSpeakerSegment, EqualSegmentsHashAlikeAndZeroSignsAgree) {
    const DERSpeakerSegment a{"x", 0.0, 1.5};
    // 0.0 and −0.0 compare equal but differ in their bits, so hashing the raw bits would break the
    // rule that equal keys have equal hashes.
    const DERSpeakerSegment b{"x", -0.0, 1.5};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DERSpeakerSegment>{}(a), std::hash<DERSpeakerSegment>{}(b));
    const std::unordered_set<DERSpeakerSegment> set{a, b, {"y", 0.0, 1.5}, {"x", 1.5, 0.0}};
    // The first two collapse into one entry; another speaker, or start and end swapped, makes a
    // distinct segment.
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace halvenmoor
