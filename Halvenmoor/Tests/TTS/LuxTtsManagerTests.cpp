// The LuxTTS engine end to end: tiny stage models served by a loopback model hub, a WAV prompt,
// the packaged English G2P, and the speech written as a WAV file that FFmpeg reads back.

#include <gtest/gtest.h>

#include <cmath>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/LuxTtsTestSupport.hpp"
#include "Halvenmoor/Tests/TTS/LuxTtsTinyModels.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsManager.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using testing::luxErrorOf;
namespace luxtiny = testing::luxtiny;

// Runs LuxTtsManager through its public calls, with no real models or network. The fixture writes
// a tiny repository into `source`, serves its files from a FakeHub and writes a voiced prompt.
// Each test then starts from its own `models` folder, so the first initialization has to download.
// The calls depend on that order: synthesis is refused until initialize() has run, and again after
// cleanup(). Prompt faults are checked last, both those that stop a request and the one that only
// logs a warning.
const std::vector<std::string> luxIpaSymbols{"a", "b", "d", "e", "f", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                                             "s", "t", "u", "v", "w", "z", "æ", "ð", "ŋ", "ɐ", "ɑ", "ɔ", "ə", "ɚ",
                                             "ɛ", "ɜ", "ɡ", "ɪ", "ɹ", "ɾ", "ʃ", "ʊ", "ʌ", "ʒ", "θ", "ː", "ˈ", "ˌ"};

// Builds a 180 Hz tone whose loudness swings at 3 Hz between 0.2 and 1.0 of a 0.3 peak, so the
// prompt is neither silent nor clipped. The sample count is truncated: 1.2 s at 16000 Hz gives
// 19200.
std::vector<float> luxVoiceLike(double seconds, int rate) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
    }
    return samples;
}

class LuxTtsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        luxtiny::writeRepository(source.path(), "gpu", luxtiny::tokensText(luxIpaSymbols));
        // Files are registered by their path relative to `source`, so the hub serves the same
        // folder layout that the repository has on disk.
        for (const auto& entry : fs::recursive_directory_iterator(source.path()))
            if (entry.is_regular_file()) hub.addFilesFrom(source.path(), {fs::relative(entry.path(), source.path()).string()});
        hub.publish();
        // The prompt is 16 kHz on purpose: the frame counts below are in 24 kHz terms, so the rate
        // conversion is exercised too.
        testsupport::writeWav(prompt, luxVoiceLike(1.2, 16000), {16000, 1, testsupport::WavSampleFormat::pcm16});
    }
    // `folder` must stay declared before `prompt`, whose initializer reads it; members are
    // initialized in declaration order.
    testsupport::TemporaryDirectory source, models, folder;
    testing::FakeHub hub{"Dravenholt/luxtts-coreml"};
    fs::path prompt = folder / "prompt.wav";
};

TEST_F(LuxTtsManagerTest, SpeaksTextAt48kHzAfterOneDownload) {
    LuxTtsManager manager(models.path(), "gpu");
    EXPECT_FALSE(manager.isAvailable());
    double lastFraction = 0;
    manager.initialize([&](const DownloadProgress& progress) { lastFraction = progress.fractionCompleted; });
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_GT(lastFraction, 0.0);
    // The count is taken after the first initialize(), so the second call must add no file request
    // at all.
    const auto downloads = hub.fileRequests();
    manager.initialize();
    EXPECT_EQ(hub.fileRequests(), downloads);

    const auto result = manager.synthesize("The cat sat on the mat.", prompt, "hello world", 1.0f, 42, 3);
    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ(result.featuresLength, result.promptFrames + result.generatedFrames);
    // 1.2 s × 24000 = 28800 samples; at 256 samples a frame that is 112.5, counted as 113.
    EXPECT_EQ(result.promptFrames, 113); // 1.2 s at 24 kHz
    EXPECT_GT(result.generatedFrames, 1);
    ASSERT_FALSE(result.samples.empty());
    for (const float sample : result.samples) ASSERT_LE(std::fabs(sample), 1.0f);

    const auto wav = folder / "speech.wav";
    testsupport::writeWav(wav, result.samples, {48000, 1, testsupport::WavSampleFormat::float32});
    const platform::AudioFile file(wav);
    EXPECT_EQ(file.processingFormat().sampleRate, 48000);
    // The file is mono, so its length in frames equals the number of samples.
    EXPECT_EQ(file.length(), static_cast<std::int64_t>(result.samples.size()));

    // The same request and seed give the same audio; phonemes and token ids reach it too.
    EXPECT_EQ(manager.synthesize("The cat sat on the mat.", prompt, "hello world", 1.0f, 42, 3).samples, result.samples);
    EXPECT_GT(manager.synthesizePhonemes("ðə kˈæt", prompt, "həlˈoʊ", 1.0f, 1, 0, 2).generatedFrames, 1);
    EXPECT_GT(manager.synthesize(std::vector<std::int64_t>{5, 6, 7, 8, 9}, prompt, {3, 4, 5, 6}, 1.0f, 1, 0, 0).samples.size(), 0u);
    // 1LL << 40 does not fit in 32 bits, and such an id must be refused rather than cut down to a
    // different valid token.
    const auto outOfRange = luxErrorOf([&] { manager.synthesize({5, 1LL << 40}, prompt, {3}, 1.0f, 1, 0, 0); });
    EXPECT_EQ(outOfRange.kind(), LuxTtsError::Kind::tokenizerFailed);
}

TEST_F(LuxTtsManagerTest, LifecycleAndNotInitialized) {
    LuxTtsManager manager(models.path(), "gpu");
    const auto g2p = manager.englishG2p(); // needs no model
    // Shared by the two states that must look alike to a caller: never initialized, and cleaned
    // up. All three entry points have to fail with the same kind and text.
    const auto checkAll = [&] {
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { manager.synthesize("hi", prompt, "hi", 1.0f, 1, 0); },
                 [&] { manager.synthesizePhonemes("hi", prompt, "hi", 1.0f, 1, 0, 0); },
                 [&] { manager.synthesize(std::vector<std::int64_t>{1}, prompt, {1}, 1.0f, 1, 0, 0); }}) {
            const auto error = luxErrorOf(call);
            EXPECT_EQ(error.kind(), LuxTtsError::Kind::notInitialized);
            EXPECT_STREQ(error.what(), "LuxTTS is not initialized. Call initialize() first.");
        }
    };
    checkAll();
    manager.initialize();
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    checkAll();
    // cleanup() drops the models but not the G2P, so the one obtained before any model was loaded
    // is still returned.
    EXPECT_EQ(manager.englishG2p(), g2p);
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    // The positions are the centres of equal parts: two halves have their centres at 0.25 and
    // 0.75. Both are exact in binary, so comparing doubles for equality works here.
    EXPECT_EQ(LuxTtsManager::evenPausePositions(2), (std::vector<double>{0.25, 0.75}));
    EXPECT_TRUE(LuxTtsManager::evenPausePositions(0).empty());
}

TEST_F(LuxTtsManagerTest, PromptProblems) {
    const auto manager = LuxTtsManager::downloadAndCreate(models.path(), "gpu");
    const auto missing = folder / "missing.wav";
    const auto unreadable = luxErrorOf([&] { manager->synthesize("the cat", missing, "hello", 1.0f, 1, 0); });
    EXPECT_EQ(unreadable.kind(), LuxTtsError::Kind::invalidPromptAudio);
    // rfind with position 0 is a prefix test. The text after the last colon comes from the audio
    // loader and is left open.
    EXPECT_EQ(std::string(unreadable.what()).rfind("LuxTTS prompt audio invalid: cannot load " + missing.string() + ": ", 0), 0u)
        << unreadable.what();

    const auto silent = folder / "silent.wav";
    // The file loads normally, so the error comes from the signal level and not from reading.
    testsupport::writeWav(silent, std::vector<float>(16000, 0.0f), {16000, 1, testsupport::WavSampleFormat::pcm16});
    EXPECT_EQ(luxErrorOf([&] { manager->synthesize("the cat", silent, "hello", 1.0f, 1, 0); }).detail(), "prompt audio is silent");

    const auto longPrompt = folder / "long.wav";
    testsupport::writeWav(longPrompt, luxVoiceLike(7.0, 24000), {24000, 1, testsupport::WavSampleFormat::pcm16});
    testing::LuxLogCapture log;
    // Generated length grows with text tokens over transcript tokens. A transcript much longer
    // than the text keeps the estimate within the largest vocoder bucket despite the long prompt.
    const auto result = manager->synthesize(
        "the cat", longPrompt, "hello world, the cat sat on the mat and the dog ran to the park with the ball", 1.0f, 1, 0);
    EXPECT_TRUE(log.has("LuxTTS prompt is 7.0 s; only the first 5.0 s condition the model while the whole transcript "
                        "sets the duration ratio — trim the clip and transcript to match"));
    // The cut leaves 5.0 s × 24000 = 120000 samples, or 468.75 frames, counted as 469. Uncut,
    // 168000 samples would give about 656.
    EXPECT_EQ(result.promptFrames, 469);
}

} // namespace
} // namespace halvenmoor
