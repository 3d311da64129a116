// The recording panel's meters on a real recording: the real window offscreen, the real call
// recorder and a PulseAudio server of the test's own whose microphone (and, for a call, whose
// output) plays a tone at a known level, then silence. The bars must follow the signal.

#include <QPushButton>

#include <cmath>

#include "AppTestSupport.hpp"
#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Screenshots.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Views/CallMeters.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/LevelBar.hpp"
#include "VellacordApp/Views/RecordingPanel.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"

namespace vellacord::app::testing {
namespace {

// One second of a 440 Hz sine at `amplitude` of full scale, 16 kHz.
std::vector<std::int16_t> meterTone(double amplitude) {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    return samples;
}

// The meter's 50 dB scale: a sine at `amplitude` of full scale has a mean level of
// 20·log10(amplitude/√2) dB, shown at that plus 50, over 50.
float meterLevel(double amplitude) { return static_cast<float>((20 * std::log10(amplitude / std::sqrt(2.0)) + 50) / 50); }

enum class Setup {
    /// A microphone recording from the pipe source that is the default input.
    microphone,
    /// A microphone recording whose default input is the monitor of the default output, into which
    /// another pipe plays.
    monitorAsMicrophone,
    /// A call recording: the pipe microphone and the default output's monitor as the call.
    call,
};

void expectTheBarsFollowTheSignal(Setup setup) {
    testsupport::TemporaryDirectory home{"vellacord-meter"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::PulseAudioServer server(home.path() / "pulse");
    // At 0.9 of full scale the microphone's bar is red (0.92); the call's, at half scale, is not.
    server.feedMicrophone(meterTone(0.9));
    if (setup != Setup::microphone) {
        server.addPipeSource("played", 16000);
        ASSERT_TRUE(server.pactl({"load-module", "module-loopback", "source=played", "sink=call"}).succeeded());
    }
    if (setup == Setup::monitorAsMicrophone) {
        ASSERT_TRUE(server.pactl({"set-default-source", "call.monitor"}).succeeded());
        server.stopMicrophone();
        server.feedSource("played", meterTone(0.9));
    }
    if (setup == Setup::call) server.feedSource("played", meterTone(0.5));

    auto mainQueue = std::make_shared<QtMainQueue>();
    AppModelSeams seams;
    seams.makeRecorder = CallRecorder::factory(platform::makePulseCaptureBackend("Vellacord tests"));
    auto model = AppModel::make(std::move(seams), mainQueue);
    {
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        options.launchSteps.journalRoot = home.path() / "journal";
        Application app(model, mainQueue, std::move(options));
        ReviewWindow* window = app.openReviewWindow();
        ASSERT_NE(window, nullptr);
        window->resize(900, 640);
        if (setup == Setup::call)
            model->startCallRecording();
        else
            window->emptyState()->recordMicrophoneButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return model->isRecording(); }, std::chrono::seconds(60)))
            << model->errorMessage().value_or("");
        RecordingPanel* panel = window->recordingPanel();
        ASSERT_TRUE(panel->isVisible());
        // The bars shown and the level each should reach.
        std::vector<std::pair<LevelBar*, float>> bars;
        if (setup == Setup::call) {
            ASSERT_TRUE(panel->callMeters()->isVisible());
            bars = {{panel->callMeters()->youBar(), meterLevel(0.9)}, {panel->callMeters()->callBar(), meterLevel(0.5)}};
        } else {
            ASSERT_TRUE(panel->microphoneMeter()->isVisible());
            bars = {{panel->microphoneMeter()->bar(), meterLevel(0.9)}};
        }
        for (const auto& [bar, expected] : bars) {
            const bool rose = processEventsUntil([&] { return std::abs(bar->level() - expected) < 0.03f; },
                                                 std::chrono::seconds(60));
            EXPECT_TRUE(rose) << bar->accessibleName().toStdString() << " shows " << bar->level() << " for "
                              << expected << "; the meter holds " << model->meter().youLevel() << " and "
                              << model->meter().callLevel();
            EXPECT_EQ(LevelBar::isLoud(bar->level()), expected > 0.9f);
            EXPECT_EQ(bar->levelWidth(), static_cast<int>(std::lround(bar->width() * bar->level())));
        }
        EXPECT_TRUE(processEventsUntil([&] { return panel->elapsedText()->text() != "0:00"; }, std::chrono::seconds(60)))
            << "the time runs with the signal";
        if (setup != Setup::monitorAsMicrophone)
            saveScreenshot(window->grab().toImage(),
                           setup == Setup::call ? "recording-call-meters-offscreen.png" : "recording-meter-offscreen.png");

        // Silence: every bar falls back towards its stub.
        server.feedMicrophone(std::vector<std::int16_t>(16000, 0));
        if (setup != Setup::microphone) server.feedSource("played", std::vector<std::int16_t>(16000, 0));
        for (const auto& [bar, expected] : bars) {
            EXPECT_TRUE(processEventsUntil([&] { return bar->level() < 0.05f; }, std::chrono::seconds(60)))
                << bar->accessibleName().toStdString() << " stays at " << bar->level();
            EXPECT_LT(bar->levelWidth(), 16);
        }

        panel->discardButton()->click();
        EXPECT_FALSE(model->isRecording());
    }
    model.reset();
    processPendingEvents();
}

TEST(RecordingMeterTest, TheMicrophoneBarFollowsTheSignal) {
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    expectTheBarsFollowTheSignal(Setup::microphone);
}

TEST(RecordingMeterTest, TheBarFollowsAMonitorUsedAsMicrophone) {
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    expectTheBarsFollowTheSignal(Setup::monitorAsMicrophone);
}

TEST(RecordingMeterTest, BothCallBarsFollowTheirTracks) {
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    expectTheBarsFollowTheSignal(Setup::call);
}

} // namespace
} // namespace vellacord::app::testing
