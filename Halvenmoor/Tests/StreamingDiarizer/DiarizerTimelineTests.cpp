/*
 * Checks the timeline that turns per-frame speaker probabilities into segments. Predictions arrive
 * as flat lists, frame by frame with one value per slot, split into finalized frames and tentative
 * ones that may still be replaced. A run of high values becomes a segment of its slot's speaker
 * and stays tentative until a low finalized frame or the end of the stream closes it. Snapshots
 * compare the whole state, which is how the tests show that a failed call or a rollback left
 * nothing behind.
 */
#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/SegmentPrinting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace halvenmoor {
namespace {

// Clearly above and below the level at which a frame counts as speech, so the runs can be read off
// the lists.
constexpr float H = 0.9f;
constexpr float L = 0.1f;

DiarizerTimelineConfig oneSlot() { return DiarizerTimelineConfig::defaultConfig(1, 0.1f); }

// Segments hold slot, first frame, end frame (exclusive), a finalized flag and the frame length.
// The run 1 to 3 is tentative although its frames are finalized, because the next frame could
// extend it. The low frame 3 then closes it, and the tentative frames 4 and 5 open another.
TEST(DiarizerTimelineTest, ChunksFinalizeAndCounts) {
    DiarizerTimeline timeline(oneSlot());
    const auto update = timeline.addPredictions({0.1f, 0.9f, 0.9f}, {});
    EXPECT_TRUE(update.finalizedSegments.empty());
    ASSERT_EQ(update.tentativeSegments.size(), 1u);
    EXPECT_EQ(update.tentativeSegments[0], DiarizerSegment(0, 1, 3, false, 0.1f));
    EXPECT_EQ(update.chunkResult.finalizedFrameCount, 3);
    EXPECT_EQ(update.chunkResult.startFrame, 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), 3);
    ASSERT_TRUE(timeline.speakers().contains(0));
    const auto speaker = timeline.speakers().at(0);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 1u);
    EXPECT_TRUE(timeline.hasSegments());

    const auto second = timeline.addPredictions({L}, {H, H});
    EXPECT_EQ(second.chunkResult.startFrame, 3);
    EXPECT_EQ(timeline.numTentativeFrames(), 2);
    EXPECT_EQ(timeline.numFrames(), 6);
    EXPECT_FLOAT_EQ(timeline.duration(), 0.6f);
    EXPECT_FLOAT_EQ(timeline.tentativeProbability(0, 4), H);
    // Frame 3 is finalized, so the tentative lookup answers NaN rather than falling back to the
    // other list.
    EXPECT_TRUE(std::isnan(timeline.tentativeProbability(0, 3)));
    EXPECT_FLOAT_EQ(timeline.probability(0, 3), L);

    // Finalizing promotes the two tentative frames. The run 4 to 6 moves into the finalized list,
    // but it reaches the very end without a closing low frame, so its own flag stays false.
    timeline.finalize();
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), 6);
    EXPECT_EQ(timeline.finalizedPredictions(), (std::vector<float>{L, H, H, L, H, H}));
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0u);
    EXPECT_EQ(speaker->finalizedSegments(),
              (std::vector<DiarizerSegment>{{0, 1, 3, true, 0.1f}, {0, 4, 6, false, 0.1f}}));
}

// Sizes are checked before the state is touched. In the rebuild the finalized values are aligned
// and just the tentative ones are not; starting with the valid half would already have changed the
// timeline.
TEST(DiarizerTimelineTest, MisalignedPredictionsChangeNothing) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaultConfig(4, 0.1f));
    timeline.addPredictions({H, L, L, L}, {});
    const auto before = timeline.takeSnapshot();
    try {
        timeline.addPredictions(std::vector<float>(7, H), {});
        FAIL() << "seven values over four slots were taken";
    } catch (const DiarizerTimelineError& error) {
        EXPECT_EQ(error.kind(), DiarizerTimelineError::Kind::misalignedFinalizedPredictions);
        EXPECT_EQ(error.count(), 7);
        EXPECT_EQ(error.speakerCount(), 4);
        EXPECT_STREQ(error.what(), "The number of finalized predictions (7) isn't a multiple of the speaker count (4).");
    }
    try {
        timeline.rebuild({H, H, H, H}, {H, H}, false, false);
        FAIL() << "two tentative values over four slots were taken";
    } catch (const DiarizerTimelineError& error) {
        EXPECT_STREQ(error.what(), "The number of tentative predictions (2) isn't a multiple of the speaker count (4).");
    }
    EXPECT_THROW(timeline.addChunk({{H}, 0, 0, {}, 0}), DiarizerTimelineError);
    EXPECT_THROW(DiarizerTimeline({H, H, H}, DiarizerTimelineConfig::defaultConfig(2, 0.1f), true),
                 DiarizerTimelineError);
    EXPECT_EQ(timeline.takeSnapshot(), before);
}

// Trimming drops old probabilities but not the frame count. After 3 + 4 frames the list holds
// frames 5 and 6, so lookups still use absolute numbers: frame 6 gives 0.4, while the dropped
// frame 4, the future frame 7 and the unknown slot 1 give NaN.
TEST(DiarizerTimelineTest, StoredPredictionsAreBounded) {
    auto config = oneSlot();
    config.maxStoredFrames = 2;
    DiarizerTimeline timeline(config);
    timeline.addPredictions({L, L, L}, {});
    timeline.addPredictions({L, L, 0.3f, 0.4f}, {});
    EXPECT_EQ(timeline.finalizedPredictions(), (std::vector<float>{0.3f, 0.4f}));
    EXPECT_EQ(timeline.numFinalizedFrames(), 7);
    EXPECT_TRUE(std::isnan(timeline.probability(0, 4)));
    EXPECT_FLOAT_EQ(timeline.probability(0, 6), 0.4f);
    EXPECT_TRUE(std::isnan(timeline.probability(1, 6)));
    EXPECT_TRUE(std::isnan(timeline.probability(0, 7)));

    config.maxStoredFrames = 0;
    DiarizerTimeline none(config);
    // Segments are built although no probability is stored: the run at frame 1 is closed by frame
    // 2.
    const auto update = none.addPredictions({L, H, L, L}, {H});
    EXPECT_TRUE(none.finalizedPredictions().empty());
    EXPECT_EQ(update.finalizedSegments.size(), 1u);
    none.finalize(); // promoted frames are trimmed away as well
    EXPECT_TRUE(none.finalizedPredictions().empty());
    EXPECT_EQ(none.numFinalizedFrames(), 5);
}

// Without an index a new speaker gets the first free slot, and with both slots taken or an index
// out of range the result is null. Passing no name for a taken slot clears the name but keeps the
// speaker object.
TEST(DiarizerTimelineTest, SpeakersAreUpsertedRemovedAndTakeOverTheOpenSegment) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaultConfig(2, 0.1f));
    EXPECT_EQ(timeline.upsertSpeaker("Ada")->index(), 0);
    EXPECT_EQ(timeline.upsertSpeaker("Grace")->index(), 1);
    EXPECT_EQ(timeline.upsertSpeaker("Hedy"), nullptr);
    EXPECT_EQ(timeline.upsertSpeaker("Hedy", 2), nullptr);
    EXPECT_EQ(timeline.upsertSpeaker("Hedy", -1), nullptr);
    const auto renamed = timeline.upsertSpeaker(std::nullopt, 0);
    EXPECT_EQ(renamed, timeline.speakers().at(0));
    EXPECT_EQ(renamed->name(), std::nullopt);

    // Slot 1 speaks from frame 1 on; a new speaker takes over that open run.
    timeline.addPredictions({L, L, L, H, L, H}, {});
    const auto previous = timeline.speakers().at(1);
    ASSERT_EQ(previous->tentativeSegmentCount(), 1u);
    auto newcomer = std::make_shared<DiarizerSpeaker>(platform::UUID(), 9, "Lise");
    EXPECT_EQ(timeline.upsertSpeaker(newcomer, 1, true), newcomer);
    EXPECT_EQ(newcomer->index(), 1);
    // The index 9 given at construction is replaced by the slot. The open run 1 to 3 moves over
    // with its start, and the previous speaker is left with nothing.
    EXPECT_EQ(newcomer->tentativeSegments(), (std::vector<DiarizerSegment>{{1, 1, 3, false, 0.1f}}));
    EXPECT_FALSE(previous->hasSegments());
    // The run goes on in the newcomer's slot.
    timeline.addPredictions({L, L}, {});
    EXPECT_EQ(newcomer->finalizedSegments(), (std::vector<DiarizerSegment>{{1, 1, 3, true, 0.1f}}));

    // Without transfer the slot forgets its open run.
    timeline.addPredictions({L, H}, {});
    auto fresh = std::make_shared<DiarizerSpeaker>(platform::UUID(), 0);
    timeline.upsertSpeaker(fresh, 1, false);
    EXPECT_FALSE(fresh->hasSegments());
    // Frame 4 opened a run in slot 1. Replacing the speaker without transfer dropped it, so this
    // closing low frame has nothing to finalize.
    EXPECT_TRUE(timeline.addPredictions({L, L}, {}).finalizedSegments.empty());

    EXPECT_EQ(timeline.removeSpeaker(2, true), nullptr);
    EXPECT_EQ(timeline.removeSpeaker(1, false), fresh);
    EXPECT_EQ(timeline.removeSpeaker(1, false), nullptr);
    EXPECT_EQ(timeline.speakers().size(), 1u);
}

TEST(DiarizerTimelineTest, SnapshotsRollBackAndRestore) {
    const auto config = DiarizerTimelineConfig::defaultConfig(2, 0.1f);
    DiarizerTimeline timeline(config);
    timeline.addPredictions({H, L, L, L}, {});
    // Slot 0 already has a speaker from its segment; this names that same object, which the test
    // follows through the rollbacks.
    const auto ada = timeline.upsertSpeaker("Ada", 0);
    const auto snapshot = timeline.takeSnapshot();
    ASSERT_EQ(snapshot.speakers.size(), 1u);

    timeline.addPredictions({L, H, L, L, L, L}, {});
    timeline.upsertSpeaker("Renamed", 0);
    ASSERT_TRUE(timeline.speakers().contains(1));
    EXPECT_EQ(timeline.numFinalizedFrames(), 5);

    // Keeping speakers: the newcomer and the new name stay.
    timeline.rollback(snapshot, true);
    EXPECT_EQ(timeline.numFinalizedFrames(), 2);
    EXPECT_EQ(timeline.finalizedPredictions(), snapshot.finalizedPredictions);
    EXPECT_TRUE(timeline.speakers().contains(1));
    EXPECT_EQ(ada->name(), "Renamed");

    // Not keeping them: the newcomer goes, the same object in slot 0 gets its old state back.
    timeline.rollback(snapshot, false);
    EXPECT_FALSE(timeline.speakers().contains(1));
    EXPECT_EQ(timeline.speakers().at(0), ada);
    EXPECT_EQ(ada->name(), "Ada");
    EXPECT_EQ(timeline.takeSnapshot(), snapshot);

    // A speaker removed after the snapshot is not brought back …
    timeline.removeSpeaker(0, false);
    timeline.rollback(snapshot, false);
    EXPECT_TRUE(timeline.speakers().empty());

    // … but a timeline restored from it has it again, as a new object.
    const DiarizerTimeline restored(snapshot, config);
    ASSERT_TRUE(restored.speakers().contains(0));
    EXPECT_EQ(restored.speakers().at(0)->name(), "Ada");
    // The restored speaker has a new id, yet the snapshots compare equal, so a differing id does
    // not count as a difference between them.
    EXPECT_NE(restored.speakers().at(0)->id(), ada->id());
    EXPECT_EQ(restored.takeSnapshot(), snapshot);

    auto unstored = config;
    // Without stored segments no speakers are restored, but the frame count still is.
    unstored.storeSegments = false;
    const DiarizerTimeline bare(DiarizerTimeline::ConfiguredSnapshot{unstored, snapshot});
    EXPECT_TRUE(bare.speakers().empty());
    EXPECT_EQ(bare.numFinalizedFrames(), 2);

    // A configuration with more slots than the snapshot still gets a run state for every slot.
    DiarizerTimeline wider(snapshot, DiarizerTimelineConfig::defaultConfig(3, 0.1f));
    // The snapshot ends after 2 frames, so the chunk starts at frame 2. Its third value belongs to
    // slot 2, which the snapshot did not know, and the low frame 3 closes that run.
    const auto update = wider.addPredictions({L, L, H, L, L, L}, {});
    ASSERT_EQ(update.finalizedSegments.size(), 1u);
    EXPECT_EQ(update.finalizedSegments[0], DiarizerSegment(2, 2, 3, true, 0.1f));
}

// The update describes the state before the closing step, with one finalized segment (1 to 3), one
// tentative (5 to 7) and 2 tentative frames. The timeline itself is finalized afterwards: 5 + 2 =
// 7 frames and two finalized segments. The named speaker stays because the rebuild was asked to
// keep speakers.
TEST(DiarizerTimelineTest, RebuildAndResets) {
    DiarizerTimeline timeline(oneSlot());
    timeline.upsertSpeaker("Ada", 0);
    const auto update = timeline.rebuild({L, H, H, L, L}, {H, H}, true, true);
    EXPECT_EQ(update.finalizedSegments.size(), 1u);
    EXPECT_EQ(update.tentativeSegments.size(), 1u);
    EXPECT_EQ(update.chunkResult.tentativeFrameCount, 2);
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), 7);
    const auto ada = timeline.speakers().at(0);
    EXPECT_EQ(ada->name(), "Ada");
    EXPECT_EQ(ada->tentativeSegmentCount(), 0u);
    EXPECT_EQ(ada->finalizedSegmentCount(), 2u);

    const DiarizerTimeline built({L, H, L}, {H}, oneSlot(), false);
    EXPECT_EQ(built.numTentativeFrames(), 1);
    EXPECT_EQ(built.speakers().at(0)->tentativeSegmentCount(), 1u);
    const DiarizerTimeline whole({L, H, H}, oneSlot(), true);
    EXPECT_EQ(whole.speakers().at(0)->finalizedSegments(), (std::vector<DiarizerSegment>{{0, 1, 3, false, 0.1f}}));

    timeline.reset(true);
    EXPECT_EQ(timeline.numFrames(), 0);
    EXPECT_EQ(timeline.speakers().at(0), ada);
    EXPECT_FALSE(timeline.hasSegments());

    DiarizerTimeline two(DiarizerTimelineConfig::defaultConfig(2, 0.1f));
    two.addPredictions({H, H, L, L}, {});
    two.upsertSpeaker("Named", 1);
    // The predicate selects the speakers to keep. A kept one still loses its segments.
    two.reset([](const DiarizerSpeaker& speaker) { return speaker.name().has_value(); });
    EXPECT_EQ(two.speakers().size(), 1u);
    EXPECT_FALSE(two.speakers().at(1)->hasSegments());
    two.reset(false);
    EXPECT_TRUE(two.speakers().empty());
}

// The snapshot has to be taken in one step: if the writer got in between copying the two lists,
// the sizes or the frame count would disagree. The comparison with frames * 2 also relies on the
// configuration storing all 1600 frames.
TEST(DiarizerTimelineTest, ReadersSeeConsistentStateWhileAWriterAddsChunks) {
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaultConfig(2, 0.1f));
    constexpr int chunks = 400;
    std::atomic<bool> done{false};
    std::atomic<int> inconsistencies{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::int64_t lastFrames = 0;
            while (!done.load()) {
                const auto snapshot = timeline.takeSnapshot();
                // Every chunk adds 4 finalized frames and 2 tentative ones: both lists hold
                // whole chunks of one state.
                if (snapshot.finalizedPredictions.size() != static_cast<std::size_t>(snapshot.numFinalizedFrames) * 2 ||
                    snapshot.numFinalizedFrames % 4 != 0 || snapshot.numFinalizedFrames < lastFrames ||
                    (snapshot.numFinalizedFrames > 0 && snapshot.tentativePredictions.size() != 4))
                    inconsistencies.fetch_add(1);
                lastFrames = snapshot.numFinalizedFrames;
                for (const auto& [slot, speaker] : timeline.speakers()) {
                    const auto copy = speaker->takeSnapshot();
                    // In slot 1 the open run continues through the tentative frames, so even there
                    // one tentative segment is the most a consistent copy can hold.
                    if (copy.index != slot || copy.tentativeSegments.size() > 1) inconsistencies.fetch_add(1);
                }
                (void)timeline.hasSegments();
                (void)timeline.probability(0, lastFrames - 1);
            }
        });
    }
    for (int i = 0; i < chunks; ++i)
        timeline.addPredictions({H, L, H, L, L, H, L, H}, {H, H, H, H});
    // The readers loop until this is set, so joining before it would never return.
    done.store(true);
    for (auto& reader : readers) reader.join();

    EXPECT_EQ(inconsistencies.load(), 0);
    EXPECT_EQ(timeline.numFinalizedFrames(), chunks * 4);
    // Slot 0 closes its run inside every chunk; slot 1's run stays open into the next one.
    EXPECT_EQ(timeline.speakers().at(0)->finalizedSegmentCount(), static_cast<std::size_t>(chunks));
    // The low frame that closes slot 1's run comes with the next chunk, and the last chunk has
    // none after it: 399 out of 400.
    EXPECT_EQ(timeline.speakers().at(1)->finalizedSegmentCount(), static_cast<std::size_t>(chunks - 1));
}

} // namespace
} // namespace halvenmoor
