/*
 * Checks how window weights, cluster assignments and centroids become timed speaker segments. The
 * first test runs buildSegments on a few hand-made frames with the clean-up settings off, so the
 * rounding and voting rules show directly in the result. The second calls the clean-up steps one
 * at a time with default settings. The third covers stretches with counted speech but no votes,
 * where a callback supplies an embedding and the closest centroid takes the segment. Cluster 0 is
 * expected as S1, cluster 1 as S2.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineReconstruction.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace halvenmoor {
namespace {

using Weights = std::vector<std::vector<float>>; // frames × local speakers
using Matrix = std::vector<std::vector<std::int64_t>>;

// The frame count is read from the first window, so all windows must have equally many frames.
// `offsets` may be shorter than `weights`, which one case below uses on purpose.
SegmentationOutput windows(std::vector<Weights> weights, std::vector<double> offsets, double frameDuration,
                           std::int64_t speakers) {
    SegmentationOutput output;
    output.numChunks = static_cast<std::int64_t>(weights.size());
    output.numFrames = weights.empty() ? 0 : static_cast<std::int64_t>(weights.front().size());
    output.numSpeakers = speakers;
    output.chunkOffsets = std::move(offsets);
    output.frameDuration = frameDuration;
    output.speakerWeights = std::move(weights);
    return output;
}

// Leaves short and simultaneous segments as buildSegments made them. The cases need this: two
// speakers at 0–1 s would otherwise be trimmed against each other.
OfflineReconstruction plain() {
    OfflineReconstruction reconstruction;
    reconstruction.config.embedding.minSegmentDurationSeconds = 0;
    reconstruction.config.postProcessing.minGapDurationSeconds = 0;
    reconstruction.config.postProcessing.exclusiveSegments = false;
    return reconstruction;
}

struct Expected {
    std::string speaker;
    float start;
    float end;
    float quality;
};

void expectSegments(const std::vector<TimedSpeakerSegment>& segments, const std::vector<Expected>& expected,
                    const std::string& name) {
    // A mismatch leaves this helper at once, so the loop can't index past `expected`; the calling
    // test carries on.
    ASSERT_EQ(segments.size(), expected.size()) << name;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].speakerId, expected[i].speaker) << name << " #" << i;
        EXPECT_FLOAT_EQ(segments[i].startTimeSeconds, expected[i].start) << name << " #" << i;
        EXPECT_FLOAT_EQ(segments[i].endTimeSeconds, expected[i].end) << name << " #" << i;
        EXPECT_NEAR(segments[i].qualityScore, expected[i].quality, 1e-6) << name << " #" << i;
    }
}

const std::vector<std::vector<double>> twoCentroids{{1, 0}, {0, 1}};
const std::vector<std::vector<double>> threeCentroids{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(OfflineReconstruction, FramesVotesAndSpeakerCounts) {
    struct Case {
        const char* name;
        SegmentationOutput segmentation;
        Matrix assignments;
        std::vector<std::vector<double>> centroids;
        std::vector<Expected> expected;
    };
    // A frame's activity is the sum of its weights, and halves round to the even count: 0.5 gives
    // 0, 1.5 and 2.5 give 2. That many clusters with the highest votes then speak, ties going to
    // the lower index, so votes {0, 1, 0} with count 2 pick clusters 1 and 0. An assignment of -2
    // means no cluster. In the last case window 1 has no offset and starts at 1 × 10 s.
    const std::vector<Case> cases{
        {"one frame of one speaker", windows({{{0.9f, 0.0f}}}, {0.0}, 0.5, 2), {{0, -2}}, twoCentroids,
         {{"S1", 0, 0.5f, 0.9f}}},
        {"two windows on one global frame average their votes",
         windows({{{0.8f, 0.0f}}, {{0.6f, 0.0f}}}, {0.0, 0.0}, 0.5, 2), {{0, -2}, {0, -2}}, twoCentroids,
         {{"S1", 0, 0.5f, 0.7f}}},
        {"activity 2.5 counts 2", windows({{{1, 1, 0.5f}}}, {0.0}, 1, 3), {{0, 1, 2}}, threeCentroids,
         {{"S1", 0, 1, 1}, {"S2", 0, 1, 1}}},
        {"activity 1.5 counts 2", windows({{{1, 0.5f}}}, {0.0}, 1, 2), {{0, 1}}, twoCentroids,
         {{"S1", 0, 1, 1}, {"S2", 0, 1, 0.5f}}},
        {"activity 0.5 counts 0", windows({{{0.5f, 0}}}, {0.0}, 1, 2), {{0, 1}}, twoCentroids, {}},
        {"count 2 with votes for cluster 1 only takes clusters 1 and 0",
         windows({{{1, 1, 0}}}, {0.0}, 1, 3), {{1, -2, -2}}, threeCentroids, {{"S1", 0, 1, 0}, {"S2", 0, 1, 1}}},
        {"unassigned speakers count but do not vote", windows({{{1, 0}}}, {0.0}, 1, 2), {{-2, -2}}, twoCentroids,
         {{"S1", 0, 1, 0}}},
        {"a missing offset starts the window at index × window length",
         windows({{{1, 0}}, {{0, 1}}}, {0.0}, 1, 2), {{0, 1}, {0, 1}}, twoCentroids,
         {{"S1", 0, 1, 1}, {"S2", 10, 11, 1}}},
    };
    for (const Case& c : cases) {
        auto segments = plain().buildSegments(c.segmentation, c.assignments, c.centroids);
        expectSegments(segments, c.expected, c.name);
        for (const auto& segment : segments)
            EXPECT_EQ(segment.embedding.size(), c.centroids.front().size()) << c.name;
    }
    EXPECT_TRUE(plain().buildSegments(windows({}, {}, 1, 2), {}, twoCentroids).empty());
    EXPECT_TRUE(plain().buildSegments(windows({{{1, 0}}}, {0.0}, 0, 2), {{0, 1}}, twoCentroids).empty());
}

TimedSpeakerSegment segment(const std::string& speaker, float start, float end, float quality) {
    return TimedSpeakerSegment(speaker, {1.0f}, start, end, quality);
}

TEST(OfflineReconstruction, GapsMinimumsAndExclusiveTrimming) {
    OfflineReconstruction community; // gap 0.1 s, minimum 1.0 s, exclusive
    // The 0.05 s gap is under 0.1 s, so the two join. Quality is weighted by duration, leaving out
    // the gap: 1.95 / 2.95 ≈ 0.661.
    auto merged = community.mergeGaps({segment("S1", 0, 2, 0.5f), segment("S1", 2.05f, 3, 1.0f)}, 0.1);
    expectSegments(merged, {{"S1", 0, 3, (2 * 0.5f + 0.95f * 1.0f) / 2.95f}}, "merged");
    merged = community.mergeGaps(
        {segment("S1", 0, 2, 0.5f), segment("S2", 2.01f, 2.5f, 1), segment("S1", 2.05f, 3, 1.0f)}, 0.1);
    EXPECT_EQ(merged.size(), 3u) << "another speaker in between prevents the merge";

    expectSegments(community.finalizeSegments({segment("S1", 0, 0.9f, 1), segment("S2", 1, 2.5f, 1)}),
                   {{"S2", 1, 2.5f, 1}}, "short segments dropped");
    // S2 keeps 2 of its 3 seconds and its quality shrinks by the same share: 0.9 × 2/3 = 0.6.
    expectSegments(community.makeExclusive({segment("S1", 0, 4, 0.9f), segment("S2", 3, 6, 0.9f)}),
                   {{"S1", 0, 4, 0.9f}, {"S2", 4, 6, 0.6f}}, "overlap goes to the earlier segment");
    expectSegments(community.makeExclusive({segment("S1", 0, 4, 0.9f), segment("S2", 3, 4.5f, 0.9f)}),
                   {{"S1", 0, 4, 0.9f}}, "a trimmed remainder below the minimum is dropped");

    // Embeddings are averaged per speaker, value by value: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
    const auto database = OfflineReconstruction::buildSpeakerDatabase(
        {TimedSpeakerSegment("S1", {1, 2}, 0, 1, 1), TimedSpeakerSegment("S1", {3, 4}, 1, 2, 1),
         TimedSpeakerSegment("S2", {5, 5}, 2, 3, 1)});
    EXPECT_EQ(database.at("S1"), (std::vector<float>{2, 3}));
    EXPECT_EQ(database.at("S2"), (std::vector<float>{5, 5}));
}

TEST(OfflineReconstruction, ZeroVoteStretchesAreReembedded) {
    // Four seconds of one speaker whom no cluster claims (all local speakers unassigned).
    const auto segmentation = windows({Weights(4, {1, 0})}, {0.0}, 1, 2);
    const Matrix unassigned{{-2, -2}};
    auto reconstruction = plain();
    reconstruction.config.zeroVoteReembed.enabled = true;
    std::vector<std::pair<double, double>> asked;
    testing::LogCapture log;
    // The four frames form one stretch, so the callback is asked once. Its answer {0.1, 0.9} has
    // length √0.82 ≈ 0.906, which gives the cosines 0.110 and 0.994. The quality stays 0 because
    // re-embedding adds no votes.
    const auto segments = reconstruction.buildSegments(segmentation, unassigned, twoCentroids,
                                                       [&](double start, double end) -> std::optional<std::vector<float>> {
                                                           asked.emplace_back(start, end);
                                                           return std::vector<float>{0.1f, 0.9f};
                                                       });
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{0.0, 4.0}}));
    expectSegments(segments, {{"S2", 0, 4, 0}}, "re-embedded to the closer centroid");
    EXPECT_TRUE(testing::offline::contains(log.messages("OfflineReconstruction"),
                                  "Zero-vote re-embed [0.00s\u20134.00s]: assigned S2 (cosines [0.110, 0.994])"));

    // Without an embedding the segment keeps cluster 0, the lowest index among equal votes, and
    // the failure is logged instead of thrown.
    const auto failed = reconstruction.buildSegments(segmentation, unassigned, twoCentroids,
                                                     [](double, double) { return std::nullopt; });
    expectSegments(failed, {{"S1", 0, 4, 0}}, "the tie-break choice stays");
    EXPECT_EQ(log.levelsOf("Zero-vote re-embed [0.00s\u20134.00s]: embedding failed; keeping tie-break assignment"),
              std::vector<platform::LogLevel>{platform::LogLevel::error});

    // Frames last 0.5 s and a run needs 1.0 s. Frames 0 and 1 have a speaker but no votes and just
    // reach it. Frame 2 has no speaker and frame 4 has a vote, so frames 3 and 5 stand alone at
    // 0.5 s.
    EXPECT_EQ(zeroVoteRuns({1, 1, 0, 1, 1, 1}, {{0}, {0}, {0}, {0}, {0.5}, {0}}, 0.5, 1.0),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}}));
    // A NaN value, or a length other than the centroids', gives no match.
    EXPECT_FALSE(bestCosineMatch({std::nan(""), 1}, twoCentroids));
    EXPECT_FALSE(bestCosineMatch({1, 1, 1}, twoCentroids));
}

} // namespace
} // namespace halvenmoor
