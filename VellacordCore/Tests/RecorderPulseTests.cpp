// The call recorder on a PulseAudio server of the test's own: a tone written into the pipe that
// is the microphone, speech played into the default output as the call.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "Platform/Foundation/StandardFolders.hpp"
#include "RecordingTestSupport.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/Capture/DictationMicrophone.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One second at 16 kHz. It holds 440 whole cycles, so it can follow itself without a jump. A
// sine's root mean square is its peak over √2, so amplitude 0.5 gives about 0.354, which is why
// the tests ask for more than 0.3.
std::vector<std::int16_t> tone(double amplitude) {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    return samples;
}

// Root mean square of samples [from, to) as a fraction of full scale.
double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    // An empty or reversed range counts as silence and avoids dividing by zero.
    if (from >= to) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from)) / 32768;
}

// Gives each test a temporary home, a sound server of its own with a tone on its microphone, and
// the real PulseAudio capture backend. The helpers turn the recorder's asynchronous progress into
// blocking waits.
class PulseRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from here at once, so no server is started and the test body does not
        // run.
        if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<testsupport::PulseAudioServer>(home / "pulse");
        server->feedMicrophone(tone(0.5));
    }

    // Waits until the recorder has recorded `seconds` (hang guard only).
    void recordFor(const CallRecorder& recorder, double seconds) {
        const auto until = Clock::now() + std::chrono::minutes(2);
        // The target is measured on the recorder's own elapsed time, not the wall clock, so a slow
        // machine waits longer instead of recording less.
        const double target = recorder.snapshot().elapsed + seconds;
        while (recorder.snapshot().elapsed < target && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    template <class Predicate>
    bool eventually(Predicate predicate) {
        // Polls every 20 milliseconds and gives false after two minutes, so that the caller's
        // assertion fails instead of the test hanging.
        const auto until = Clock::now() + std::chrono::minutes(2);
        while (!predicate()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Turns the recorder's completion callback into a plain return value. The callback fills a
    // promise and this thread waits on its future, so the promise, a local, is still there when
    // the callback sets it.
    CallRecorder::Output stop(CallRecorder& recorder) {
        std::promise<CallRecorder::StopResult> result;
        auto future = result.get_future();
        recorder.stop(false, [&](CallRecorder::StopResult value) { result.set_value(std::move(value)); });
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(future.wait_for(std::chrono::minutes(2)), std::future_status::ready);
        auto value = future.get();
        // A failed stop is rethrown here, so the test fails with the recorder's own error.
        if (!std::holds_alternative<CallRecorder::Output>(value)) std::rethrow_exception(std::get<std::exception_ptr>(value));
        return std::get<CallRecorder::Output>(value);
    }

    // The order of these members matters. The home directory comes first and is redirected next,
    // because the folder and the store below work out their paths as they are constructed.
    // Destruction runs the other way, so the directory goes last.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = platform::StandardFolders::applicationData() / "Recordings";
    RecordingJournalStore store{RecordingJournalStore::defaultRoot()};
    std::unique_ptr<testsupport::PulseAudioServer> server;
    std::shared_ptr<platform::CaptureBackend> backend = platform::makePulseCaptureBackend("Vellacord tests");
};

TEST_F(PulseRecorder, ACallHoldsTheMicrophoneAndTheCallOnTwoAlignedTracks) {
    const auto speech = home / "speech.wav";
    const auto spoken = testsupport::runCommand({"espeak-ng", "-w", speech.string(), "Hello, this is the call speaking."});
    ASSERT_TRUE(spoken.succeeded()) << spoken.summary();

    auto recorder = CallRecorder::make(RecordingJournal::Kind::call, folder, "Call", store, backend);
    recorder->start();
    // A second without any call sound gives the later silence check something to measure.
    recordFor(*recorder, 1.0);
    // The recorder's time around the playback marks where the speech must lie in the call track.
    const double playedAt = recorder->snapshot().elapsed;
    testsupport::CommandOptions options;
    options.timeout = std::chrono::minutes(2);
    const auto played = testsupport::runCommand({"paplay", "--device=call", speech.string()}, options);
    ASSERT_TRUE(played.succeeded()) << played.summary();
    const double playedUntil = recorder->snapshot().elapsed;
    recordFor(*recorder, 1.0);
    recorder->pause();
    // Pausing is not immediate, so the position is read only once the snapshot reports it.
    ASSERT_TRUE(eventually([&] { return recorder->snapshot().paused; }));
    const double pausedAt = recorder->snapshot().elapsed;
    recorder->resume();
    recordFor(*recorder, 1.0);
    const auto output = stop(*recorder);

    EXPECT_EQ(output.mix, folder / "Call.wav");
    EXPECT_EQ(output.you, folder / "Call (you).wav");
    EXPECT_EQ(output.call, folder / "Call (call).wav");
    ASSERT_EQ(output.pauses.size(), 1u);
    // The tracks are brought to one length at the pause: the clock's, or the longer track's when
    // a source delivered ahead of the clock (a burst after a delay on a busy machine).
    EXPECT_GE(output.pauses[0], pausedAt - 1e-9);
    // Both tracks must have equal length for sample i to be the same moment in each. The mix is
    // their plain sum held to the 16-bit range: 30000 and 10000 give 32767, not a wrapped negative
    // number.
    const auto you = testing::samplesOf(*output.you);
    const auto call = testing::samplesOf(*output.call);
    const auto mix = testing::samplesOf(output.mix);
    EXPECT_EQ(you.size(), call.size());
    EXPECT_EQ(mix.size(), you.size());
    EXPECT_NEAR(output.duration, static_cast<double>(you.size()) / 16000, 1e-9);
    for (std::size_t i = 0; i < mix.size(); ++i)
        ASSERT_EQ(mix[i], std::clamp(you[i] + call[i], -32768, 32767)) << "mixed sample " << i;

    // The tone throughout the microphone track; the speech in the call track while it played and
    // nothing before.
    EXPECT_GT(rms(you, 8000, you.size()), 0.3);
    // Turns recorder seconds into a sample position: 1.5 becomes 24000.
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 16000); };
    EXPECT_LT(rms(call, 0, at(playedAt)), 0.001) << "silence before the call spoke";
    // The extra 8000 samples allow half a second for sound that reaches the track late.
    EXPECT_GT(rms(call, at(playedAt), at(playedUntil) + 8000), 0.02) << "the speech while it played";
}

// Dictation's recorder: the tone's level (a sine at half scale is 9 dB below full scale), a
// 16 kHz mono file owner-only as long as the time it reports, and a refused microphone.
TEST_F(PulseRecorder, TheDictationMicrophoneMetersAndWritesSixteenKilohertz) {
    const fs::path file = home / "vellacord-dictation-test.wav";
    auto microphone = std::make_unique<DictationMicrophone>(backend, file);
    // Constructing the microphone already creates the file, before anything is recorded. That is
    // also why a second one on the same path must throw.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(DictationMicrophone(backend, file), std::exception) << "an existing file is never reused";
    ASSERT_TRUE(microphone->record());
    ASSERT_TRUE(eventually([&] { return microphone->currentTime() >= 1.0; }));
    // This reading is thrown away. The one that is checked comes half a second later, when the
    // tone has been running for a while.
    microphone->averagePower();
    ASSERT_TRUE(eventually([&] { return microphone->currentTime() >= 1.5; }));
    // Half scale has a mean square of 0.5² / 2 = 0.125, and 10·log10(0.125) is -9.03 dB.
    EXPECT_NEAR(microphone->averagePower(), -9.03, 0.5);
    // Read before stopping, so the file may differ slightly in length; 0.2 seconds is allowed.
    const double seconds = microphone->currentTime();
    microphone->stop();
    const auto recorded = testing::samplesOf(file);
    EXPECT_NEAR(static_cast<double>(recorded.size()) / 16000, seconds, 0.2);
    EXPECT_GT(rms(recorded, 8000, recorded.size()), 0.3);
    const auto layout = WavFile::layout(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->sampleRate, 16000);
    EXPECT_EQ(layout->channels, 1);

    auto refusing = std::make_shared<platform::FakeCaptureBackend>();
    refusing->setFailure(platform::CaptureDevice::microphone,
                         platform::CaptureError(platform::CaptureError::Kind::streamRefused, "PulseAudio error 6: Connection refused"));
    const fs::path refused = home / "refused.wav";
    // Caught by hand instead of with EXPECT_THROW so that the message can be compared too: the
    // backend's text must arrive unchanged.
    try {
        DictationMicrophone failing(refusing, refused);
        ADD_FAILURE() << "a refused microphone opens nothing";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "PulseAudio error 6: Connection refused");
    }
    EXPECT_FALSE(fs::exists(refused)) << "the file made for it is removed";
}

TEST_F(PulseRecorder, ASwitchedMicrophoneCostsOnlyTheRebuild) {
    auto recorder = CallRecorder::make(RecordingJournal::Kind::microphone, folder, "Talk", store, backend);
    recorder->start();
    recordFor(*recorder, 1.5);
    const double switchedAt = recorder->snapshot().elapsed;
    // The new source must exist before it can be made the default.
    ASSERT_TRUE(server->pactl({"load-module", "module-sine-source", "source_name=sine", "rate=16000", "frequency=440"}).succeeded());
    ASSERT_TRUE(server->pactl({"set-default-source", "sine"}).succeeded());
    server->stopMicrophone(); // from now on only the new default carries sound
    // Three seconds leave at least one full second of sound after the longest gap allowed below,
    // which is the stretch the level check reads.
    recordFor(*recorder, 3.0);
    const auto output = stop(*recorder);

    // 50-millisecond windows: the longest silent run after the switch is the rebuild's gap.
    const auto you = testing::samplesOf(output.mix);
    // A silent window lengthens the current run and one with sound resets it to zero. Twelve
    // silent windows in a row would be 12 × 0.05 = 0.6 seconds, within the limit of 2.
    std::size_t longest = 0, run = 0;
    for (std::size_t start = static_cast<std::size_t>(switchedAt * 16000); start + 800 <= you.size(); start += 800) {
        run = rms(you, start, start + 800) < 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // Without the move to the new source this last second would be silent, since the old
    // microphone has stopped.
    EXPECT_GT(rms(you, you.size() - 16000, you.size()), 0.05) << "the new default is recorded";
    EXPECT_LT(longest * 0.05, 2.0) << "seconds without sound around the switch";
}

TEST_F(PulseRecorder, ASuspendedMicrophoneIsReportedAndRecovers) {
    auto recorder = CallRecorder::make(RecordingJournal::Kind::microphone, folder, "Stall", store, backend);
    recorder->start();
    recordFor(*recorder, 1.0);
    // Suspending keeps the source in place but stops its sound, unlike the switch of default
    // above.
    ASSERT_TRUE(server->pactl({"suspend-source", "mic", "1"}).succeeded());
    const std::string stalled = "The microphone is not delivering sound. Vellacord is trying to reconnect it.";
    ASSERT_TRUE(eventually([&] {
        // One snapshot serves both checks, so the list cannot become empty between them.
        const auto warnings = recorder->snapshot().warnings;
        return !warnings.empty() && warnings[0] == stalled;
    }));
    ASSERT_TRUE(server->pactl({"suspend-source", "mic", "0"}).succeeded());
    // The warning has to clear by itself once sound returns, without a restart of the recording.
    ASSERT_TRUE(eventually([&] { return recorder->snapshot().warnings.empty(); }));
    // The output is not needed, but the helper rethrows an error, so this also checks that the
    // recording still finishes after the stall.
    stop(*recorder);
}

} // namespace
} // namespace vellacord
