// Frame activity becoming segments, chunk by chunk, on synthetic predictions.

#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/SegmentPrinting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace halvenmoor {
namespace {

// Both values lie clear of the default threshold of 0.5, so a frame is plainly active or plainly
// silent.
constexpr float hi = 0.9f;
constexpr float lo = 0.1f;
// Comparisons with NaN are false, so such a frame can neither pass the onset nor hold a run open.
const float nan = std::nanf("");

// Frames are counted from the start of the timeline, and end is the first frame after the segment:
// activity in frames 1 and 2 is written as 1, 3.
struct Expected {
    std::int64_t slot;
    std::int64_t start;
    std::int64_t end;
    float activity = -1; ///< not checked when negative
};

// One addPredictions call and the update it must return. Values go frame by frame with the slots
// side by side, so with two slots hi, lo, hi, lo means two frames in which only slot 0 is active.
struct Chunk {
    std::vector<float> finalized;
    std::vector<float> tentative;
    std::vector<Expected> finalizedSegments;
    std::vector<Expected> tentativeSegments;
};

// An empty configure keeps the default settings. The chunks go to one timeline in order, so later
// ones depend on what earlier ones left open.
struct Case {
    std::string name;
    std::function<void(DiarizerTimelineConfig&)> configure;
    std::vector<Chunk> chunks;
    std::int64_t slots = 1;
};

// A wrong count ends this function before the loop could index past the shorter list, but the
// calling test goes on to its next check.
void expectSegments(const std::vector<DiarizerSegment>& actual, const std::vector<Expected>& expected, bool finalized,
                    const std::string& where) {
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].speakerIndex, expected[i].slot) << where << " #" << i;
        EXPECT_EQ(actual[i].startFrame, expected[i].start) << where << " #" << i;
        EXPECT_EQ(actual[i].endFrame, expected[i].end) << where << " #" << i;
        EXPECT_EQ(actual[i].isFinalized, finalized) << where << " #" << i;
        if (expected[i].activity >= 0) {
            EXPECT_NEAR(actual[i].activity, expected[i].activity, 1e-3) << where << " #" << i;
        }
    }
}

TEST(SegmentExtractionTest, HysteresisPaddingMinimaAndMerging) {
    const auto pads = [](std::int64_t on, std::int64_t off) {
        return [=](DiarizerTimelineConfig& c) {
            c.onsetPadFrames = on;
            c.offsetPadFrames = off;
        };
    };
    // Opening needs a value above the onset, while a value equal to the offset still holds the
    // run. Pads widen a run without clamping: frames 5 to 7 with pads 2 and 3 become 3 to 10, and
    // a start may be negative. A closed segment stays tentative while a later run could still join
    // it: with minFramesOff 2, one ending at 1 waits after 3 frames and is final after 4. Merged
    // activity skips the gap, so (0.9 + 3 * 0.7) / 4 = 0.75.
    const std::vector<Case> cases{
        {"plain run", {}, {{{lo, hi, hi, lo, lo}, {}, {{0, 1, 3, 0.9f}}, {}}}},
        {"threshold equality",
         {},
         {{{0.5f, 0.6f, 0.5f, 0.49f, 0.2f}, {}, {{0, 1, 3, 0.55f}}, {}}}},
        {"separate onset and offset",
         [](DiarizerTimelineConfig& c) {
             // 0.8 opens the run, 0.5 and 0.35 hold it although they are below the onset, and 0.29
             // closes it. The activity is (0.8 + 0.5 + 0.35) / 3 = 0.55.
             c.onsetThreshold = 0.7f;
             c.offsetThreshold = 0.3f;
         },
         {{{lo, 0.8f, 0.5f, 0.35f, 0.29f, lo}, {}, {{0, 1, 4, 0.55f}}, {}}}},
        {"NaN closes and never opens", {}, {{{lo, hi, nan, nan, hi, lo}, {}, {{0, 1, 2, 0.9f}, {0, 4, 5, 0.9f}}, {}}}},
        {"open run continues into the next chunk",
         {},
         {{{lo, hi, hi}, {}, {}, {{0, 1, 3}}}, {{hi, lo, lo}, {}, {{0, 1, 4, 0.9f}}, {}}}},
        {"tentative frames extend the open run", {}, {{{lo, hi, hi}, {hi, hi}, {}, {{0, 1, 5}}}}},
        {"pads on a run closed by the tentative pass", pads(1, 3), {{{lo, hi, hi}, {hi, hi}, {}, {{0, 0, 8}}}}},
        {"pads around a closed run", pads(2, 3), {{{lo, lo, lo, lo, lo, hi, hi, lo, lo, lo, lo, lo, lo, lo, lo, lo}, {}, {{0, 3, 10}}, {}}}},
        {"a padded segment reaching the cutoff waits", pads(2, 3), {{{lo, lo, lo, lo, lo, hi, hi, lo, lo, lo, lo, lo, lo, lo}, {}, {}, {{0, 3, 10}}}}},
        {"onset pad before frame 0", pads(3, 0), {{{hi, lo, lo, lo, lo}, {}, {{0, -3, 1}}, {}}}},
        {"minimum length drops single frames",
         [](DiarizerTimelineConfig& c) { c.minFramesOn = 2; },
         {{{hi, lo, lo, lo, hi, hi, lo, lo, lo}, {}, {{0, 4, 6}}, {}}}},
        {"a short run inside the merge gap leaves the pending segment alone",
         [](DiarizerTimelineConfig& c) {
             // The single active frame 3 lies within the merge gap but is shorter than 2 frames.
             // It is dropped before merging, so the segment ends at 2 and not at 4.
             c.minFramesOn = 2;
             c.minFramesOff = 3;
         },
         {{{hi, hi, lo, hi, lo, lo, lo, lo, lo, lo}, {}, {{0, 0, 2, 0.9f}}, {}}}},
        {"gaps up to minFramesOff merge",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{hi, lo, lo, hi, lo, lo, lo, lo}, {}, {{0, 0, 4}}, {}}}},
        {"wider gaps stay apart",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{hi, lo, lo, lo, hi, lo, lo, lo, lo}, {}, {{0, 0, 1}, {0, 4, 5}}, {}}}},
        {"touching padded runs merge", pads(1, 1), {{{hi, lo, lo, hi, lo, lo, lo, lo}, {}, {{0, -1, 5}}, {}}}},
        {"merged activity weighs active frames",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{0.9f, lo, 0.7f, 0.7f, 0.7f, lo, lo, lo, lo}, {}, {{0, 0, 5, 0.75f}}, {}}}},
        {"a pending segment near the chunk end waits",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{hi, lo, lo}, {}, {}, {{0, 0, 1}}}, {{lo, lo}, {}, {{0, 0, 1}}, {}}}},
        {"a pending segment before the cutoff is emitted",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{hi, lo, lo, lo}, {}, {{0, 0, 1}}, {}}}},
        {"logits measure activity, raw values cross thresholds",
         [](DiarizerTimelineConfig& c) { c.activityType = DiarizerActivityType::logits; },
         {{{lo, 0.6f, 0.6f, lo}, {}, {{0, 1, 3, 0.405465f}}, {}}}},
        {"logits with an unreachable onset",
         [](DiarizerTimelineConfig& c) {
             // Thresholds are compared with the raw 0.6, which does not reach 2. Only the reported
             // activity is a logit, as in the case before: ln(0.6 / 0.4) = 0.405465.
             c.activityType = DiarizerActivityType::logits;
             c.onsetThreshold = 2.0f;
         },
         {{{lo, 0.6f, 0.6f, lo}, {}, {}, {}}}},
        {"two slots",
         {},
         {{{hi, lo, hi, lo, lo, hi, lo, hi}, {}, {{0, 0, 2}}, {{1, 2, 4}}}},
         2},
        {"a run too short at the end of the tentative frames",
         [](DiarizerTimelineConfig& c) { c.minFramesOn = 5; },
         {{{lo, lo}, {hi, hi}, {}, {}}}},
        {"an empty finalized chunk keeps a pending segment pending",
         [](DiarizerTimelineConfig& c) { c.minFramesOff = 2; },
         {{{hi, lo, lo}, {}, {}, {{0, 0, 1}}}, {{}, {}, {}, {{0, 0, 1}}}, {{lo, lo}, {}, {{0, 0, 1}}, {}}}},
    };

    for (const auto& c : cases) {
        auto config = DiarizerTimelineConfig::defaultConfig(c.slots, 0.1f);
        // Calling an empty std::function would throw std::bad_function_call, hence the test.
        if (c.configure) c.configure(config);
        // One timeline serves the whole case, so open runs, pending segments and frame numbers
        // carry over from chunk to chunk.
        DiarizerTimeline timeline(config);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const auto& chunk = c.chunks[i];
            const auto update = timeline.addPredictions(chunk.finalized, chunk.tentative);
            const auto where = c.name + ", chunk " + std::to_string(i);
            expectSegments(update.finalizedSegments, chunk.finalizedSegments, true, where + " finalized");
            expectSegments(update.tentativeSegments, chunk.tentativeSegments, false, where + " tentative");
        }
    }
}

TEST(SegmentExtractionTest, SegmentsLandInTheSlotsSpeakers) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaultConfig(2, 0.1f));
    // Slot 0 reads hi, hi, lo, lo and closes at 2. Slot 1 becomes active only in frame 3 and stays
    // so in the tentative frame 4, which gives 3 to 5.
    timeline.addPredictions({hi, lo, hi, lo, lo, lo, lo, hi}, {lo, hi});
    const auto speakers = timeline.speakers();
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers.at(0)->finalizedSegments(), (std::vector<DiarizerSegment>{{0, 0, 2, true, 0.1f}}));
    EXPECT_TRUE(speakers.at(0)->tentativeSegments().empty());
    EXPECT_EQ(speakers.at(1)->tentativeSegments(), (std::vector<DiarizerSegment>{{1, 3, 5, false, 0.1f}}));

    // The next chunk replaces the tentative segments.
    timeline.addPredictions({lo, hi}, {});
    // Frame 4 is now final and still active, so the open run covers the same range as before. The
    // speaker objects fetched earlier show the update without being fetched again.
    EXPECT_EQ(speakers.at(1)->tentativeSegments(), (std::vector<DiarizerSegment>{{1, 3, 5, false, 0.1f}}));
    // Silence in frame 5 closes the run at 5, so the segment moves from the tentative list to the
    // finalized one.
    timeline.addPredictions({lo, lo}, {});
    EXPECT_TRUE(speakers.at(1)->tentativeSegments().empty());
    const auto closed = speakers.at(1)->finalizedSegments();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], DiarizerSegment(1, 3, 5, true, 0.1f));
    EXPECT_TRUE(closed[0].isFinalized);

    auto unstored = DiarizerTimelineConfig::defaultConfig(1, 0.1f);
    // Without storage the update still returns its segments, but no speakers are created to hold
    // them.
    unstored.storeSegments = false;
    DiarizerTimeline quiet(unstored);
    EXPECT_EQ(quiet.addPredictions({hi, lo}, {}).finalizedSegments.size(), 1u);
    EXPECT_TRUE(quiet.speakers().empty());
}

} // namespace
} // namespace halvenmoor
