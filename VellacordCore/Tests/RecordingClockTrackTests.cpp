// The recording clock (positions without paused time, alignment of the tracks) and the tracks
// that measure and place captured blocks.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "RecordingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/RecordingClock.hpp"
#include "VellacordCore/Recording/Track.hpp"

namespace vellacord {
namespace {

// Checks how clock times become frame positions and how a track uses them to place, measure and
// drop audio. The clock tests use a rate of 10 frames per second, so the expected counts can be
// worked out by hand. The track tests share one clock between bench and track, starting at 1000
// and running at 16000 frames per second. A received block is taken to end at the current time, so
// its start is the clock's frame count less its length, and its audio passes through a ring before
// it is written to the file.
TEST(RecordingClock, FrameCountClampsAndTruncates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds, rate;
        std::int64_t frames;
    };
    // Negative and non-finite times give 0, so infinity does not reach the cap of 1000000000 that
    // 2e9 hits. Fractions are cut off: 0.99 * 16 = 15.84 gives 15.
    const Case cases[] = {
        {-3, 16000, 0}, {inf, 16000, 0}, {nan, 16000, 0}, {2e9, 1, 1000000000}, {0.99, 16, 15}, {1.5, 16000, 24000},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingClock::frameCount(c.seconds, c.rate), c.frames) << c.seconds;
}

TEST(RecordingClock, LeavesPausedTimeOut) {
    RecordingClock clock(10);
    clock.start(100);
    clock.pause(110);
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.frames(112), 100);
    EXPECT_EQ(clock.position(112, 10), std::nullopt);
    clock.pause(111); // a second pause keeps the first time
    clock.resume(115);
    EXPECT_FALSE(clock.isPaused());
    // 20 s since the start less 5 s paused (110 to 115) is 15 s. Had the second pause moved the
    // pause to 111, this would be 160.
    EXPECT_EQ(clock.frames(120), 150);
    EXPECT_EQ(clock.position(120, 10), 140);
    EXPECT_DOUBLE_EQ(clock.secondsSinceStart(120), 20) << "paused time included";
    clock.resume(130); // not paused: nothing
    EXPECT_EQ(clock.frames(120), 150);

    // A resume dated before its pause adds no paused time.
    clock.pause(125);
    clock.resume(124);
    // 30 s less the first 5 s paused. Counting the backward pause as -1 s would give 260.
    EXPECT_EQ(clock.frames(130), 250);

    clock.start(200); // starting again forgets every pause
    EXPECT_EQ(clock.frames(201), 10);
    // 0.5 s is 5 frames, less a block of 10. The negative position is returned as it is, not
    // raised to 0.
    EXPECT_EQ(clock.position(200.5, 10), -5) << "a block ending near the start begins before it";
}

TEST(RecordingClock, PauseAndEndBringEveryWriterToOneLength) {
    testsupport::TemporaryDirectory folder;
    StreamingWavWriter shorter(folder / "a.wav", 10, 1), longer(folder / "b.wav", 10, 1);
    ASSERT_EQ(shorter.pushSilence(140), 140);
    ASSERT_EQ(longer.pushSilence(155), 155);

    RecordingClock clock(10);
    clock.start(100);
    EXPECT_EQ(clock.end(115, {}), 150) << "no writers: the recorded frames";
    EXPECT_FALSE(clock.isPaused());
    // The clock stands at 150 frames, but one writer already holds 155, so the common length is
    // the largest of the three and the shorter writer is filled with silence.
    EXPECT_EQ(clock.pause(115, {&shorter, &longer}), 155) << "filling never removes frames";
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(shorter.acceptedFrames(), 155);
    EXPECT_EQ(longer.acceptedFrames(), 155);

    clock.resume(120);
    // 40 s less 5 s paused gives 350. The 5 frames the longer writer was ahead are absorbed, not
    // added on top.
    EXPECT_EQ(clock.end(140, {&shorter, &longer}), 350);
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(shorter.acceptedFrames(), 350);
    EXPECT_EQ(longer.acceptedFrames(), 350);
}

// A track on a hand-driven clock.
struct TrackBench {
    testsupport::TemporaryDirectory folder;
    double now = 1000;
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>(16000);
    std::unique_ptr<Track> track;

    explicit TrackBench(StreamingWavWriter::FileCalls calls = StreamingWavWriter::FileCalls::system()) {
        // The clock runs before the track is made. The track keeps a function that reads now
        // through this, so a bench must stay where it was built.
        clock->start(now);
        track = std::make_unique<Track>(folder / "track.wav", clock, [this] { return now; }, std::move(calls));
    }
    void receive(size_t count, float value) {
        const std::vector<float> block(count, value);
        track->receive(block);
    }
};

TEST(RecordingTrack, LevelRisesAtOnceAndFallsByFifteenPercentPerBlock) {
    TrackBench bench;
    const auto initial = bench.track->status();
    // Both times begin at the moment of creation, so silence and stalls are measured from there
    // although nothing has arrived.
    EXPECT_EQ(initial, (TrackStatus{0, 1000, 1000, false, std::nullopt}));

    bench.now = 1001;
    bench.receive(160, 0.1f); // -20 dB
    EXPECT_NEAR(bench.track->status().level, 0.6f, 1e-5);
    EXPECT_TRUE(bench.track->status().everSignal);
    bench.now = 1002;
    bench.receive(160, 0.0f);
    // 0.6 * 0.85 = 0.51, then 0.51 * 0.85 = 0.4335. The fall goes by blocks, not by time: both
    // arrive at 1002.
    EXPECT_NEAR(bench.track->status().level, 0.51f, 1e-5);
    bench.receive(160, 0.0f);
    EXPECT_NEAR(bench.track->status().level, 0.4335f, 1e-5);
    bench.receive(160, 1.0f);
    EXPECT_FLOAT_EQ(bench.track->status().level, 1.0f);

    const auto status = bench.track->status();
    EXPECT_EQ(status.lastData, 1002);
    EXPECT_EQ(status.lastSignal, 1002);
    bench.now = 1003;
    bench.receive(160, 0.0003f); // exactly the threshold: not signal
    EXPECT_EQ(bench.track->status().lastSignal, 1002);
    EXPECT_EQ(bench.track->status().lastData, 1003);
    bench.receive(0, 0.5f); // an empty block is no data
    EXPECT_EQ(bench.track->status().lastData, 1003);
}

TEST(RecordingTrack, BlocksLandWhereTheClockPutsThem) {
    TrackBench bench;
    bench.now = 1001; // one second in: a block of 1600 ending now starts at 14400
    bench.receive(1600, 0.5f);
    EXPECT_EQ(bench.track->writer().acceptedFrames(), 16000) << "14400 frames of silence, then the block";
    bench.now = 1001.1; // within the tolerance: appended
    bench.receive(1600, 0.5f);
    // 17600 - 1600 = 16000, just where the file ended, so no silence is put in between.
    EXPECT_EQ(bench.track->writer().acceptedFrames(), 17600);
    bench.clock->pause(1001.1);
    bench.now = 1005;
    bench.receive(1600, 0.5f); // paused: not written
    EXPECT_EQ(bench.track->writer().acceptedFrames(), 17600);
    EXPECT_EQ(bench.track->status().lastData, 1005) << "but the source is alive";
}

TEST(RecordingTrack, ReportsLostAudioOncePerSecondOfFurtherDrops) {
    TrackBench bench;
    // Nothing here flushes the writer, so the ring stays full and each further frame is dropped.
    for (int i = 0; i < 30; ++i) bench.receive(16000, 0.0f); // the 30-second ring is full
    ASSERT_EQ(bench.track->writer().droppedFrames(), 0);
    bench.receive(16000, 0.0f);
    EXPECT_EQ(bench.track->status().problem, std::nullopt) << "16000 dropped frames are no report yet";
    // Drop number 16001 is the first beyond one second's worth, which triggers the report.
    bench.receive(1, 0.0f);
    EXPECT_EQ(bench.track->status().problem, std::string(Track::dropMessage));

    bench.track->setProblem(std::nullopt); // as a successful rebuild does
    // Clearing the problem does not reset the count. The next report needs more than 16000 drops
    // beyond the 16001 of the last one.
    bench.receive(16000, 0.0f);
    EXPECT_EQ(bench.track->status().problem, std::nullopt) << "32001 is not more than 16001 + 16000";
    bench.receive(1, 0.0f);
    EXPECT_EQ(bench.track->status().problem, std::string(Track::dropMessage));
}

TEST(RecordingTrack, AWriterFailureShowsAsTheTracksProblem) {
    // Only the first write reaches the disk; from the second on each fails with EIO, whose system
    // text appears in the problem below.
    TrackBench bench({[calls = 0](int fd, const void* data, size_t size) mutable -> ssize_t {
        if (++calls == 1) return ::write(fd, data, size);
        errno = EIO;
        return -1;
    }});
    bench.receive(160, 0.2f);
    // receive only queues the block; the flush makes the writer write it and meet the error.
    bench.track->writer().flush();
    EXPECT_EQ(bench.track->status().problem, "The recording could not be written to disk (Input/output error).");
    bench.track->setProblem("Microphone gone");
    EXPECT_EQ(bench.track->status().problem, "Microphone gone") << "the track's own problem comes first";
}

} // namespace
} // namespace vellacord
