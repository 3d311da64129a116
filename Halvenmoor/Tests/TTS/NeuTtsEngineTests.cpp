// The NeuTTS manager end to end: the tiny models of NeuTtsTestModels.hpp with the tokenizer and
// speaker files of NeuTtsTestRepository.hpp, from a fake model hub or the cache, speaking every
// speaker and emotion into samples that a WAV file carries to FFmpeg, and the errors callers see.

#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/NeuTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/NeuTtsTestRepository.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsManager.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace fs = std::filesystem;
namespace tiny = halvenmoor::testing::neutts;
using halvenmoor::NeuTtsConstants;
using halvenmoor::NeuTtsManager;
using halvenmoor::NeuTtsPrompt;

/// Logits as wide as the test tokenizer's ids; every row favours the end of speech, so with
/// top-k 1 a synthesis draws 50 tokens the decode model points at, then the end.
tiny::NeuTtsTinyModels neuTtsEngineModels() {
    tiny::NeuTtsTinyModels models;
    models.vocabularySize = neutts_test::vocabularySize;
    models.favouredToken = neutts_test::speechGenerationEndId;
    return models;
}

/// The samples a top-k 1 synthesis must give for a prompt: the codes of the 50 tokens before
/// the end of speech (the codec gives codes as samples).
std::vector<float> neuTtsExpectedSamples(const std::vector<std::int64_t>& prompt) {
    const auto models = neuTtsEngineModels();
    const auto length = static_cast<std::int64_t>(prompt.size());
    std::vector<float> samples;
    auto pointed = tiny::firstNeuTtsTinyToken(models, prompt);
    for (std::int64_t draw = 0; draw < NeuTtsConstants::minNewTokens; ++draw) {
        // The end of speech is held back; when the decode points at it, every other id scores 0.
        const auto token = pointed == neutts_test::speechGenerationEndId ? 0 : pointed;
        if (token >= neutts_test::speechZeroId) samples.push_back(static_cast<float>(token - neutts_test::speechZeroId));
        pointed = tiny::nextNeuTtsTinyToken(models, token, length + draw, length);
    }
    return samples;
}

class NeuTtsEngineTest : public ::testing::Test {
protected:
    fs::path repo() const { return models.path() / "neutts-2e"; }
    void writeCache() {
        tiny::writeNeuTtsTinyModels(repo(), neuTtsEngineModels());
        neutts_test::writeTextFiles(repo());
    }
    NeuTtsManager manager() const { return NeuTtsManager(models.path(), tiny::tinyNeuTtsDimensions()); }
    std::vector<float> expected(const std::string& text, std::size_t speaker, const std::string& emotion) const {
        const halvenmoor::NeuTtsBpeTokenizer tokenizer(repo() / "tokenizer.json");
        const auto reference = neutts_test::speakerReference(speaker);
        return neuTtsExpectedSamples(NeuTtsPrompt::build(tokenizer, text, reference.codes, reference.text, emotion));
    }
    template <typename Call> std::string failure(Call&& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    testsupport::TemporaryDirectory source;
    testsupport::TemporaryDirectory models;
};

TEST_F(NeuTtsEngineTest, FirstSynthesisLoadsFromTheHubAndSpeaksIntoAWavFile) {
    halvenmoor::testing::FakeHub hub("Dravenholt/neutts-2e-coreml");
    tiny::writeNeuTtsTinyModels(source.path(), neuTtsEngineModels());
    neutts_test::writeTextFiles(source.path());
    hub.addFilesFrom(source.path(), neutts_test::repositoryFiles());
    hub.publish();
    halvenmoor::testing::LogCapture log;

    auto engine = manager();
    EXPECT_FALSE(engine.isLoaded());
    const auto audio = engine.synthesize("Hi there", "amber", "neutral", 1.0f, 1, 7);
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_EQ(audio.sampleRate, 24000);
    ASSERT_FALSE(audio.samples.empty());
    EXPECT_EQ(audio.samples, expected("Hi there", 0, "neutral"));
    const auto lines = log.messages("NeuTtsManager");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "NeuTTS-2E models ready");
    const auto head = "Synthesized 0.00s (" + std::to_string(audio.samples.size()) + " codes): prefill ";
    EXPECT_TRUE(lines[1].starts_with(head)) << lines[1];
    EXPECT_NE(lines[1].find("ms, decode "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("ms/token, codec "), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("ms")) << lines[1];

    // Loaded once: neither a second initialise nor the next synthesis goes to the hub, and the
    // same arguments give the same audio.
    const auto requests = hub.fileRequests();
    engine.initialize();
    EXPECT_EQ(engine.synthesize("Hi there", "amber", "neutral", 1.0f, 1, 7).samples, audio.samples);
    EXPECT_EQ(hub.fileRequests(), requests);

    // The samples as a WAV file that FFmpeg reads back at 24 kHz.
    const auto wav = halvenmoor::AudioWAV::data(audio.samples, audio.sampleRate, true);
    const auto file = models.path() / "speech.wav";
    platform::writeFileAtomically(file, std::string(wav.begin(), wav.end()));
    platform::AudioFile decoded(file);
    EXPECT_EQ(decoded.processingFormat().sampleRate, 24000.0);
    EXPECT_EQ(decoded.length(), static_cast<std::int64_t>(audio.samples.size()));
}

TEST_F(NeuTtsEngineTest, EverySpeakerAndEmotionAndTheErrorsCallersSee) {
    writeCache();
    auto engine = manager();
    // Empty text is refused before anything loads.
    for (const auto* empty : {"", " \n\t"})
        EXPECT_THROW(engine.synthesize(empty), std::invalid_argument);
    EXPECT_FALSE(engine.isLoaded());

    for (std::size_t n = 0; n < NeuTtsConstants::speakers.size(); ++n)
        EXPECT_EQ(engine.synthesize("Hi", NeuTtsConstants::speakers[n], "neutral", 1.0f, 1, 1).samples,
                  expected("Hi", n, "neutral"))
            << NeuTtsConstants::speakers[n];
    for (const auto emotion : NeuTtsConstants::emotions)
        EXPECT_EQ(engine.synthesize("Hi", "coral", emotion, 1.0f, 1, 1).samples, expected("Hi", 2, std::string(emotion)))
            << emotion;

    // 800 letters: "<|TEXT_PROMPT_START|>", "Ref0", "Ġ" and the letters, two markers, three codes.
    const std::string tooLong(800, 'a');
    const struct {
        std::string text;
        std::string speaker;
        std::string emotion;
        std::string message;
    } refused[] = {
        {"Hi", "zed", "neutral", "Unknown speaker 'zed'. Available: amber, basil, coral, dorian"},
        {"Hi", "Amber", "neutral", "Unknown speaker 'Amber'. Available: amber, basil, coral, dorian"},
        {"Hi", "amber", "Neutral",
         "Unknown emotion 'Neutral'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised"},
        {tooLong, "amber", "neutral", "Prompt is 811 tokens; prefill window is 768. Use shorter text."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(failure([&] { engine.synthesize(c.text, c.speaker, c.emotion, 1.0f, 1, 1); }), c.message);

    // The reference is read on every request: a speaker file gone after loading fails that
    // request only.
    fs::remove(NeuTtsPrompt::speakerFile(repo(), "dorian"));
    EXPECT_THROW(engine.synthesize("Hi", "dorian"), platform::FileError);
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_EQ(engine.synthesize("Hi", "amber", "neutral", 1.0f, 1, 1).samples, expected("Hi", 0, "neutral"));
}

TEST_F(NeuTtsEngineTest, AFailedLoadIsTriedAgain) {
    halvenmoor::testing::FakeHub hub("Dravenholt/neutts-2e-coreml");
    hub.publish();
    auto engine = manager();
    EXPECT_ANY_THROW(engine.initialize());
    EXPECT_FALSE(engine.isLoaded());
    writeCache();
    std::vector<double> fractions;
    engine.initialize([&](const halvenmoor::DownloadProgress& progress) { fractions.push_back(progress.fractionCompleted); });
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_TRUE(fractions.empty()); // the cache was complete: nothing to download
    EXPECT_FALSE(engine.synthesize("Hi").samples.empty());
}

} // namespace
