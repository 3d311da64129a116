/*
 * Checks Chatterbox speech synthesis at three levels: the functions that prepare flow and vocoder
 * inputs, whole synthesizer runs, and managers that download their assets from a fake hub. The
 * runs use tiny models whose tokens follow a script indexed by context length, so token counts,
 * sample counts and error limits can be worked out by hand. Set writers fill a folder, a loader or
 * manager reads it with the same test dimensions, and the assertions follow. Random inputs are
 * checked by replaying a generator with the same seed, which makes the order of draws part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ChatterboxFixtures.hpp"
#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxManager.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoSynthesizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxStages.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSynthesizer.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = chatterbox_fixtures;
namespace Names = halvenmoor::ModelNames::Chatterbox;
namespace NanoNames = halvenmoor::ModelNames::ChatterboxNano;
using halvenmoor::ChatterboxError;
using halvenmoor::ChatterboxRandom;
using halvenmoor::ChatterboxTables;

// The last id of the 6563-wide Nano vocabulary, and also inside the 8194-wide multilingual one, so
// both scripts can use it.
constexpr std::int64_t chatterboxStopToken = 6562;

/// The multilingual set: the prefill favours `prefillToken`; decode row `cur_len` favours
/// `favoured(cur_len)`.
void writeMultilingualSet(const fs::path& folder, std::int64_t prefillToken, const std::function<std::int64_t(std::int64_t)>& favoured) {
    // One value shapes all bundles and tables; the test has to load the set with these same
    // dimensions.
    const auto d = fx::multilingualTestDimensions();
    fx::writePrefill(folder / Names::prefillFile, d, 8194, prefillToken, true);
    fx::writeDecode(folder / Names::decodeFile, d, 8194, true, favoured);
    fx::writeFlow(folder / Names::flowFile, d);
    fx::writeVocoder(folder / Names::vocoderFile, d);
    fx::writeMultilingualAux(folder, d);
}

// Nano counterpart of writeMultilingualSet, with 6563 logits and one batch row. `extended` changes
// only the names of the flow and vocoder bundles, so a call with each value in the same folder
// leaves both variants side by side over one shared prefill, decode and table set.
void writeNanoSet(const fs::path& folder, std::int64_t prefillToken, const std::function<std::int64_t(std::int64_t)>& favoured,
                  bool extended = false) {
    const auto d = fx::nanoTestDimensions();
    fx::writePrefill(folder / NanoNames::prefillFile, d, 6563, prefillToken, false);
    fx::writeDecode(folder / NanoNames::decodeFile, d, 6563, false, favoured);
    fx::writeFlow(folder / (extended ? NanoNames::flowFileExtended : NanoNames::flowFile), d);
    fx::writeVocoder(folder / (extended ? NanoNames::vocoderFileExtended : NanoNames::vocoderFile), d);
    fx::writeNanoAux(folder, d);
}

/// With "Hi" the multilingual prefill holds L = 2 + 5 + 2 = 9 rows: tokens 100 (prefill), 109,
/// 110, then the stop token at cur_len 11.
std::int64_t multilingualTestScript(std::int64_t curLen) { return curLen < 11 ? 100 + curLen : chatterboxStopToken; }
/// With "Hi" the Nano prefill holds L = 2 + 2 + 1 = 5 rows: 100, 105, 106, then stop.
std::int64_t nanoTestScript(std::int64_t curLen) { return curLen < 7 ? 100 + curLen : chatterboxStopToken; }
// Within the 32-position test context this gives at most 131, far from the stop token, so a run
// ends only at a length limit.
std::int64_t scriptNeverStopping(std::int64_t curLen) { return 100 + curLen; }

// Runs `body` and returns the kind of the ChatterboxError it throws, copying the error to
// `captured` if given. Other exception types pass through and fail the test by themselves. Without
// a throw, `captured` keeps its earlier content.
ChatterboxError::Kind chatterboxErrorKind(const std::function<void()>& body, ChatterboxError* captured = nullptr) {
    try {
        body();
    } catch (const ChatterboxError& error) {
        if (captured) *captured = error;
        return error.kind();
    }
    ADD_FAILURE() << "no ChatterboxError";
    // A value is needed after the recorded failure. No test here expects downloadFailed, so the
    // caller's comparison fails too.
    return ChatterboxError::Kind::downloadFailed;
}

// Three prompt tokens with 6 frames, two for each token. The ramp gives every frame its own
// numbers, so a shifted or transposed copy is noticed.
ChatterboxTables::Voice stageTestVoice() {
    ChatterboxTables::Voice voice;
    voice.promptTokens = {5, 6, 7};
    voice.promptFeat = {6, 80, fx::ramp(6, 80)};
    voice.embedding.assign(192, 0.25f);
    return voice;
}

// Pads 3 prompt tokens and 2 speech tokens into buckets of 8 tokens and 16 frames. The prompt goes
// first, zeros fill the rest, and the two lengths tell the model where each part ends.
TEST(ChatterboxStages, FlowInputsLayout) {
    ChatterboxRandom random{7};
    const auto inputs = halvenmoor::chatterboxFlowInputs({40, 41}, stageTestVoice(), random, {8, 16});
    EXPECT_EQ(inputs.multiArray("tokens")->shape(), (std::vector<std::int64_t>{1, 8}));
    std::vector<std::int32_t> tokens;
    for (std::size_t index = 0; index < 8; ++index) tokens.push_back(inputs.multiArray("tokens")->value<std::int32_t>(index));
    EXPECT_EQ(tokens, (std::vector<std::int32_t>{5, 6, 7, 40, 41, 0, 0, 0}));
    EXPECT_EQ(inputs.multiArray("token_len")->value<int>(0), 5);
    EXPECT_EQ(inputs.multiArray("prompt_len")->value<int>(0), 3);
    const auto feat = halvenmoor::chatterboxReadFloats(*inputs.multiArray("prompt_feat"));
    ASSERT_EQ(feat.size(), 16u * 80u);
    // Row 5 is the last of the 6 prompt frames and holds 5 + 3/100 at channel 3; row 6 is already
    // padding.
    EXPECT_EQ(feat[5 * 80 + 3], 5.03f);
    EXPECT_EQ(feat[6 * 80], 0.0f);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(*inputs.multiArray("embedding")), std::vector<float>(192, 0.25f));
    // Noise in frames 0 to 2N − 1 = 9 of every channel, drawn channel by channel.
    const auto z = halvenmoor::chatterboxReadFloats(*inputs.multiArray("z"));
    // N is 5, prompt and speech together, so 10 frames of each channel hold noise. The replay
    // draws only for those frames: a generator that also drew for the padding would be out of step
    // from channel 1 on, and the final state comparison catches surplus draws at the end.
    ChatterboxRandom replay{7};
    for (std::size_t channel = 0; channel < 80; ++channel)
        for (std::size_t frame = 0; frame < 16; ++frame)
            ASSERT_EQ(z[channel * 16 + frame], frame < 10 ? replay.gaussian() : 0.0f) << channel << "," << frame;
    EXPECT_EQ(random.state, replay.state);
}

// Each mel value equals its own flat index, so an output value tells which flow frame it came
// from.
TEST(ChatterboxStages, VocoderInputsShiftThePromptFrames) {
    const halvenmoor::ChatterboxStageBuckets buckets{8, 16};
    platform::MLMultiArray mel({1, 80, 16}, platform::MLMultiArrayDataType::float32);
    for (std::size_t index = 0; index < mel.count(); ++index) mel.data<float>()[index] = static_cast<float>(index);
    ChatterboxRandom random{3};
    // P = 3 prompt tokens, S = 2 speech tokens: flow frames 6 to 9 become frames 0 to 3.
    const auto inputs = halvenmoor::chatterboxVocoderInputs(mel, 3, 2, random, buckets);
    const auto shifted = halvenmoor::chatterboxReadFloats(*inputs.multiArray("mel"));
    // The first and last channel show that the shift is applied per channel: channel 0 must hold 6
    // to 9, and channel 79, which starts at 79 * 16 = 1264, must hold 1270 to 1273. The frames
    // after these four are zero.
    for (std::size_t channel : {0u, 79u}) {
        for (std::size_t frame = 0; frame < 16; ++frame)
            EXPECT_EQ(shifted[channel * 16 + frame], frame < 4 ? static_cast<float>(channel * 16 + 6 + frame) : 0.0f);
    }
    // The replay fixes the draw order: eight uniform phases first, then the noise. Entry 0 is 0
    // and uses no draw. A uniform value u in [0, 1) maps to 2πu − π, so −π can occur and π cannot.
    ChatterboxRandom replay{3};
    const auto phases = halvenmoor::chatterboxReadFloats(*inputs.multiArray("phase_vec"));
    EXPECT_EQ(phases[0], 0.0f);
    for (std::size_t harmonic = 1; harmonic < 9; ++harmonic) {
        EXPECT_EQ(phases[harmonic], static_cast<float>(replay.next()) * 2.0f * 3.1415925f - 3.1415925f);
        EXPECT_GE(phases[harmonic], -3.1415925f);
        EXPECT_LT(phases[harmonic], 3.1415925f);
    }
    const auto noise = halvenmoor::chatterboxReadFloats(*inputs.multiArray("noise"));
    ASSERT_EQ(noise.size(), 9u * 16u * 480u);
    // Matches only if exactly eight draws came before the noise, so reordering phases and noise
    // breaks it.
    EXPECT_EQ(noise.front(), replay.gaussian());
    EXPECT_EQ(inputs.multiArray("noise")->shape(), (std::vector<std::int64_t>{1, 9, 16 * 480}));
}

// The length becomes the smaller of the sample count and 480 * frames. The first 480 samples are
// silenced and the next 480 fade in.
TEST(ChatterboxStages, TrimAndFade) {
    struct Case {
        std::size_t count;
        std::int64_t frames;
        std::size_t expected;
    };
    // 300 samples end inside the silence and 700 inside the ramp, both under the 1920 that 4
    // frames allow. 5000 samples are cut to 2 * 480 = 960, exactly the end of the ramp. 2000 stay
    // whole, since 10 frames allow 4800, and reach past the fade.
    for (const auto& [count, frames, expected] : {Case{300, 4, 300}, Case{700, 4, 700}, Case{5000, 2, 960}, Case{2000, 10, 2000}}) {
        std::vector<float> samples(count, 1.0f);
        halvenmoor::chatterboxTrimAndFade(samples, frames);
        ASSERT_EQ(samples.size(), expected) << count;
        for (std::size_t index = 0; index < std::min<std::size_t>(480, expected); ++index) ASSERT_EQ(samples[index], 0.0f);
        if (expected > 480) {
            EXPECT_EQ(samples[480], 0.0f) << "the ramp starts at 0";
        }
        // Sample 720 is the middle of the ramp from 480 to 959. The guards on `expected` keep each
        // check within the shortened buffer.
        if (expected > 720) {
            EXPECT_NEAR(samples[720], 0.5f, 0.01f);
        }
        if (expected > 959) {
            EXPECT_NEAR(samples[959], 1.0f, 1e-6f) << "and reaches 1";
        }
        if (expected > 960) {
            EXPECT_EQ(samples[960], 1.0f);
        }
    }
}

class ChatterboxSynthesisTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory root;
    // The loaders are given the root and look for this subfolder, so the name has to match theirs.
    fs::path repo() const { return root.path() / "chatterbox-multilingual"; }
    fs::path nanoRepo() const { return root.path() / "chatterbox-nano"; }

    // Writes the set before loading, so that load() finds the files in place. A second call in the
    // same test overwrites the folder with a new script.
    halvenmoor::ChatterboxModels multilingual(std::int64_t prefillToken, const std::function<std::int64_t(std::int64_t)>& script) {
        writeMultilingualSet(repo(), prefillToken, script);
        return halvenmoor::ChatterboxModels::load(root.path(), nullptr, fx::multilingualTestDimensions());
    }
    // Same order for Nano, with the standard capacity, which fits the bundle names that
    // writeNanoSet uses when `extended` is false.
    halvenmoor::ChatterboxNanoModels nano(std::int64_t prefillToken, const std::function<std::int64_t(std::int64_t)>& script) {
        writeNanoSet(nanoRepo(), prefillToken, script);
        return halvenmoor::ChatterboxNanoModels::load(root.path(), halvenmoor::ChatterboxNanoOutputCapacity::standard, nullptr,
                                                      fx::nanoTestDimensions());
    }
};

// Runs the prefill model alone and moves its flat caches into the per-layer buffers of the decode
// state.
TEST_F(ChatterboxSynthesisTest, CachesMoveIntoTheDecodeStateLayerByLayer) {
    const auto models = multilingual(100, multilingualTestScript);
    const auto d = models.dimensions;
    platform::MLDictionaryFeatureProvider none;
    // The contents are not set because the tiny prefill ignores its inputs; only names, shapes and
    // types have to fit.
    auto embeds = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2, d.prefillLength, d.hiddenSize},
                                                           platform::MLMultiArrayDataType::float32);
    none.set("inputs_embeds", platform::MLFeatureValue(embeds));
    none.set("input_len", platform::MLFeatureValue(std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1},
                                                                                             platform::MLMultiArrayDataType::int32)));
    const auto output = models.prefill->prediction(none);
    auto state = models.decode->makeState();
    halvenmoor::chatterbox_internal::transferChatterboxCaches(*state, *output.multiArray("kv_k"), *output.multiArray("kv_v"),
                                                              d.layerCount, d.cacheValuesPerLayer());
    const auto perLayer = static_cast<std::size_t>(d.cacheValuesPerLayer());
    const auto layer1Keys = halvenmoor::chatterboxReadFloats(*state->multiArray("kv_k_1"));
    ASSERT_EQ(layer1Keys.size(), perLayer);
    // Entry 3 of layer 1 sits at perLayer + 3 in the flat key cache, and keys are index / 8. A
    // copy that began at layer 0 again would give 3/8.
    EXPECT_EQ(layer1Keys[3], static_cast<float>(perLayer + 3) / 8.0f);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(*state->multiArray("kv_v_0"))[5], -5.0f / 8.0f);
    // A cache too short for the layers is refused rather than read past its end.
    EXPECT_EQ(chatterboxErrorKind([&] {
                  halvenmoor::chatterbox_internal::transferChatterboxCaches(*state, *output.multiArray("kv_k"),
                                                                            *output.multiArray("kv_v"), d.layerCount + 1,
                                                                            d.cacheValuesPerLayer());
              }),
              ChatterboxError::Kind::processingFailed);
}

// The scripted tokens are 100, 109, 110 and stop. The stop token is not speech, hence 3 speech
// tokens, while the 4 decode steps match the whole script.
TEST_F(ChatterboxSynthesisTest, MultilingualRunFromTextToSamples) {
    const halvenmoor::ChatterboxSynthesizer synthesizer(multilingual(100, multilingualTestScript));
    const auto result = synthesizer.synthesize("Hi", "EN", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 42);
    EXPECT_EQ(result.speechTokenCount, 3);
    EXPECT_EQ(result.decodeSteps, 4);
    // Two mel frames per token and 480 samples per frame give 2880. The prompt's own frames are
    // not part of the result.
    ASSERT_EQ(result.samples.size(), 2u * 3u * 480u);
    // Sample 100 lies in the leading silence; sample 1500 is beyond the fade, which ends at 960,
    // and so carries plain noise.
    EXPECT_EQ(result.samples[100], 0.0f);
    EXPECT_NE(result.samples[1500], 0.0f);
    EXPECT_GE(result.prefillSeconds, 0.0);

    // "en" and "EN" must act as the same language, and an equal seed must repeat every sample.
    const auto again = synthesizer.synthesize("Hi", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 42);
    EXPECT_EQ(again.samples, result.samples);
    // The token script does not depend on the seed, so the length stays the same and the
    // difference comes from the noise.
    const auto otherSeed = synthesizer.synthesize("Hi", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 43);
    EXPECT_NE(otherSeed.samples, result.samples);
}

// Covers the ways a multilingual run is refused: unknown language, too much text, no speech and
// too much speech. Each block writes its own model set into the same folder.
TEST_F(ChatterboxSynthesisTest, MultilingualFailures) {
    {
        const halvenmoor::ChatterboxSynthesizer synthesizer(multilingual(100, multilingualTestScript));
        ChatterboxError error = ChatterboxError::processingFailed("");
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize("Hi", "XX"); }, &error), ChatterboxError::Kind::unsupportedLanguage);
        // The error carries the code in lower case, so it is normalised before the lookup fails.
        EXPECT_EQ(error.detail(), "xx");
        std::string longText = "hi";
        for (int index = 0; index < 11; ++index) longText += " hi";
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize(longText, "en"); }, &error), ChatterboxError::Kind::textTooLong);
        EXPECT_EQ(error.tokens(), 27); // start, tag, 12 words, 11 spaces, period, stop
        EXPECT_EQ(error.max(), 20);    // 24 − 2 conditioning rows − 2
    }
    {
        // The prefill favours the stop token at once, so generation ends with nothing to pass to
        // the flow model, and that must be an error rather than empty audio.
        const halvenmoor::ChatterboxSynthesizer synthesizer(multilingual(chatterboxStopToken, multilingualTestScript));
        ChatterboxError error = ChatterboxError::processingFailed("");
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize("Hi"); }, &error), ChatterboxError::Kind::processingFailed);
        EXPECT_EQ(error.detail(), "no speech tokens generated");
    }
    {
        // Never stopping: 22 tokens (31 − L) exceed the 12-token flow bucket less 2 prompt tokens.
        const halvenmoor::ChatterboxSynthesizer synthesizer(multilingual(100, scriptNeverStopping));
        ChatterboxError error = ChatterboxError::processingFailed("");
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize("Hi"); }, &error), ChatterboxError::Kind::generationTooLong);
        // The error reports the full 22 tokens, so here the limit is applied after generation has
        // run to the end of the context; Nano below fails on the first token over its budget.
        EXPECT_EQ(error.tokens(), 22);
        EXPECT_EQ(error.max(), 10);
    }
}

TEST_F(ChatterboxSynthesisTest, NanoRunAddsSilenceAndKeepsItsBudget) {
    {
        const halvenmoor::ChatterboxNanoSynthesizer synthesizer(nano(100, nanoTestScript));
        const auto result = synthesizer.synthesize("Hi", 0.8f, 1, 0.95f, 1.2f, 5);
        // The tokens are 100, 105 and 106. With the silence added, 6 tokens make 12 frames or 5760
        // samples, and together with the 2 prompt tokens they fill 8 of the 12 places in the flow
        // bucket.
        EXPECT_EQ(result.speechTokenCount, 6); // three tokens and three silence tokens
        EXPECT_EQ(result.decodeSteps, 4);
        EXPECT_EQ(result.samples.size(), 2u * 6u * 480u);
        EXPECT_EQ(synthesizer.synthesize("Hi", 0.8f, 1, 0.95f, 1.2f, 5).samples, result.samples);
    }
    {
        // Budget 12 − 2 − 3 = 7: the eighth speech token fails at once.
        const halvenmoor::ChatterboxNanoSynthesizer synthesizer(nano(100, scriptNeverStopping));
        ChatterboxError error = ChatterboxError::processingFailed("");
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize("Hi", 0.8f, 1); }, &error), ChatterboxError::Kind::generationTooLong);
        EXPECT_EQ(error.tokens(), 8);
        EXPECT_EQ(error.max(), 7);
    }
    {
        // Added silence does not rescue an empty run: with no real speech token the call fails as
        // in the multilingual engine.
        const halvenmoor::ChatterboxNanoSynthesizer synthesizer(nano(chatterboxStopToken, nanoTestScript));
        ChatterboxError error = ChatterboxError::processingFailed("");
        EXPECT_EQ(chatterboxErrorKind([&] { synthesizer.synthesize("Hi"); }, &error), ChatterboxError::Kind::processingFailed);
        EXPECT_EQ(error.detail(), "no speech tokens generated");
    }
}

/// Both repositories served by a fake hub: the model bundles and auxiliary files of a tiny set.
class ChatterboxHubTest : public ::testing::Test {
protected:
    // `source` holds what the hub serves and `models` is the cache being filled, kept apart so
    // that a file found in `models` was downloaded or put there by the test itself.
    testsupport::TemporaryDirectory source;
    testsupport::TemporaryDirectory models;

    // Publishes one model.onnx per bundle plus the auxiliary files. `skipped` leaves one auxiliary
    // file off the hub although it exists in `folder`, which is how a missing remote file is
    // staged.
    void serve(halvenmoor::testing::FakeHub& hub, const fs::path& folder, const std::vector<std::string>& bundles,
               const std::vector<std::string>& aux, const std::string& skipped = {}) {
        std::vector<std::string> names;
        for (const auto& bundle : bundles) names.push_back(bundle + "/model.onnx");
        for (const auto& file : aux)
            if (file != skipped) names.push_back(file);
        hub.addFilesFrom(folder, names);
        hub.publish();
    }
    std::vector<std::string> multilingualBundles() const {
        return {std::string(Names::prefillFile), std::string(Names::decodeFile), std::string(Names::flowFile),
                std::string(Names::vocoderFile)};
    }
};

// Starts from an empty cache and lets the first synthesize() download and load everything, without
// a call to initialize().
TEST_F(ChatterboxHubTest, ManagerLoadsOnceAndWritesPlayableAudio) {
    halvenmoor::testing::FakeHub hub("Dravenholt/chatterbox-multilingual-coreml");
    writeMultilingualSet(source.path(), 100, multilingualTestScript);
    serve(hub, source.path(), multilingualBundles(), Names::auxFiles());
    halvenmoor::testing::LogCapture log;

    halvenmoor::ChatterboxManager manager(models.path(), fx::multilingualTestDimensions());
    const auto audio = manager.synthesize("Hi", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 9);
    EXPECT_EQ(audio.sampleRate, 24000);
    // 3 tokens * 2 frames * 480 samples = 2880, which at 24000 Hz is the 0.12 s named in the log
    // line below.
    ASSERT_EQ(audio.samples.size(), 2880u);
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_TRUE(fs::exists(models.path() / "chatterbox-multilingual/tables/tables.safetensors"));
    // Counted after the first run, so the explicit initialize() has to leave the number unchanged:
    // models already loaded are not fetched again.
    const auto requests = hub.fileRequests();
    manager.initialize();
    EXPECT_EQ(hub.fileRequests(), requests);
    const auto lines = log.messages("ChatterboxManager");
    // Exactly two lines also shows that the second initialize() does not report the models as
    // ready again.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Chatterbox Multilingual models ready");
    // rfind with position 0 tests for a prefix. The timings vary from run to run, so only the
    // fixed text around them is compared.
    EXPECT_EQ(lines[1].rfind("Synthesized 0.12s (3 tokens): prefill ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("ms/token, flow "), std::string::npos);

    // The samples as a WAV file that FFmpeg reads back.
    const auto wav = halvenmoor::AudioWAV::data(audio.samples, audio.sampleRate, true);
    const auto file = models.path() / "speech.wav";
    fx::writeText(file, std::string(wav.begin(), wav.end()));
    // Reading the file back through the platform decoder checks the header as well as the data:
    // the rate survives and 2880 frames come out, one per sample.
    platform::AudioFile decoded(file);
    EXPECT_EQ(decoded.processingFormat().sampleRate, 24000.0);
    EXPECT_EQ(decoded.length(), 2880);
}

// The cache holds a full set with one damaged table, and the hub has a good copy. Offline, the
// damage must surface as an error with the file left alone; online, the same load must repair it.
TEST_F(ChatterboxHubTest, CorruptAuxFileIsFetchedAgainUnlessOffline) {
    halvenmoor::testing::FakeHub hub("Dravenholt/chatterbox-multilingual-coreml");
    writeMultilingualSet(source.path(), 100, multilingualTestScript);
    serve(hub, source.path(), multilingualBundles(), Names::auxFiles());
    const auto repo = models.path() / "chatterbox-multilingual";
    writeMultilingualSet(repo, 100, multilingualTestScript);
    fx::writeText(repo / "tables/tables.safetensors", "garbage");

    // The switch belongs to ModelHub as a whole and not to this hub object, so it must be turned
    // off again before the second load and for later tests.
    halvenmoor::ModelHub::setOfflineMode(true);
    EXPECT_EQ(chatterboxErrorKind([&] { halvenmoor::ChatterboxModels::load(models.path(), nullptr, fx::multilingualTestDimensions()); }),
              ChatterboxError::Kind::malformedAsset);
    // The unchanged content shows that a failed offline load does not delete the only local copy.
    EXPECT_EQ(halvenmoor::testing::readFile(repo / "tables/tables.safetensors"), "garbage");
    EXPECT_EQ(hub.fileRequests(), 0u);

    halvenmoor::ModelHub::setOfflineMode(false);
    halvenmoor::testing::LogCapture log;
    const auto loaded = halvenmoor::ChatterboxModels::load(models.path(), nullptr, fx::multilingualTestDimensions());
    // The row count can only come from a table that parsed, so the garbage was replaced before
    // this load returned.
    EXPECT_EQ(loaded.tables->speechEmb.rows, 8194);
    EXPECT_EQ(hub.fileRequests(), 3u) << "every auxiliary file fetched once more, no model";
    const auto lines = log.messages("ChatterboxModels");
    ASSERT_FALSE(lines.empty());
    // The first message still says that the assets were found: the files were all present, and the
    // damage shows only when they are parsed.
    EXPECT_EQ(lines.front(), "Chatterbox assets found in cache at " + repo.string());
}

// A 404 for an auxiliary file must reach the caller as the downloader's own error, naming the
// file, and not be turned into a ChatterboxError.
TEST_F(ChatterboxHubTest, MissingAuxFileOnTheHubIsAnInvalidResponse) {
    halvenmoor::testing::FakeHub hub("Dravenholt/chatterbox-multilingual-coreml");
    writeMultilingualSet(source.path(), 100, multilingualTestScript);
    serve(hub, source.path(), multilingualBundles(), Names::auxFiles(), "tables/tables.safetensors");
    try {
        halvenmoor::ChatterboxModels::load(models.path(), nullptr, fx::multilingualTestDimensions());
        ADD_FAILURE() << "the load should fail";
    } catch (const halvenmoor::AssetDownloader::Error& error) {
        EXPECT_EQ(error.description(), "chatterbox tables/tables.safetensors");
        EXPECT_EQ(error.statusCode(), 404);
    }
    // The prefill model arrived before the failure, so the models were fetched ahead of the
    // auxiliary files and stay in the cache.
    EXPECT_TRUE(fs::exists(models.path() / "chatterbox-multilingual" / Names::prefillFile / "model.onnx"));
}

// A cache that is complete for standard capacity must not count as complete for extended capacity.
TEST_F(ChatterboxHubTest, NanoExtendedManagerFetchesTheExtendedBundles) {
    halvenmoor::testing::FakeHub hub("Dravenholt/chatterbox-nano-coreml");
    // The two calls put both flow and vocoder variants on the hub; the second one rewrites the
    // shared files with the same content.
    writeNanoSet(source.path(), 100, nanoTestScript, true);
    writeNanoSet(source.path(), 100, nanoTestScript, false);
    serve(hub, source.path(),
          {std::string(NanoNames::prefillFile), std::string(NanoNames::decodeFile), std::string(NanoNames::flowFile),
           std::string(NanoNames::vocoderFile), std::string(NanoNames::flowFileExtended),
           std::string(NanoNames::vocoderFileExtended)},
          NanoNames::auxFiles());
    // A cache holding the standard set only.
    writeNanoSet(models.path() / "chatterbox-nano", 100, nanoTestScript, false);
    halvenmoor::testing::LogCapture log;

    halvenmoor::ChatterboxNanoManager manager(halvenmoor::ChatterboxNanoOutputCapacity::extended, models.path(),
                                              fx::nanoTestDimensions());
    // Loads explicitly, so the files and the log can be checked before any synthesis adds its own
    // line.
    manager.initialize();
    EXPECT_TRUE(fs::exists(models.path() / "chatterbox-nano" / NanoNames::flowFileExtended / "model.onnx"));
    EXPECT_TRUE(fs::exists(models.path() / "chatterbox-nano" / NanoNames::vocoderFileExtended / "model.onnx"));
    EXPECT_EQ(log.messages("ChatterboxNanoManager"),
              (std::vector<std::string>{"Chatterbox Nano models ready (extended capacity)"}));
    // Both variants are built with the same test dimensions, so the extended manager gives the
    // 5760 samples of the standard run.
    const auto audio = manager.synthesize("Hi", 0.8f, 1);
    EXPECT_EQ(audio.samples.size(), 2u * 6u * 480u);
}

} // namespace
