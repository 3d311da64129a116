// Live capture: the store-and-measure rules on buffers handed in directly, and recording from a
// PulseAudio server of the test's own, whose pipe sources the test feeds with known tones.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox {
namespace {

std::vector<float> steady(std::size_t count, float level) { return std::vector<float>(count, level); }

TEST(LiveCapture, ProcessBufferStoresAndMeasures) {
    AudioProcessor processor;
    std::vector<std::size_t> delivered;
    processor.setAudioBufferCallback([&](const std::vector<float>& samples) { delivered.push_back(samples.size()); });

    // The first buffer has nothing to rise above; a louder second one measures against its RMS.
    processor.processBuffer(steady(1600, 0.01f));
    processor.processBuffer(steady(1600, 0.1f));
    auto energy = processor.audioEnergy();
    ASSERT_EQ(energy.size(), 2u);
    EXPECT_EQ(energy[0].rel, 0.0f);
    EXPECT_NEAR(energy[0].avg, 0.01f, 1e-6);
    EXPECT_NEAR(energy[1].rel, AudioProcessor::calculateRelativeEnergy(steady(1600, 0.1f), 0.01f), 1e-6);
    EXPECT_NEAR(energy[1].rel, 0.5f, 1e-4) << "20 dB above 0.01 on a 40 dB scale";
    EXPECT_NEAR(energy[1].max, 0.1f, 1e-6);

    // The reference is the quietest of the last 20 buffers: once the quiet first buffer is more
    // than 20 back, the next buffer measures against 0.1.
    for (int i = 0; i < 19; ++i) processor.processBuffer(steady(1600, 0.1f));
    processor.processBuffer(steady(1600, 0.1f));
    energy = processor.audioEnergy();
    ASSERT_EQ(energy.size(), 22u);
    EXPECT_NEAR(energy[20].rel, 0.5f, 1e-4) << "buffer 20 still sees buffer 0";
    EXPECT_NEAR(energy[21].rel, 0.0f, 1e-4) << "buffer 21 does not";
    EXPECT_EQ(processor.relativeEnergy().size(), 22u);
    EXPECT_EQ(processor.audioSamples().size(), 22u * 1600);
    EXPECT_EQ(delivered.size(), 22u);

    // Suppressed input is stored, measured and handed on as zeros.
    processor.setInputSuppressed(true);
    std::vector<float> loud = steady(800, 0.5f);
    processor.suppressInputIfNeeded(loud);
    processor.processBuffer(loud);
    EXPECT_EQ(processor.audioEnergy().back(), BufferEnergy{});
    EXPECT_EQ(processor.audioSamples().back(), 0.0f);
    EXPECT_EQ(delivered.back(), 800u);

    // Purges keep the newest samples and leave the energies alone.
    processor.purgeAudioSamples(1000000);
    EXPECT_EQ(processor.audioSamples().size(), 22u * 1600 + 800);
    processor.purgeAudioSamples(100);
    EXPECT_EQ(processor.audioSamples(), std::vector<float>(100, 0.0f));
    processor.purgeAudioSamples(0);
    EXPECT_TRUE(processor.audioSamples().empty());
    EXPECT_EQ(processor.audioEnergy().size(), 23u);
    EXPECT_THROW(processor.purgeAudioSamples(-1), std::invalid_argument);
    EXPECT_THROW(processor.setMinBufferLength(0), std::invalid_argument);
    EXPECT_THROW(processor.setRelativeEnergyWindow(0), std::invalid_argument);

    // Nothing recording: stop, pause and a resume on the same (absent) device do nothing.
    processor.stopRecording();
    processor.pauseRecording();
    processor.resumeRecordingLive();
    EXPECT_FALSE(processor.isRecording());
}

TEST(LiveCapture, SizeLineAtExactMultiplesOfTheLogPeriod) {
    struct Case {
        std::size_t bufferSize;
        int buffers;
        std::vector<std::size_t> loggedSizes;
    };
    const std::vector<Case> cases{
        {1600, 41, {32000, 64000}},
        {1500, 64, {96000}}, // passes 32000 and 64000 without landing on them
    };
    for (const auto& c : cases) {
        AudioProcessor processor;
        testing::LoggedLines lines;
        for (int i = 0; i < c.buffers; ++i) processor.processBuffer(steady(c.bufferSize, 0.25f));
        std::vector<std::string> expected;
        for (const auto size : c.loggedSizes) {
            expected.push_back("Current audio size: " + std::to_string(size) + " samples, most recent buffer: " +
                               std::to_string(c.bufferSize) + " samples, most recent energy: (0.0, 0.25, 0.25, 0.25)");
        }
        std::vector<std::string> sizeLines;
        for (const auto& line : lines.lines())
            if (line.rfind("Current audio size: ", 0) == 0) sizeLines.push_back(line);
        EXPECT_EQ(sizeLines, expected) << c.bufferSize;
    }
}

TEST(LiveCapture, StartFailureKeepsTheStoreEmptyAndStreamingEndsWithIt) {
    auto backend = std::make_shared<platform::FakeCaptureBackend>();
    backend->setFormat(platform::CaptureDevice::microphone, {16000, 1});
    AudioProcessor processor(backend);
    processor.processBuffer(steady(1600, 0.1f));
    backend->setFailure(platform::CaptureDevice::microphone,
                        platform::CaptureError(platform::CaptureError::Kind::startFailed, "PulseAudio error 6: Connection refused"));
    EXPECT_THROW(processor.startRecordingLive(), platform::CaptureError);
    EXPECT_TRUE(processor.audioSamples().empty());
    EXPECT_TRUE(processor.audioEnergy().empty());
    EXPECT_FALSE(processor.isRecording());

    auto stream = processor.startStreamingRecordingLive();
    EXPECT_THROW(stream->next(), platform::CaptureError);
    EXPECT_EQ(stream->next(), std::nullopt);

    // No sound server: no devices, and a line saying so.
    testsupport::TemporaryDirectory folder("ostrivox-no-server");
    testsupport::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:" + (folder / "nothing-here").string());
    testing::LoggedLines lines;
    EXPECT_TRUE(AudioProcessor::getAudioDevices().empty());
    const auto logged = lines.lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Error: Unable to get the audio device IDs."), logged.end());
}

std::vector<std::int16_t> sineAt(int rate, double frequency, double amplitude) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return samples;
}

/// Sign changes per second of 16 kHz samples: twice the frequency of a clean tone.
double crossingsPerSecond(const std::vector<float>& samples) {
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    return static_cast<double>(crossings) * 16000.0 / static_cast<double>(samples.size());
}

double rmsOf(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class LivePulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<testsupport::PulseAudioServer>(folder.path());
    }
    std::optional<AudioDevice> device(const std::string& nameFragment) {
        for (const auto& found : AudioProcessor::getAudioDevices())
            if (found.name.find(nameFragment) != std::string::npos) return found;
        return std::nullopt;
    }
    testsupport::TemporaryDirectory folder{"ostrivox-live"};
    std::unique_ptr<testsupport::PulseAudioServer> server;
};

TEST_F(LivePulseCapture, RecordsAChosenSourceAt16kHz) {
    // The devices are the server's sources, named by their descriptions; the pipe files name them.
    const auto module = server->addPipeSource("line", 48000);
    const auto line = device("line.fifo");
    const auto mic = device("mic.fifo");
    ASSERT_TRUE(line && mic);
    EXPECT_NE(line->id, mic->id);
    EXPECT_TRUE(device("Monitor of Null Output")) << "the monitor of an output is a source too";

    // A 440 Hz tone at 48 kHz arrives converted to 16 kHz: the same pitch and loudness.
    server->feedSource("line", sineAt(48000, 440, 0.5));
    AudioProcessor processor;
    std::atomic<int> callbacks{0};
    processor.startRecordingLive(line->id, [&](const std::vector<float>&) { ++callbacks; });
    ASSERT_TRUE(testing::eventually([&] { return processor.audioSamples().size() >= 24000; }));
    const auto samples = processor.audioSamples();
    const std::vector<float> settled(samples.begin() + 1600, samples.end());
    EXPECT_NEAR(crossingsPerSecond(settled), 880, 880 * 0.03);
    EXPECT_NEAR(rmsOf(settled), 0.5 / std::sqrt(2.0), 0.04);
    EXPECT_GT(callbacks.load(), 0);
    EXPECT_EQ(processor.lastInputDevice(), line->id);
    EXPECT_TRUE(processor.isRecording());

    // The device goes away while recording: the recording ends with a clear error.
    server->stopSource("line");
    ASSERT_TRUE(server->pactl({"unload-module", module}).succeeded());
    ASSERT_TRUE(testing::eventually([&] { return processor.captureFailure() != nullptr; }));
    try {
        std::rethrow_exception(processor.captureFailure());
    } catch (const WhisperError& error) {
        EXPECT_EQ(error.kind(), WhisperError::Kind::microphoneUnavailable);
    }
    processor.stopRecording();
    EXPECT_FALSE(processor.isRecording());

    // A device that does not exist fails the start; the store stays empty.
    EXPECT_THROW(processor.startRecordingLive(line->id), platform::CaptureError);
    EXPECT_TRUE(processor.audioSamples().empty());
}

TEST_F(LivePulseCapture, PauseResumeElsewhereStopAndStreaming) {
    server->addPipeSource("line", 48000);
    server->feedMicrophone(sineAt(16000, 300, 0.3));
    server->feedSource("line", sineAt(48000, 300, 0.3));
    const auto line = device("line.fifo");
    ASSERT_TRUE(line);

    AudioProcessor processor;
    processor.startRecordingLive();
    ASSERT_TRUE(testing::eventually([&] { return processor.audioSamples().size() >= 8000; }));

    // Paused: the store stops growing; resumed on the same (default) device it grows again.
    processor.pauseRecording();
    EXPECT_FALSE(processor.isRecording());
    const auto pausedAt = processor.audioSamples().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(processor.audioSamples().size(), pausedAt);
    processor.resumeRecordingLive();
    ASSERT_TRUE(testing::eventually([&] { return processor.audioSamples().size() >= pausedAt + 8000; }));

    // Resumed on another device: a new stream, the store kept, the started device remembered.
    processor.pauseRecording();
    const auto beforeSwitch = processor.audioSamples().size();
    std::atomic<int> calls{0};
    processor.resumeRecordingLive(line->id, [&](const std::vector<float>&) { ++calls; });
    ASSERT_TRUE(testing::eventually([&] { return calls.load() >= 5; }));
    EXPECT_GE(processor.audioSamples().size(), beforeSwitch);
    EXPECT_EQ(processor.lastInputDevice(), std::nullopt);

    // Stopped: the device is released at once; the store is kept; a second stop does nothing,
    // and a resume on the started device starts nothing.
    processor.stopRecording();
    const auto stoppedAt = processor.audioSamples().size();
    EXPECT_TRUE(testing::eventually([&] {
        const auto outputs = server->pactl({"list", "short", "source-outputs"});
        return outputs.succeeded() && outputs.standardOutput.empty();
    }));
    processor.stopRecording();
    processor.resumeRecordingLive();
    EXPECT_FALSE(processor.isRecording());
    EXPECT_EQ(processor.audioSamples().size(), stoppedAt);

    // Streaming: buffers in order until the consumer cancels, which stops the recording.
    auto stream = processor.startStreamingRecordingLive();
    std::size_t streamed = 0;
    for (int i = 0; i < 5; ++i) {
        const auto buffer = stream->next();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->size(), 1600u);
        streamed += buffer->size();
    }
    EXPECT_GE(processor.audioSamples().size(), streamed);
    stream->cancel();
    EXPECT_FALSE(processor.isRecording());
    EXPECT_FALSE(processor.audioBufferCallback());
    EXPECT_EQ(stream->next(), std::nullopt);
}

} // namespace
} // namespace ostrivox
