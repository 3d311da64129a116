// PocketTtsManager on a fake repository of tiny bundles: its lifecycle, speech into a WAV file
// that FFmpeg reads back, frame streams and sessions, and voices cloned from recordings, saved
// and loaded again.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsManager.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsFakeRepository.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/WavFile.hpp"

namespace pocket_manager_tests {

namespace fs = std::filesystem;
using halvenmoor::PocketTtsLanguage;
using halvenmoor::PocketTtsManager;
using halvenmoor::PocketTtsModelPlacement;
using halvenmoor::PocketTtsPrecision;
using halvenmoor::PocketTtsVoiceData;
using halvenmoor::testing::LogCapture;
using halvenmoor::testing::pockettts::PocketTtsFakeRepository;
namespace synth = halvenmoor::PocketTtsSynthesizer;

constexpr auto managerHangGuard = std::chrono::seconds(120);
// The error type wraps its text as "Model ... not found", which is why the sentence seems to end
// twice; the tests compare the whole string.
const std::string notInitialized = "Model PocketTTS model not initialized not found";

/// The message of the error the action throws, or "no error".
std::string managerFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Reads until the first empty optional and keeps the frames in order. The guard limits each single
// wait, not the whole stream. An error raised by the stream is not caught here, so it reaches
// managerFailure() or fails the test.
std::vector<synth::AudioFrame> drain(platform::UpdateStream<synth::AudioFrame>& frames) {
    std::vector<synth::AudioFrame> all;
    while (auto frame = frames.nextOrThrow(managerHangGuard)) all.push_back(std::move(*frame));
    return all;
}

/// A spoken-like signal: two tones under a slow swell.
std::vector<float> referenceSignal(int sampleRate, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(sampleRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The swell factor runs between 0.2 and 1.0 twice a second, so the sum stays within 0.3 +
        // 0.1 = 0.4 and cannot clip when written as 16-bit PCM.
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 2 * t)) +
                                        0.1 * std::sin(2 * M_PI * 660 * t));
    }
    return samples;
}

// Gives each test its own repository with the full English pack and a work folder holding
// reference.wav. No manager is built here, because the tests differ in placement and in when
// initialize() runs.
class PocketTtsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PocketTtsFakeRepository::ready()) << "spm_train failed (Debian's sentencepiece)";
        repository_.addPack(PocketTtsLanguage::english);
        folder_ = repository_.freshRoot("work");
        fs::create_directories(folder_);
        // 1.5 s of stereo at 16 kHz: decoded, mixed down and resampled to 24 kHz mono.
        const auto mono = referenceSignal(16000, 1.5);
        // Both channels carry the same signal, so averaging them gives it back unchanged. The
        // 24000 samples per channel become 36000 at 24 kHz.
        testsupport::writeWav(folder_ / "reference.wav", std::vector<std::vector<float>>{mono, mono}, 16000,
                              testsupport::WavSampleFormat::pcm16);
    }

    std::unique_ptr<PocketTtsManager> makeManager(PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu) {
        return std::make_unique<PocketTtsManager>("alba", PocketTtsLanguage::english, repository_.freshRoot("cache"),
                                                  PocketTtsPrecision::fp16, placement);
    }

    PocketTtsFakeRepository repository_;
    fs::path folder_;
};

// Crosses a list of operations with four states of one manager: an operation has to succeed where
// the step is marked available and give the not-initialised error elsewhere. Each step acts on the
// state left by the one before, so their order matters.
TEST_F(PocketTtsManagerTest, LifecycleAsATable) {
    auto manager = makeManager();
    // Cloning needs no initialisation.
    const auto cloned = manager->cloneVoice(folder_ / "reference.wav");
    // 1.5 s at 24 kHz is 36000 samples, or 18.75 frames of 1920; a prompt length of 19 is that
    // rounded up.
    EXPECT_EQ(cloned.promptLength, 19);

    const auto output = folder_ / "lifecycle.wav";
    struct Operation {
        std::string name;
        std::function<void(PocketTtsManager&)> run;
    };
    // A plain WAV header takes 44 bytes, so a larger size means that audio follows it. The
    // sessions are cancelled at once, since opening one is all that is checked here.
    const std::vector<Operation> operations{
        {"synthesize", [](PocketTtsManager& m) { EXPECT_GT(m.synthesize("hello world").size(), 44u); }},
        {"synthesize voice data", [&](PocketTtsManager& m) { EXPECT_GT(m.synthesize("hello world", cloned).size(), 44u); }},
        {"synthesizeDetailed", [](PocketTtsManager& m) { EXPECT_GT(m.synthesizeDetailed("hello world").frameCount, 0); }},
        {"synthesizeStreaming",
         [](PocketTtsManager& m) {
             auto frames = m.synthesizeStreaming("hello world");
             EXPECT_FALSE(drain(frames).empty());
         }},
        {"synthesizeStreaming voice data",
         [&](PocketTtsManager& m) {
             auto frames = m.synthesizeStreaming("hello world", cloned);
             EXPECT_FALSE(drain(frames).empty());
         }},
        {"makeSession", [](PocketTtsManager& m) { m.makeSession(std::nullopt, 0.7F, 1)->cancel(); }},
        {"makeSession voice data", [&](PocketTtsManager& m) { m.makeSession(cloned, 0.7F, 1)->cancel(); }},
        {"synthesizeToFile", [&](PocketTtsManager& m) { m.synthesizeToFile("hello world", output); }},
    };
    struct Step {
        std::string name;
        std::function<void(PocketTtsManager&)> action;
        bool available;
    };
    const std::vector<Step> steps{
        {"created", [](PocketTtsManager&) {}, false},
        {"initialized", [](PocketTtsManager& m) { m.initialize(); }, true},
        {"cleaned up", [](PocketTtsManager& m) { m.cleanup(); }, false},
        {"initialized again", [](PocketTtsManager& m) { m.initialize(); }, true},
    };
    // Capturing starts before the first step, so the counts after the loop cover both initialize()
    // calls.
    LogCapture log;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action(*manager);
        EXPECT_EQ(manager->isAvailable(), step.available);
        for (const auto& operation : operations) {
            const auto failure = managerFailure([&] { operation.run(*manager); });
            EXPECT_EQ(failure, step.available ? "no error" : notInitialized) << operation.name;
        }
        // Cloning, saving and loading work in every state.
        manager->saveClonedVoice(cloned, folder_ / "cloned.voice");
        EXPECT_EQ(manager->loadClonedVoice(folder_ / "cloned.voice").audioPrompt, cloned.audioPrompt);
    }
    // Initialising again after cleanup found the models loaded.
    EXPECT_EQ(log.messages("PocketTtsModelStore").empty(), false);
    std::size_t loads = 0;
    for (const auto& line : log.messages("PocketTtsModelStore")) loads += line.rfind("Loading PocketTTS CoreML models", 0) == 0;
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(log.levelsOf("PocketTtsManager initialized").size(), 2u);
}

TEST_F(PocketTtsManagerTest, SpeaksIntoAWavFileThatFfmpegReadsBack) {
    auto manager = makeManager();
    const auto output = folder_ / "speech.wav";
    // The old contents serve as a marker: a failing call that opened the file before it had audio
    // to write would destroy them.
    platform::writeFileAtomically(output, "previous contents");

    // Before initialisation, and with a voice the pack lacks, the old file stays as it was.
    EXPECT_EQ(managerFailure([&] { manager->synthesizeToFile("hello world", output); }), notInitialized);
    manager->initialize();
    // The default stays "nobody" for the rest of the test, so the later calls have to name "alba"
    // themselves.
    manager->setDefaultVoice("nobody");
    EXPECT_NE(managerFailure([&] { manager->synthesizeToFile("hello world", output); }), "no error");
    EXPECT_EQ(platform::readFileContents(output), "previous contents");

    LogCapture log;
    manager->synthesizeToFile("the quick brown fox jumps over the lazy dog", output, "alba");
    EXPECT_EQ(log.levelsOf("Saved synthesized audio to: speech.wav").size(), 1u);
    const auto detailed = manager->synthesizeDetailed("the quick brown fox jumps over the lazy dog", "alba", 0.7F, false);
    ASSERT_GT(detailed.frameCount, 0);
    // Each frame is 1920 samples, 80 ms at 24 kHz: 10 frames would give 19200 samples, or 0.8 s.
    // The equality also rules out trimming at either end.
    EXPECT_EQ(detailed.samples.size(), static_cast<std::size_t>(detailed.frameCount) * 1920);

    const platform::AudioFile file(output);
    EXPECT_EQ(file.processingFormat().sampleRate, 24000);
    EXPECT_EQ(file.processingFormat().channelCount, 1u);
    // The file and the detailed result come from separate calls, so this also relies on the same
    // text and voice giving the same number of frames.
    EXPECT_EQ(file.length(), static_cast<std::int64_t>(detailed.frameCount) * 1920);
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file is left";
}

TEST_F(PocketTtsManagerTest, StreamsFramesAndOpensSessions) {
    auto manager = makeManager();
    manager->initialize();
    auto stream = manager->synthesizeStreaming("hello world. she sells sea shells");
    const auto frames = drain(stream);
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) EXPECT_EQ(frame.samples.size(), 1920u);
    // Neither call is given a seed, so only the counts are compared: streaming has to yield as
    // many frames as the call that returns everything together.
    EXPECT_EQ(static_cast<int>(frames.size()), manager->synthesizeDetailed("hello world. she sells sea shells").frameCount);

    // A missing voice fails the streaming call itself.
    EXPECT_NE(managerFailure([&] { manager->synthesizeStreaming("hello", std::string("nobody")); }), "no error");

    // Sessions with one seed speak alike; the default voice is read when the call starts.
    const auto speak = [&](std::uint64_t seed) {
        const auto session = manager->makeSession(std::nullopt, 0.7F, seed);
        session->enqueue("hello world");
        session->enqueue("the sea shore");
        session->finish();
        return drain(session->frames());
    };
    const auto first = speak(42);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().utteranceIndex, 1);
    EXPECT_EQ(speak(42), first);
    manager->setDefaultVoice("nobody");
    // No text is enqueued, so the missing voice has to be noticed by makeSession() itself.
    EXPECT_NE(managerFailure([&] { manager->makeSession(); }), "no error");
}

TEST_F(PocketTtsManagerTest, ClonesSavesAndReloadsAVoice) {
    auto manager = makeManager();
    // The answer is false although the clone just below succeeds, so this query is not a
    // precondition for cloning.
    EXPECT_FALSE(manager->isVoiceCloningAvailable()) << "the pack's folder is not known yet";
    const auto voiceFile = folder_ / "friend.voice";
    const auto voice = manager->cloneVoiceToFile(folder_ / "reference.wav", voiceFile);
    EXPECT_EQ(voice.promptLength, 19);
    EXPECT_EQ(voice.audioPrompt.size(), 19u * 1024);
    EXPECT_FALSE(voice.cacheSnapshot.has_value());
    // 19 frames of 1024 floats at 4 bytes each make 77824 bytes. That leaves no room for a header,
    // so loading has to work out the prompt length from the file size.
    EXPECT_EQ(fs::file_size(voiceFile), 19u * 4096);
    EXPECT_EQ(manager->loadClonedVoice(voiceFile), voice);

    // Less than one second is refused.
    EXPECT_EQ(managerFailure([&] { manager->cloneVoice(std::vector<float>(23999, 0.1F)); }),
              "Processing failed: Audio too short for voice cloning: 1.0s (minimum 1.0s required)");
    // 20 s would make 250 frames of 1920 samples. The expected 125 is what 10 s gives, so longer
    // recordings do not lengthen the prompt further.
    EXPECT_EQ(manager->cloneVoice(referenceSignal(24000, 20)).promptLength, 125);

    manager->initialize();
    EXPECT_TRUE(manager->isVoiceCloningAvailable());
    const auto reloaded = manager->loadClonedVoice(voiceFile);
    // Passing std::nullopt picks the manager's default voice, not the clone; the clone is used
    // only where it is passed in, as in the next two calls.
    const auto result = manager->synthesizeDetailed("hello world", std::nullopt);
    EXPECT_GT(result.frameCount, 0);
    auto frames = manager->synthesizeStreaming("hello world", reloaded);
    EXPECT_FALSE(drain(frames).empty());
    EXPECT_GT(manager->synthesize("hello world", reloaded).size(), 44u);
}

TEST_F(PocketTtsManagerTest, AneStateWithoutTheStateModel) {
    // Needs a repository of its own, because the one in the fixture already holds the complete
    // pack.
    PocketTtsFakeRepository bare;
    bare.addPack(PocketTtsLanguage::english, {.without = {"pocket_state.mlmodelc"}});
    PocketTtsManager manager("alba", PocketTtsLanguage::english, bare.freshRoot("cache"), PocketTtsPrecision::fp16,
                             PocketTtsModelPlacement::aneState);
    const auto failure = managerFailure([&] { manager.initialize(); });
    EXPECT_NE(failure.find("pocket_state.mlmodelc (required for the .aneState placement but not published upstream; "
                           "install the multifunction state artifact pocket_flowlm_mf_state.mlmodelc as "),
              std::string::npos)
        << failure;
    EXPECT_FALSE(manager.isAvailable());

    // With the state model, the same placement speaks through a session.
    bare.addPack(PocketTtsLanguage::english);
    // This is the same manager whose initialize() threw above, so a failed attempt must leave it
    // able to try again once the model is there.
    manager.initialize();
    auto frames = manager.synthesizeStreaming("hello world");
    const auto spoken = drain(frames);
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.front().utteranceIndex, 0);
}

} // namespace pocket_manager_tests
