// The player, its ticks, the end of the file, play and pause, and the playback length.

#include "AppModelTestSupport.hpp"

namespace vellacord {
namespace {

using testing::ControllerRig;
using testing::namesDocument;

// Drives the controller's player through a scripted one: load() hands the model a small file and
// returns the log of the newest player, and the tests push ticks or a duration into that log. A
// tick reaches the model later, so each test settles the rig before it reads the clock, the
// playhead or the playing state. Play, pause and seek act at once and are checked without
// settling.
struct PlaybackRig : ControllerRig {
    testsupport::TemporaryDirectory folder;
    // Declared after the folder because its initializer writes into it, and members are built in
    // declaration order.
    std::filesystem::path audio = folder.write("talk.wav", "RIFF");

    // The log outlives the player it describes, so a test can still read the first log after a
    // second load.
    testing::PlayerLog& load() {
        model->loadPlayer(audio);
        return *players.back();
    }
};

TEST(AppModelPlaybackTest, WithoutAPlayableFileThereIsNoPlayerAndNoError) {
    PlaybackRig rig;
    AppModel& model = *rig.model;
    model.togglePlayback();
    EXPECT_FALSE(model.isPlaying());
    // Asks to play from 5 s; with no player the clock stays at 0 rather than moving to a place
    // nothing can play.
    model.seek(5, true);
    EXPECT_FALSE(model.isPlaying());
    EXPECT_EQ(model.clock().time(), 0);

    model.loadPlayer(rig.folder / "missing.wav");
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_TRUE(rig.players.empty());
    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(model.errorMessage());
}

TEST(AppModelPlaybackTest, LoadingAgainRemovesTheFirstPlayersObserverFirst) {
    PlaybackRig rig;
    AppModel& model = *rig.model;
    auto& first = rig.load();
    ASSERT_EQ(first.observers.size(), 1u);
    model.togglePlayback();
    first.tick(2.5);
    rig.settle();
    EXPECT_EQ(model.clock().time(), 2.5);

    // A tick already on its way when the player is replaced is ignored.
    first.tick(3.0);
    auto& second = rig.load();
    EXPECT_TRUE(first.observers.empty());
    EXPECT_EQ(first.removed.size(), 1u);
    EXPECT_TRUE(first.destroyed);
    EXPECT_EQ(second.observers.size(), 1u);
    EXPECT_FALSE(model.isPlaying());
    rig.settle();
    EXPECT_EQ(model.clock().time(), 0);
}

TEST(AppModelPlaybackTest, TicksFeedTheClockAndThePlayheadAndEndPlaybackAtTheEnd) {
    struct Case {
        double beforeEnd;
        bool stillPlaying;
    };
    // With a length of 20, a tick at 19.94 plays on, 19.96 counts as the end, and 21 shows that a
    // tick past the end stops playback too.
    for (const auto& c : {Case{0.06, true}, Case{0.04, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.beforeEnd);
        PlaybackRig rig;
        AppModel& model = *rig.model;
        model.setDoc(namesDocument());
        auto& player = rig.load();
        player.duration = 20;
        model.togglePlayback();
        EXPECT_EQ(player.rates, std::vector<float>{1.0f});
        player.tick(3.3);
        rig.settle();
        // Words start one second apart, so 3.3 falls in the word with index 3.
        EXPECT_EQ(model.playhead().currentWord(), 3u);
        player.tick(20 - c.beforeEnd);
        rig.settle();
        EXPECT_EQ(model.isPlaying(), c.stillPlaying);
        EXPECT_EQ(player.pauses, 0) << "the end of the file does not pause the player itself";
        EXPECT_DOUBLE_EQ(model.clock().time(), 20 - c.beforeEnd);
    }
}

TEST(AppModelPlaybackTest, PlayPauseRateAndLength) {
    PlaybackRig rig;
    AppModel& model = *rig.model;
    EXPECT_EQ(model.duration(), 0);
    model.setDoc(namesDocument());
    EXPECT_EQ(model.duration(), 14.8) << "the last word's end stands in for the length";

    auto& player = rig.load();
    EXPECT_EQ(model.duration(), 14.8) << "while the length is unknown";
    // This lies well past the 14.8 taken from the words, so playback would end here if that
    // substitute length counted for the end rule.
    player.tick(30);
    rig.settle();
    model.togglePlayback();
    EXPECT_TRUE(model.isPlaying());
    player.tick(30.1);
    rig.settle();
    EXPECT_TRUE(model.isPlaying()) << "no end rule without a known length";

    player.duration = 31;
    EXPECT_EQ(model.duration(), 31);
    model.togglePlayback();
    EXPECT_FALSE(model.isPlaying());
    EXPECT_EQ(player.pauses, 1);

    // Playing at the end starts again where it stands, at the rate set.
    model.setRate(1.5f);
    player.tick(31);
    rig.settle();
    model.togglePlayback();
    EXPECT_TRUE(model.isPlaying());
    EXPECT_EQ(player.rates.back(), 1.5f);
    EXPECT_TRUE(player.seeks.empty());

    // No settling follows: a seek moves the clock and the playhead itself and does not wait for
    // the player's next tick.
    model.seek(4.2, true);
    EXPECT_EQ(player.seeks, std::vector<double>{4.2});
    EXPECT_EQ(model.clock().time(), 4.2);
    EXPECT_EQ(model.playhead().currentWord(), 4u);
}

} // namespace
} // namespace vellacord
