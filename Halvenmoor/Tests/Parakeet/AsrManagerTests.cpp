// The batch recognizer end to end on tiny Parakeet-shaped models: fetched from the loopback hub
// and loaded through the hub loader, a WAV file transcribed into the scripted tokens with word
// timings and confidences, empty-decode recovery, the length limits of one window, and the
// recognizer's model lifecycle.

#include "Halvenmoor/Tests/ASR/AsrErrorKind.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using parakeettest::EncoderMode;
using parakeettest::ScriptedToken;

// Checks AsrManager with synthetic audio whose loud frames line up with tokens scripted into small
// generated models, so text, times and confidences are known beforehand. The fixture writes a
// model repository to a temporary folder, loads it as AsrModels and hands it to a manager; a
// transcription then takes audio and a TdtDecoderState owned by the test. Several tests read that
// state afterwards, because its last token shows whether the decode ran on the caller's state or
// on another one. Models must be loaded before transcribing, and a log capture must exist before
// the call whose messages it checks.
const std::map<int, std::string> greetingPieces{
    {5, "\u2581Hello"}, {6, ","}, {7, "\u2581wor"}, {8, "ld"}, {9, "."}};
const std::vector<ScriptedToken> greetingScript{{5, 5, 0.9f}, {6, 6, 0.8f}, {15, 7, 0.95f}, {16, 8, 0.7f}, {17, 9, 0.9f}};
// These must stay equal to the frame numbers in greetingScript: the audio is made loud at these
// frames, and a scripted token at a frame the audio does not reach is missing from the text.
const std::vector<int> greetingFrames{5, 6, 15, 16, 17};

using halvenmoor::testing::asrErrorKind;

// GoogleTest builds a new fixture for each test, so folders written by one test are not seen by
// the next. Within a test, localModels uses one folder per version, and a second call for the same
// version writes into it again.
class ParakeetRecognizerTest : public ::testing::Test {
protected:
    /// Writes the version's repository into its own folder below the root and loads it locally.
    AsrModels localModels(AsrModelVersion version, const std::vector<ScriptedToken>& script,
                          EncoderMode mode = EncoderMode::respectsLength) {
        const fs::path folder = root.path() / std::string(caseName(version));
        parakeettest::writeFiles(folder,
                                 parakeettest::repositoryFiles(version, script, greetingPieces, scratch.path(), mode));
        return AsrModels::loadLocal(folder, version);
    }

    static std::shared_ptr<AsrManager> recognizer(const AsrModels& models) {
        return std::make_shared<AsrManager>(ASRConfig::defaultConfig(), models);
    }

    // Holds what a test treats as the user's files: model folders and WAV files. It is kept apart
    // from scratch, which is handed to the model generator, so generated leftovers cannot appear
    // among the model files.
    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
};

TEST_F(ParakeetRecognizerTest, TranscribesAWavFileWithModelsFetchedFromTheHub) {
    testing::FakeHub hub("Dravenholt/parakeet-tdt-0.6b-v2-coreml");
    for (const auto& [path, bytes] :
         parakeettest::repositoryFiles(AsrModelVersion::v2, greetingScript, greetingPieces, scratch.path()))
        hub.addFile(path, bytes);
    // Publishing follows the last addFile, so the complete repository is on the hub before the
    // download begins.
    hub.publish();
    const fs::path folder = root.path() / "Parakeet" / "parakeet-tdt-0.6b-v2";
    std::vector<double> fractions;
    const DownloadProgressHandler handler = [&](const DownloadProgress& progress) {
        fractions.push_back(progress.fractionCompleted);
    };

    EXPECT_EQ(AsrModels::download(folder, false, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, handler), folder);
    EXPECT_TRUE(AsrModels::modelsExist(folder)) << "bundles and the vocabulary fetched on its own";
    EXPECT_FALSE(fractions.empty());
    // Taking the request count here gives the second download a baseline: an unchanged count shows
    // that it was answered from the folder. The fractions are cleared for the same reason, so that
    // a progress report from the second call would be noticed.
    const auto requestsAfterDownload = hub.server.requests().size();
    fractions.clear();
    EXPECT_EQ(AsrModels::download(folder, false, AsrModelVersion::v2, ParakeetEncoderPrecision::int8, handler), folder);
    EXPECT_EQ(hub.server.requests().size(), requestsAfterDownload) << "a complete folder needs no network";
    EXPECT_TRUE(fractions.empty());

    const auto models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v2);
    EXPECT_EQ(models.version, AsrModelVersion::v2);
    EXPECT_FALSE(models.ctcHead);
    // Starting without models and adding them through loadModels exercises the late loading path,
    // while the recognizer helper passes them to the constructor.
    auto manager = std::make_shared<AsrManager>(ASRConfig::defaultConfig(), std::nullopt);
    manager->loadModels(models);

    const fs::path wav = root.path() / "greeting.wav";
    // 32000 samples at 16 kHz are 2.0 seconds, or exactly 25 encoder frames of 1280 samples, so
    // the last scripted frame, 17, lies well inside the audio.
    testsupport::writeWav(wav, parakeettest::audioLoudAt(32000, greetingFrames), testsupport::WavFormat{});
    // The layer count is asked of the manager after loading because it depends on the model
    // version; the fused version has one layer where the others here have two.
    auto state = TdtDecoderState::make(manager->decoderLayerCount());
    const auto result = manager->transcribe(wav, state);

    EXPECT_EQ(result.text, "Hello, world.");
    EXPECT_DOUBLE_EQ(result.duration, 2.0);
    // The overall confidence is the plain mean of the token confidences: 4.25 / 5 = 0.85. The
    // tolerance allows for float rounding in the sum.
    EXPECT_NEAR(result.confidence, (0.9f + 0.8f + 0.95f + 0.7f + 0.9f) / 5, 1e-6);
    ASSERT_TRUE(result.tokenTimings);
    ASSERT_EQ(result.tokenTimings->size(), 5u);
    const auto& first = result.tokenTimings->front();
    EXPECT_EQ(first.token, " Hello");
    EXPECT_EQ(first.tokenId, 5);
    EXPECT_NEAR(first.startTime, 0.32, 1e-9) << "frame 5 less the emission delay of one frame";
    EXPECT_NEAR(first.endTime, 0.40, 1e-9) << "one frame of duration";
    EXPECT_FLOAT_EQ(result.tokenTimings->at(3).confidence, 0.7f);
    const auto words = buildWordTimings(*result.tokenTimings);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "Hello,");
    // A word runs from the start of its first token to the end of its last. With 0.08 s frames and
    // one frame of delay, "Hello" at frame 5 starts at 4 * 0.08 = 0.32 and the comma at frame 6
    // ends at 6 * 0.08 = 0.48.
    EXPECT_NEAR(words[0].startTime, 0.32, 1e-9);
    EXPECT_NEAR(words[0].endTime, 0.48, 1e-9);
    EXPECT_EQ(words[1].word, "world.");
    EXPECT_NEAR(words[1].startTime, 1.12, 1e-9);
    // The full stop at frame 17 starts at 16 * 0.08 = 1.28 and lasts one frame, hence 1.36.
    EXPECT_NEAR(words[1].endTime, 1.36, 1e-9);
    EXPECT_EQ(state.lastToken, 9) << "the caller's decoder state carries the decode";
}

TEST_F(ParakeetRecognizerTest, RecoversAnEmptyDecodeOfSpeechOnlyForTheV3Family) {
    const std::vector<ScriptedToken> script{{5, 5, 0.9f}, {6, 6, 0.9f}};
    struct Case {
        AsrModelVersion version;
        std::vector<float> audio;
        std::string text;
        bool recovered;
    };
    // The first three cases share the same audio, so the version alone decides between them. The
    // 30000-sample case pads to 24 frames, 24 * 1280 = 30720 samples or 1.92 s, which stays below
    // the two-second limit.
    const std::vector<Case> cases{
        {AsrModelVersion::v3, parakeettest::audioLoudAt(48000, {5, 6}), "Hello,", true},
        {AsrModelVersion::zelmar, parakeettest::audioLoudAt(48000, {5, 6}), "Hello,", true},
        {AsrModelVersion::v2, parakeettest::audioLoudAt(48000, {5, 6}), "", false},
        // Under two seconds once padded to whole frames, or too quiet, is not worth a retry.
        {AsrModelVersion::v3, parakeettest::audioLoudAt(30000, {5, 6}), "", false},
        {AsrModelVersion::v3, parakeettest::audioLoudAt(48000, {}, 0.002f), "", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(caseName(test.version)) + " with " + std::to_string(test.audio.size()) + " samples");
        // In this encoder mode the ordinary first decode finds no tokens, which is what makes a
        // retry necessary; the default mode would return the text at once and the recovery would
        // not be exercised.
        const auto manager = recognizer(localModels(test.version, script, EncoderMode::needsFullLength));
        testing::LogCapture log;
        auto state = TdtDecoderState::make(2);

        const auto result = manager->transcribe(test.audio, state);

        EXPECT_EQ(result.text, test.text);
        const auto messages = log.messages("ASR");
        const std::string recovery = "Empty decode of 3.0 s of speech recovered with the encoderFull length policy: 2 tokens";
        // The exact message is counted, so a recovery that ran twice or reported another token
        // count would fail too. Both recovered cases have 48000 samples, which is the 3.0 s in the
        // text.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), recovery), test.recovered ? 1 : 0);
        EXPECT_EQ(state.lastToken, test.recovered ? std::optional<int>(6) : std::nullopt)
            << "an accepted retry's state becomes the caller's";
        if (!test.recovered) {
            // An empty result still has a defined shape: a confidence of 0.1 rather than zero, and
            // a timing list that is present but holds no entries.
            EXPECT_FLOAT_EQ(result.confidence, 0.1f);
            EXPECT_TRUE(result.tokenTimings && result.tokenTimings->empty());
        }
    }
}

TEST_F(ParakeetRecognizerTest, AcceptsFromThreeTenthsOfASecondUpToOneWholeWindow) {
    // 240000 / 1280 = 187.5, so whole frames end at index 186 and index 187 covers the remaining
    // 640 samples. A token there is lost if the partial frame is dropped.
    const int lastFrame = 187; // the partial frame at the end of a 240,000-sample window
    const auto manager = recognizer(localModels(AsrModelVersion::v2, {{0, 5, 0.9f}, {lastFrame, 9, 0.9f}}));
    struct Case {
        std::size_t samples;
        std::string text;
    };
    // 4800 samples are 0.3 s and span fewer than four whole frames, so the token at frame 187
    // cannot appear and the text lacks the full stop. The full window reaches both tokens.
    for (const Case& test : {Case{4800, "Hello"}, Case{240000, "Hello."}}) {
        SCOPED_TRACE(test.samples);
        auto state = TdtDecoderState::make(2);
        const auto result = manager->transcribe(parakeettest::audioLoudAt(test.samples, {0, lastFrame}), state);
        EXPECT_EQ(result.text, test.text);
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(test.samples) / 16000);
    }
    auto state = TdtDecoderState::make(2);
    // One sample below the minimum must fail. The state is checked afterwards and then used again
    // for the silent audio, which relies on the rejected call having left it untouched.
    EXPECT_EQ(asrErrorKind([&] { manager->transcribe(parakeettest::audioLoudAt(4799, {0}), state); }),
              ASRError::Kind::invalidAudioData);
    EXPECT_FALSE(state.lastToken) << "rejected before any decode";

    const auto silent = manager->transcribe(std::vector<float>(16000, 0.0f), state);
    EXPECT_EQ(silent.text, "");
    EXPECT_FLOAT_EQ(silent.confidence, 0.1f);
}

TEST_F(ParakeetRecognizerTest, FilesLongerThanTheStreamingThresholdGoDiskBacked) {
    const auto& base = ASRConfig::defaultConfig();
    const auto models = localModels(AsrModelVersion::v2, greetingScript);
    testsupport::TemporaryDirectory temporary;
    testsupport::ScopedEnvironment environment;
    // The variable has to be set before the transcriptions, so that temporary files land in a
    // folder that starts empty and can be checked for leftovers.
    environment.set("TMPDIR", temporary.path().string());
    struct Case {
        std::size_t samples;
        bool streamingEnabled;
        bool diskBacked;
    };
    // The threshold is 32000 samples and is exclusive: a file of exactly that length stays in
    // memory, and one more sample switches to disk. The third case shows that length alone is not
    // enough when streaming is disabled.
    for (const Case test : {Case{32000, true, false}, Case{32001, true, true}, Case{32001, false, false}}) {
        SCOPED_TRACE(std::to_string(test.samples) + (test.streamingEnabled ? " streaming" : ""));
        const ASRConfig config(base.sampleRate(), base.tdtConfig(), base.encoderHiddenSize(),
                               base.parallelChunkConcurrency(), test.streamingEnabled, 32000, std::nullopt, false, true,
                               1.5);
        const auto manager = std::make_shared<AsrManager>(config, models);
        const fs::path wav = root.path() / "speech.wav";
        testsupport::writeWav(wav, parakeettest::audioLoudAt(test.samples, greetingFrames), testsupport::WavFormat{});
        auto state = TdtDecoderState::make(2);

        const auto result = manager->transcribe(wav, state);

        EXPECT_EQ(result.text, "Hello, world.");
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(test.samples) / 16000);
        // Text and duration are the same on both roads, so the untouched caller state is what
        // tells them apart here.
        EXPECT_EQ(state.lastToken.has_value(), !test.diskBacked)
            << "the disk-backed road decodes on states of its own";
        EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary sample file is removed";
    }
}

TEST_F(ParakeetRecognizerTest, LongerThanOneWindowGoesWindowByWindowWithProgress) {
    const auto manager = recognizer(localModels(AsrModelVersion::v2, greetingScript));
    // The stream is taken before the transcription starts and read after it returns, so the
    // progress values must be kept until someone asks for them.
    const auto stream = manager->transcriptionProgressStream();
    auto state = TdtDecoderState::make(2);

    // 240001 samples are one more than a window holds, the smallest input that has to be split.
    const auto result = manager->transcribe(parakeettest::audioLoudAt(240001, greetingFrames), state);

    EXPECT_EQ(result.text, "Hello, world.");
    EXPECT_DOUBLE_EQ(result.duration, 240001.0 / 16000);
    EXPECT_FALSE(state.lastToken) << "the windows decode on states of their own";
    // The loop ends when next() yields no value, so it also depends on the transcription closing
    // its stream; otherwise there would be no end to detect.
    std::vector<double> fractions;
    while (const auto fraction = stream->next()) fractions.push_back(*fraction);
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0) << "the stream ends with the transcription";
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_NE(manager->transcriptionProgressStream(), stream) << "the next long transcription opens a new stream";
}

TEST_F(ParakeetRecognizerTest, IsAvailableOnlyWhileACompleteSetIsLoaded) {
    auto empty = std::make_shared<AsrManager>(ASRConfig::defaultConfig(), std::nullopt);
    EXPECT_FALSE(empty->isAvailable());
    EXPECT_EQ(empty->decoderLayerCount(), 2);
    EXPECT_TRUE(empty->usesMelChunkContext());
    auto state = TdtDecoderState::make(2);
    // 8000 samples are half a second, above the 0.3 s minimum, so the error can be put down to the
    // absent models and not to the length.
    EXPECT_EQ(asrErrorKind([&] { empty->transcribe(std::vector<float>(8000, 0.1f), state); }),
              ASRError::Kind::notInitialized);

    // The fused set has no encoder: its preprocessor makes the encoder frames itself.
    const auto fused = localModels(AsrModelVersion::tdtCtc110m, greetingScript);
    EXPECT_FALSE(fused.encoder);
    EXPECT_FALSE(fused.usesSplitFrontend());
    empty->loadModels(fused);
    EXPECT_TRUE(empty->isAvailable());
    EXPECT_EQ(empty->decoderLayerCount(), 1);
    // The fused decoder has a single layer, so it gets a state of its own instead of the two-layer
    // one made above, which is kept for v3.
    auto fusedState = TdtDecoderState::make(1);
    EXPECT_EQ(empty->transcribe(parakeettest::audioLoudAt(32000, greetingFrames), fusedState).text, "Hello, world.");

    const auto v3 = localModels(AsrModelVersion::v3, greetingScript);
    empty->loadModels(v3);
    EXPECT_FALSE(empty->usesMelChunkContext());
    // Of the greeting's pieces only the full stop, id 9, is listed; the comma, id 6, is not.
    EXPECT_EQ(empty->punctuationTokenIds(), (std::unordered_set<int>{9}));

    empty->cleanup();
    EXPECT_FALSE(empty->isAvailable());
    EXPECT_EQ(empty->vocabulary()->at(5), "\u2581Hello") << "the vocabulary outlives a clean-up";
    EXPECT_EQ(asrErrorKind([&] { empty->transcribe(std::vector<float>(8000, 0.1f), state); }),
              ASRError::Kind::notInitialized);
    // A cleaned-up manager can be used again once models are loaded. The state still fits, since
    // v3 has two layers and the rejected calls decoded nothing into it.
    empty->loadModels(v3);
    EXPECT_EQ(empty->transcribe(parakeettest::audioLoudAt(32000, greetingFrames), state).text, "Hello, world.");
}

TEST_F(ParakeetRecognizerTest, TranscribesOnSeveralThreadsAtOnceAndFromBuffers) {
    const auto manager = recognizer(localModels(AsrModelVersion::v3, greetingScript));
    const auto audio = parakeettest::audioLoudAt(32000, greetingFrames);
    std::vector<std::future<std::string>> calls;
    // The async policy gives each call its own thread; a deferred one would run them in turn
    // inside get(). The manager and the audio are shared, but each thread has its own decoder
    // state, because a decode writes to it.
    for (int call = 0; call < 4; ++call)
        calls.push_back(std::async(std::launch::async, [&] {
            auto state = TdtDecoderState::make(2);
            return manager->transcribe(audio, state).text;
        }));
    for (auto& call : calls) EXPECT_EQ(call.get(), "Hello, world.");

    // A PCM buffer goes the same way once converted.
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000), 32000);
    ASSERT_TRUE(buffer);
    std::copy(audio.begin(), audio.end(), buffer->floatChannelData(0));
    // The samples are copied into storage made for 32000 frames; setting the length then marks
    // them as filled, so it has to happen before the buffer is transcribed.
    buffer->setFrameLength(32000);
    auto state = TdtDecoderState::make(2);
    EXPECT_EQ(manager->transcribe(*buffer, state).text, "Hello, world.");
}

TEST_F(ParakeetRecognizerTest, LanguageHintsReachOnlyTheV3FamilyDecoder) {
    for (const auto version : {AsrModelVersion::v2, AsrModelVersion::tdtJa, AsrModelVersion::v3}) {
        SCOPED_TRACE(caseName(version));
        const auto manager = recognizer(localModels(version, greetingScript));
        testing::LogCapture log;
        auto state = TdtDecoderState::make(2);
        const auto result =
            manager->transcribe(parakeettest::audioLoudAt(32000, greetingFrames), state, Language::english);
        // The hint must not change the outcome for versions that ignore it: the text stays the
        // same, and a log message is the sole difference tested.
        EXPECT_EQ(result.text, "Hello, world.");
        const auto messages = log.messages("ASR");
        const bool ignored = std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
            return message.starts_with("Ignoring `language` hint");
        });
        EXPECT_EQ(ignored, version != AsrModelVersion::v3);
    }
}

} // namespace
} // namespace halvenmoor
