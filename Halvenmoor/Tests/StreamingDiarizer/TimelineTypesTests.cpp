/*
 * Pins the arithmetic and bookkeeping of the timeline value types with small hand-computed
 * numbers. Seconds become frame counts in the configuration, frames form half-open segments, and a
 * speaker keeps its segments in a finalized and a tentative list that can be popped, snapshotted
 * and rolled back. The tests share no state, but inside a test the order matters: segments and
 * speakers are changed step by step, and later expectations build on earlier ones.
 */
#include "Halvenmoor/Diarizer/Timeline/DiarizerTimelineTypes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace halvenmoor {
namespace {

TEST(DiarizerTimelineConfigTest, PresetsAndSecondsRoundHalvesAwayFromZero) {
    const auto preset = DiarizerTimelineConfig::defaultConfig(2, 0.04f);
    EXPECT_EQ(preset, DiarizerTimelineConfig(2, 0.04f, 0.5f, 0.5f, 0, 0, 0, 0, DiarizerActivityType::sigmoids,
                                             std::nullopt, true));
    EXPECT_EQ(DiarizerTimelineConfig::sortformerDefault().numSpeakers, 4);
    EXPECT_FLOAT_EQ(DiarizerTimelineConfig::sortformerDefault().frameDurationSeconds, 0.08f);

    // Absent speaker count and frame duration fall back to 1 and 0.08 s, so the 0.16 s minimum gap
    // becomes 2 frames.
    const auto seconds = DiarizerTimelineConfig::withSeconds(std::nullopt, std::nullopt, 0.5f, 0.4f, 0.2f, 0.0f,
                                                             0.0f, 0.16f, DiarizerActivityType::logits, 10, false);
    EXPECT_EQ(seconds.numSpeakers, 1);
    EXPECT_EQ(seconds.onsetPadFrames, 3); // 2.5 frames
    EXPECT_EQ(seconds.minFramesOff, 2);
    EXPECT_EQ(seconds.maxStoredFrames, 10);

    auto config = DiarizerTimelineConfig::defaultConfig(1, 0.08f);
    // 0.28 / 0.08 = 3.5 rounds to 4, and the pad below, -2.5, to -3 where rounding half up would
    // give -2. Reading the duration back gives 4 × 0.08 = 0.32, not the 0.28 that was set.
    config.setMinDurationOn(0.28f);
    EXPECT_EQ(config.minFramesOn, 4);
    config.setOffsetPadSeconds(-0.2f);
    EXPECT_EQ(config.offsetPadFrames, -3);
    EXPECT_FLOAT_EQ(config.minDurationOn(), 0.32f);

    config.frameDurationSeconds = 0;
    EXPECT_THROW(config.setOnsetPadSeconds(1.0f), std::invalid_argument);
    EXPECT_THROW(framesForSeconds(std::nanf(""), 0.08f), std::invalid_argument);
    // The quotient, about 1e40, fits no integer frame count, so it must throw rather than be cast.
    EXPECT_THROW(framesForSeconds(1e30f, 1e-10f), std::invalid_argument);
}

TEST(DiarizerActivityTypeTest, LogitsClampAndSigmoidsPassThrough) {
    struct Case {
        // ln(0.6 / 0.4) = 0.405465. A negative input lands on the same lower end as 0. The ends
        // get a wider tolerance because a 32-bit float holds values close to 1 only coarsely.
        float value;
        float logit;
        float tolerance;
    };
    // The clamped ends are computed in 32-bit floats: about ±13.8.
    for (const auto& c : {Case{0.6f, 0.405465f, 1e-4f}, Case{1.0f, 13.8f, 0.02f}, Case{0.0f, -13.8f, 0.02f},
                          Case{-3.0f, -13.8f, 0.02f}}) {
        EXPECT_NEAR(evaluationFunction(DiarizerActivityType::logits, c.value), c.logit, c.tolerance) << c.value;
        EXPECT_EQ(evaluationFunction(DiarizerActivityType::sigmoids, c.value), c.value);
    }
    EXPECT_TRUE(std::isnan(evaluationFunction(DiarizerActivityType::logits, std::nanf(""))));
}

TEST(DiarizerSegmentTest, ArithmeticOverlapAbsorbAndOrdering) {
    const DiarizerSegment empty(0, 10, 10, true, 0.08f, 0.9f);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.duration(), 0.0f);
    auto alsoEmpty = DiarizerSegment(0, 4, 4, true, 0.08f, 0.7f);
    // Both lengths are 0, so a length-weighted mean would be 0 / 0; the activity must come out as
    // 0 while the range still grows to 4–10.
    alsoEmpty.absorb(empty);
    EXPECT_EQ(alsoEmpty.activity, 0.0f);
    EXPECT_EQ(alsoEmpty.startFrame, 4);
    EXPECT_EQ(alsoEmpty.endFrame, 10);

    DiarizerSegment a(1, 0, 5, true, 0.1f, 0.9f);
    // The end frame is exclusive, so a segment starting at 5 leaves no gap after one ending at 5
    // and counts as overlapping. Starting at 6 leaves frame 5 uncovered.
    const DiarizerSegment touching(1, 5, 9, false, 0.1f, 0.5f);
    const DiarizerSegment apart(1, 6, 9, false, 0.1f, 0.5f);
    EXPECT_TRUE(a.overlaps(touching));
    EXPECT_TRUE(touching.overlaps(a));
    EXPECT_FALSE(a.overlaps(apart));
    a.absorb(touching);
    EXPECT_EQ(a.startFrame, 0);
    EXPECT_EQ(a.endFrame, 9);
    // Activity is weighted by length: (4.5 + 2.0) / 9 ≈ 0.722. Absorbing a tentative segment
    // leaves the finalized flag set.
    EXPECT_NEAR(a.activity, (0.9f * 5 + 0.5f * 4) / 9, 1e-6);
    EXPECT_TRUE(a.isFinalized);
    EXPECT_NEAR(a.startTime(), 0.0f, 1e-6);
    EXPECT_NEAR(a.endTime(), 0.9f, 1e-6);
    EXPECT_EQ(a.speakerLabel(), "Speaker 1");

    // Extending can only grow a segment: an end of 4 or a start of 3 lies inside 0–9 and changes
    // nothing.
    a.extendEnd(4);
    a.extendStart(3);
    EXPECT_EQ(a.startFrame, 0);
    EXPECT_EQ(a.endFrame, 9);
    a.extendEnd(12);
    a.extendStart(-2);
    EXPECT_EQ(a.startFrame, -2);
    EXPECT_EQ(a.endFrame, 12);

    const DiarizerSegment same(2, 3, 7, true, 0.08f, 0.1f);
    const DiarizerSegment twin(2, 3, 7, false, 0.04f, 0.9f);
    // Equality looks at speaker and frames, not at the flag, frame duration or activity, which
    // differ here.
    EXPECT_EQ(same, twin);
    EXPECT_NE(same.id(), twin.id());

    std::vector<DiarizerSegment> list{{1, 3, 8, true, 0.1f}, {0, 3, 8, true, 0.1f}, {2, 1, 9, true, 0.1f},
                                      {0, 3, 5, true, 0.1f}};
    // Sorts by start, then end, then speaker index.
    std::sort(list.begin(), list.end());
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> order;
    for (const auto& s : list) order.emplace_back(s.startFrame, s.endFrame, s.speakerIndex);
    EXPECT_EQ(order, (decltype(order){{1, 9, 2}, {3, 5, 0}, {3, 8, 0}, {3, 8, 1}}));

    // 0.2 / 0.08 = 2.5 and 0.44 / 0.08 = 5.5 both round up.
    const auto timed = DiarizerSegment::fromTimes(0, 0.2f, 0.44f, true, 0.08f);
    EXPECT_EQ(timed.startFrame, 3);
    EXPECT_EQ(timed.endFrame, 6);
}

TEST(DiarizerSpeakerTest, ListsPopsSnapshotsAndRestoration) {
    DiarizerSpeaker speaker(platform::UUID(), 3);
    EXPECT_EQ(speaker.description(), "Speaker 3");
    EXPECT_FALSE(speaker.lastSegment());
    EXPECT_FALSE(speaker.popLast());

    speaker.append({3, 0, 4, true, 0.5f});
    // With no tentative segment, the pop takes from the finalized list.
    EXPECT_EQ(speaker.popLast()->endFrame, 4);

    speaker.append({3, 0, 4, true, 0.5f});
    speaker.append({3, 6, 8, false, 0.5f});
    speaker.appendTentative({3, 9, 10, true, 0.5f}); // the list, not the flag, decides
    EXPECT_EQ(speaker.finalizedSegmentCount(), 1u);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 2u);
    // Speech frames cover both lists, 4 + 2 + 1 = 7, or 3.5 s at 0.5 s per frame; the tentative
    // part is 3 frames.
    EXPECT_EQ(speaker.numSpeechFrames(), 7);
    EXPECT_FLOAT_EQ(speaker.speechDuration(), 3.5f);
    EXPECT_FLOAT_EQ(speaker.tentativeSpeechDuration(), 1.5f);
    EXPECT_EQ(speaker.lastSegment()->startFrame, 9);

    // A predicate that refuses or throws must leave the segment in place, hence the count of 3
    // below.
    EXPECT_FALSE(speaker.popLast([](const DiarizerSegment&) { return false; }));
    EXPECT_THROW(speaker.popLast([](const DiarizerSegment&) -> bool { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(speaker.segmentCount(), 3u);
    EXPECT_EQ(speaker.popLast([](const DiarizerSegment& s) { return s.startFrame == 9; })->startFrame, 9);

    speaker.rename("Ada");
    const auto snapshot = speaker.takeSnapshot();
    speaker.finalize();
    EXPECT_EQ(speaker.tentativeSegmentCount(), 0u);
    const auto moved = speaker.finalizedSegments();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_FALSE(moved[1].isFinalized); // the flag stays as made

    DiarizerSpeaker restored(snapshot);
    EXPECT_NE(restored.id(), speaker.id());
    // The snapshots match although the ids differ, so a restored speaker is equal in content but
    // has a new identity.
    EXPECT_EQ(restored.takeSnapshot(), snapshot);
    EXPECT_EQ(restored.description(), "Ada");

    speaker.rename("Grace");
    speaker.reassign(5);
    // With true the current name survives, while the index and both segment lists return to the
    // snapshot; with false the name goes back too.
    speaker.rollback(snapshot, true);
    EXPECT_EQ(speaker.name(), "Grace");
    EXPECT_EQ(speaker.index(), 3);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 1u);
    speaker.rollback(snapshot, false);
    EXPECT_EQ(speaker.name(), "Ada");
    speaker.reset();
    EXPECT_FALSE(speaker.hasSegments());
}

TEST(DiarizerChunkResultTest, LookupsStayInsideTheChunk) {
    std::vector<float> values(8);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    const DiarizerChunkResult three{values, 3, 10, {40, 41}, 1};
    // Values are stored frame by frame: index = frame × speakers + speaker. Frame 3 would reach
    // value 6 and speaker 2 value 2, both inside the array, yet each is outside the chunk's 3
    // frames or 2 speakers and must read as 0.
    EXPECT_EQ(three.probability(0, 3, 2), 0.0f);
    EXPECT_EQ(three.probability(2, 0, 2), 0.0f);
    EXPECT_EQ(three.probability(1, 2, 2), 5.0f);
    EXPECT_EQ(three.tentativeStartFrame(), 13);
    EXPECT_EQ(three.tentativeProbability(1, 0, 2), 41.0f);
    EXPECT_EQ(three.tentativeProbability(0, 1, 2), 0.0f);
    const DiarizerChunkResult four{values, 4, 0, {}, 0};
    EXPECT_EQ(four.probability(0, 3, 2), 6.0f);
}

} // namespace
} // namespace halvenmoor
