// Capture against a PulseAudio server the test starts itself: the microphone is a pipe the test
// writes a tone into, the call is what paplay plays into the default output; further pipe
// sources stand for other input devices.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace {

using platform::CaptureDevice;
using platform::CaptureError;
using Clock = std::chrono::steady_clock;

// What one stream delivered.
struct Received {
    // Guards every field below, which the handlers change while the test waits or reads.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t frames = 0;
    double sumSquares = 0;
    std::size_t samples = 0;
    // Calls of the stream's second handler; the default device test also counts its listeners'
    // calls here.
    int changes = 0;

    // The lambdas keep a pointer to this object, so it must outlive the stream they are given to.
    platform::CaptureHandlers handlers() {
        return {[this](const float* data, std::size_t count) {
                    std::lock_guard guard(lock);
                    frames += count;
                    for (std::size_t i = 0; i < count; ++i) sumSquares += static_cast<double>(data[i]) * data[i];
                    samples += count;
                    changed.notify_all();
                },
                [this] {
                    std::lock_guard guard(lock);
                    ++changes;
                    changed.notify_all();
                }};
    }
    // Waits (hang guard only) until the predicate holds.
    template <class Predicate>
    bool waitFor(Predicate predicate) {
        // The predicate runs with the lock held, so it reads the fields directly and must not call
        // rms(), which takes the same lock. After two minutes the result is false rather than a
        // hang.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(2), [&] { return predicate(*this); });
    }
    // Averages over everything received since the stream opened, not just the latest part. Before
    // any sample it is 0, which avoids a division by zero.
    double rms() {
        std::lock_guard guard(lock);
        return samples ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0;
    }
};

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves server null, and the test body does not run.
        if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<testsupport::PulseAudioServer>(folder.path());
    }
    // Declared before the server so that it is destroyed after it: the server's folder still
    // exists while the server shuts down.
    testsupport::TemporaryDirectory folder;
    std::unique_ptr<testsupport::PulseAudioServer> server;
};

// One second of 440 Hz at 16000 samples per second, which is a whole number of cycles. The
// amplitude is a fraction of full scale: 0.5 peaks at about 16383.
std::vector<std::int16_t> tone(double amplitude) {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    return samples;
}

TEST_F(PulseCapture, RecordsTheMicrophoneAndWhatTheComputerPlays) {
    auto backend = platform::makePulseCaptureBackend("Vellacord tests");
    Received microphone, call;
    server->feedMicrophone(tone(0.5));
    auto mic = backend->open(CaptureDevice::microphone, microphone.handlers());
    EXPECT_EQ(mic->format(), (platform::CaptureFormat{16000, 1}));
    auto monitor = backend->open(CaptureDevice::systemOutput, call.handlers());
    EXPECT_EQ(monitor->format(), (platform::CaptureFormat{48000, 2}));

    // One second of sound at 16000 frames per second.
    ASSERT_TRUE(microphone.waitFor([](Received& r) { return r.frames >= 16000; }));
    // A sine's RMS is its peak divided by the square root of two, here about 0.354, so values from
    // about 0.304 to 0.404 pass.
    EXPECT_NEAR(microphone.rms(), 0.5 / std::sqrt(2.0), 0.05) << "the tone as written";

    const auto sound = folder / "call.wav";
    testsupport::writeWav(sound, testsupport::makeSine(300, 48000, 48000, 0.4f), {48000, 1});
    testsupport::CommandOptions options;
    options.timeout = std::chrono::minutes(2);
    // Names the sink whose monitor the second stream is expected to record, and must succeed
    // before the frames are judged.
    const auto played = testsupport::runCommand({"paplay", "--device=call", sound.string()}, options);
    ASSERT_TRUE(played.succeeded()) << played.summary();
    ASSERT_TRUE(call.waitFor([](Received& r) { return r.frames >= 24000; }));
    // Quiet before the sound pulls this average down, so the bar only tells sound from silence.
    EXPECT_GT(call.rms(), 0.05) << "the monitor carries what was played";

    // Stopped: nothing more arrives.
    mic->stop();
    // The second call checks that stopping an already stopped stream does no harm.
    mic->stop();
    std::size_t stoppedAt;
    {
        std::lock_guard guard(microphone.lock);
        stoppedAt = microphone.frames;
    }
    // A stream still running would deliver about 4800 frames in this time, enough to show in the
    // comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard guard(microphone.lock);
    EXPECT_EQ(microphone.frames, stoppedAt);
}

TEST_F(PulseCapture, ReportsDefaultChangesAndLostDevices) {
    auto backend = platform::makePulseCaptureBackend("Vellacord tests");
    Received microphone, sources, sinks;
    // The returned handle is kept because the listener is removed by it further down.
    const auto sourceListener = backend->addDefaultDeviceListener(CaptureDevice::microphone, [&] {
        std::lock_guard guard(sources.lock);
        ++sources.changes;
        sources.changed.notify_all();
    });
    backend->addDefaultDeviceListener(CaptureDevice::systemOutput, [&] {
        std::lock_guard guard(sinks.lock);
        ++sinks.changes;
        sinks.changed.notify_all();
    });
    auto mic = backend->open(CaptureDevice::microphone, microphone.handlers());

    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=headset"}).succeeded());
    // The sink has to be loaded before it can become the default.
    ASSERT_TRUE(server->pactl({"set-default-sink", "headset"}).succeeded());
    ASSERT_TRUE(sinks.waitFor([](Received& r) { return r.changes >= 1; }));
    // A monitor can be the default source as well, so this moves the microphone's default without
    // another input device.
    ASSERT_TRUE(server->pactl({"set-default-source", "headset.monitor"}).succeeded());
    ASSERT_TRUE(sources.waitFor([](Received& r) { return r.changes >= 1; }));
    backend->removeDefaultDeviceListener(sourceListener);

    // The microphone's device goes away: its stream says so.
    ASSERT_TRUE(server->pactl({"unload-module", "module-pipe-source"}).succeeded());
    // These changes come from the stream's own second handler, unlike those of sources and sinks,
    // which come from the default device listeners.
    ASSERT_TRUE(microphone.waitFor([](Received& r) { return r.changes >= 1; }));

    // A stream opens on the new default.
    Received other;
    auto replacement = backend->open(CaptureDevice::microphone, other.handlers());
    // The default source is now the monitor of the headset sink with two channels, where the pipe
    // microphone had one. This shows that the new stream did not reuse the old device.
    EXPECT_EQ(replacement->format().channels, 2);
}

TEST_F(PulseCapture, ListsSourcesAndRecordsAChosenOneInWholeBlocks) {
    auto backend = platform::makePulseCaptureBackend("Vellacord tests");
    // The module's id is needed later to unload just this source.
    const auto module = server->addPipeSource("line", 48000);
    const auto sources = backend->sources();
    // Looks a source up in the list taken above, which does not follow later changes; an unknown
    // name gives an empty optional.
    const auto named = [&](const std::string& name) {
        const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.name == name; });
        return found == sources.end() ? std::optional<platform::CaptureSource>() : *found;
    };
    // Stops the test here if one is missing, because the lines below dereference these optionals.
    ASSERT_TRUE(named("mic") && named("line") && named("call.monitor"));
    EXPECT_EQ(named("line")->sampleRate, 48000);
    EXPECT_EQ(named("line")->channels, 1);
    EXPECT_EQ(named("call.monitor")->channels, 2);
    EXPECT_FALSE(named("line")->description.empty());

    // The chosen source at its own rate, mixed down to one channel, in blocks of exactly 1600 frames.
    server->feedSource("line", std::vector<std::int16_t>(4800, 8000));
    Received line;
    // Atomic because the wrapper below changes it without holding line's lock.
    std::atomic<int> oddBlocks{0};
    auto handlers = line.handlers();
    // A copy of the original handler, taken before handlers.block is replaced, so the wrapper can
    // check the size and still pass the block on.
    auto counting = handlers.block;
    handlers.block = [&, counting](const float* data, std::size_t frames) {
        if (frames != 1600) ++oddBlocks;
        counting(data, frames);
    };
    platform::SourceCaptureOptions options;
    options.source = named("line")->index;
    options.channels = 1;
    options.blockFrames = 1600;
    auto stream = backend->openSource(options, handlers);
    EXPECT_EQ(stream->format(), (platform::CaptureFormat{48000, 1}));
    // Six blocks of 1600 frames, so the size check covers more than the first one.
    ASSERT_TRUE(line.waitFor([](Received& r) { return r.frames >= 9600; }));
    EXPECT_EQ(oddBlocks.load(), 0);
    // Every sample fed is 8000, and the RMS of a constant is its own size: 8000 / 32768 is about
    // 0.244.
    EXPECT_NEAR(line.rms(), 8000.0 / 32768, 0.02);

    // Paused, nothing arrives; resumed, blocks come again.
    stream->setPaused(true);
    std::size_t pausedAt;
    {
        // Read right after setPaused returns, so a block delivered later than that fails the
        // comparison below.
        std::lock_guard guard(line.lock);
        pausedAt = line.frames;
    }
    // At 48000 frames per second this is time for nine blocks if the pause had no effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard guard(line.lock);
        EXPECT_EQ(line.frames, pausedAt);
    }
    stream->setPaused(false);
    // Counted from pausedAt, so only three further blocks satisfy it, not those from before the
    // pause.
    ASSERT_TRUE(line.waitFor([&](Received& r) { return r.frames >= pausedAt + 4800; }));

    // The source goes away: the stream says so.
    server->stopSource("line");
    ASSERT_TRUE(server->pactl({"unload-module", module}).succeeded());
    ASSERT_TRUE(line.waitFor([](Received& r) { return r.changes >= 1; }));
    // Also exercises stop() on a stream whose source has already gone.
    stream->stop();

    // No such source; no source given means the default one.
    options.source = 99999;
    try {
        backend->openSource(options, {});
        // Reached only when openSource does not throw; it records a failure and lets the test go
        // on.
        ADD_FAILURE() << "opened a source that does not exist";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::noDevice);
    }
    options.source.reset();
    // The request for one channel still stands in options, while the rate is that of the default
    // pipe microphone. The stream is a temporary and ends with this statement.
    EXPECT_EQ(backend->openSource(options, {})->format(), (platform::CaptureFormat{16000, 1}));
}

TEST(PulseCaptureFailures, NoServerFailsToStartWithTheServersReason) {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedEnvironment environment;
    // The path lies in a fresh folder where no socket exists, so connecting fails whether or not a
    // server runs on this machine.
    environment.set("PULSE_SERVER", "unix:" + (folder / "nothing-here").string());
    // Stands outside the try block: creating the backend is expected to succeed without a server,
    // and only opening a stream to throw.
    auto backend = platform::makePulseCaptureBackend("Vellacord tests");
    try {
        backend->open(CaptureDevice::microphone, {});
        ADD_FAILURE() << "opened a stream without a server";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::startFailed);
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix and leaves the server's own wording open.
        EXPECT_EQ(error.detail().rfind("PulseAudio error ", 0), 0u) << error.detail();
    }
}

} // namespace
