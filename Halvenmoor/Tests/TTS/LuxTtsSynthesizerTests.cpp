// The LuxTTS model store and one synthesis pass, over tiny stage models run by onnxruntime.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/LuxTtsTestSupport.hpp"
#include "Halvenmoor/Tests/TTS/LuxTtsTinyModels.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSolver.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
namespace tiny = testing::luxtiny;

using testing::luxErrorOf;

// Checks the model store, its download path and a single synthesis pass, mostly against numbers
// that can be worked out by hand. LuxTtsStoreTest puts a complete repository on disk;
// LuxTtsPassTest builds on it, loads a store and sends token ids and a 24 kHz sine through
// LuxTtsSynthesizer. Prompt length fixes the prompt frames at 256 samples each. Generated frames
// are then prompt frames × text tokens / prompt tokens / speed, rounded up. Tests choose these
// counts to land on a given vocoder bucket or just past a limit.
std::vector<float> luxSinePrompt(std::size_t count, float amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = amplitude * std::sin(2.0f * 3.14159265f * 220.0f * i / 24000.0f);
    return samples;
}

// Ids cycle through 20 consecutive values: luxIds(30, 3) yields 3 to 22, then 3 to 12. They run
// past the 12-entry token table of the fixture, which the pass accepts because it takes ids
// directly.
std::vector<std::int64_t> luxIds(std::size_t count, std::int64_t first = 1) {
    std::vector<std::int64_t> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = first + static_cast<std::int64_t>(i % 20);
    return ids;
}

// Writes a full "gpu" repository into the `luxtts` subfolder before each test. That is where the
// downloader and the store look, so loading finds everything locally and needs no hub.
class LuxTtsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { tiny::writeRepository(models.path() / "luxtts", "gpu", tiny::tokensText({"a", "b", "ˈ"})); }
    // Returns a new store on each call, so no loaded model or cached vocoder carries over from
    // another store.
    std::shared_ptr<LuxTtsModelStore> loadedStore() {
        auto store = std::make_shared<LuxTtsModelStore>(models.path(), "gpu");
        store->loadIfNeeded();
        return store;
    }
    testsupport::TemporaryDirectory models;
};

TEST_F(LuxTtsStoreTest, FindsAPopulatedFolderAndLoadsWithThePlacementsUnits) {
    // The capture has to exist before the call whose message it checks.
    testing::LuxLogCapture log;
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(models.path(), "gpu"), models.path() / "luxtts");
    EXPECT_TRUE(log.has("LuxTTS assets found in cache at " + (models.path() / "luxtts").string()));

    auto store = loadedStore();
    EXPECT_EQ(store->textEncoder()->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    // Three symbols were passed in; the other nine entries come from tokensText.
    EXPECT_EQ(store->tokenizer()->vocabSize(), 12u);
    const auto v555 = store->vocoder(555);
    const auto v300 = store->vocoder(300);
    // 300 has no model file of its own and is served by Vocoder555. The cache key is the requested
    // size, so the same file is loaded as two separate objects.
    EXPECT_NE(v555, v300); // cached under each bucket asked for
    EXPECT_EQ(v300->url(), models.path() / "luxtts/vocoder/Vocoder555.mlmodelc");
    EXPECT_EQ(store->vocoder(282)->url(), models.path() / "luxtts/vocoder/Vocoder282.mlmodelc");
    EXPECT_EQ(store->vocoder(555), v555);

    // The second variant is added beside the first in the same folder, so both can be loaded from
    // one `models` root.
    tiny::writeRepository(models.path() / "luxtts", "ane", tiny::tokensText({"a"}));
    LuxTtsModelStore ane(models.path(), "ane");
    ane.loadIfNeeded();
    EXPECT_EQ(ane.fmDecoder()->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    // The "ane" placement moves the decoder to the Neural Engine but leaves the vocoder on CPU and
    // GPU. Just an explicit override, as below, reaches the vocoder as well.
    EXPECT_EQ(ane.vocoder(282)->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    LuxTtsModelStore overridden(models.path(), "ane", platform::MLComputeUnits::cpuOnly);
    overridden.loadIfNeeded();
    EXPECT_EQ(overridden.textEncoder()->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(overridden.vocoder(555)->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
}

TEST_F(LuxTtsStoreTest, AccessorsBeforeLoadAndAfterUnloadReportNotInitialized) {
    LuxTtsModelStore store(models.path(), "gpu");
    // The vocoder is loaded on demand from the repository folder, and before the first load that
    // folder is not known yet.
    EXPECT_EQ(luxErrorOf([&] { store.vocoder(282); }).kind(), LuxTtsError::Kind::notInitialized);
    EXPECT_EQ(luxErrorOf([&] { store.tokenizer(); }).kind(), LuxTtsError::Kind::notInitialized);
    store.loadIfNeeded();
    store.unload();
    EXPECT_EQ(luxErrorOf([&] { store.textEncoder(); }).kind(), LuxTtsError::Kind::notInitialized);
    EXPECT_NO_THROW(store.vocoder(282)); // the folder stays known
    store.loadIfNeeded();
    EXPECT_NO_THROW(store.textEncoder());
    // Loaded: a further call touches no file.
    fs::remove_all(models.path() / "luxtts");
    EXPECT_NO_THROW(store.loadIfNeeded());
}

TEST_F(LuxTtsStoreTest, AHalfFinishedLoadIsTriedAgain) {
    fs::remove(models.path() / "luxtts/tokens.txt");
    // The second line has no tab and no id, so parsing the table fails after the stage models have
    // been loaded.
    models.write("luxtts/tokens.txt", "_\t0\nbroken\n");
    LuxTtsModelStore store(models.path(), "gpu");
    const auto error = luxErrorOf([&] { store.loadIfNeeded(); });
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed);
    EXPECT_NO_THROW(store.textEncoder()); // kept from before the failure
    EXPECT_EQ(luxErrorOf([&] { store.tokenizer(); }).kind(), LuxTtsError::Kind::notInitialized);
    models.write("luxtts/tokens.txt", "_\t0\na\t1\n");
    // The retry on the same store picks up the corrected table; the two entries counted next prove
    // that the file was read again.
    store.loadIfNeeded();
    EXPECT_EQ(store.tokenizer()->vocabSize(), 2u);

    fs::remove_all(models.path() / "luxtts/gpu/FmDecoder.mlmodelc");
    // An empty folder keeps the model's path present, so the failure shows up at load time as a
    // corrupted model and not as a download problem. The detail names the path relative to the
    // repository.
    fs::create_directories(models.path() / "luxtts/gpu/FmDecoder.mlmodelc");
    LuxTtsModelStore corrupt(models.path(), "gpu");
    const auto corrupted = luxErrorOf([&] { corrupt.loadIfNeeded(); });
    EXPECT_EQ(corrupted.kind(), LuxTtsError::Kind::corruptedModel);
    EXPECT_EQ(corrupted.detail(), "gpu/FmDecoder.mlmodelc");
}

TEST(LuxTtsDownloads, AMissingFileFetchesTheVariantFromTheHub) {
    testsupport::TemporaryDirectory source, models;
    tiny::writeRepository(source.path(), "gpu", tiny::tokensText({"a"}));
    testing::FakeHub hub("Dravenholt/luxtts-coreml");
    for (const auto& entry : fs::recursive_directory_iterator(source.path()))
        if (entry.is_regular_file())
            hub.addFilesFrom(source.path(), {fs::relative(entry.path(), source.path()).string()});
    hub.publish();
    // The local copy is complete except for one file, which shows that a single gap is enough to
    // make ensureModels go to the hub.
    tiny::writeRepository(models.path() / "luxtts", "gpu", tiny::tokensText({"a"}));
    fs::remove(models.path() / "luxtts/config.json");

    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(models.path(), "gpu"), models.path() / "luxtts");
    EXPECT_GT(hub.fileRequests(), 0u);
    EXPECT_TRUE(fs::exists(models.path() / "luxtts/config.json"));

    fs::remove(models.path() / "luxtts/config.json");
    // The hub is still serving at this point, so the failure comes from offline mode alone.
    ModelHub::setOfflineMode(true);
    const auto error = luxErrorOf([&] { LuxTtsResourceDownloader::ensureModels(models.path(), "gpu"); });
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::downloadFailed);
}

// Adds a loaded store to the repository fixture. The base SetUp has to run first, because it
// writes the files that loadedStore() reads.
class LuxTtsPassTest : public LuxTtsStoreTest {
protected:
    void SetUp() override {
        LuxTtsStoreTest::SetUp();
        store = loadedStore();
    }
    // Token counts stand in for text, since the duration estimate depends on the counts. Text ids
    // start at 3 and prompt ids at 1, so the two sequences differ.
    LuxTtsSynthesisResult run(std::size_t promptTokens, std::size_t textTokens, const std::vector<float>& prompt,
                              std::uint64_t seed = 7, float speed = 1.0f) {
        return LuxTtsSynthesizer(store).synthesize(luxIds(promptTokens), luxIds(textTokens, 3), prompt, seed, speed);
    }
    std::shared_ptr<LuxTtsModelStore> store;
};

// The tiny stages are simple enough to compute their output directly. The test rebuilds every
// checked sample from noise, token embedding and carrier, so a slip in frame offset, token mapping
// or row order changes the numbers.
TEST_F(LuxTtsPassTest, SpeechFollowsTheStagesClosedForm) {
    const auto promptTokens = luxIds(20);
    const auto textTokens = luxIds(30, 3);
    // An amplitude of 0.3 is an RMS of about 0.21, loud enough that no level correction enters the
    // expected values.
    const auto prompt = luxSinePrompt(12800, 0.3f); // 50 frames
    const std::uint64_t seed = 1234;
    testing::LuxLogCapture log;
    const auto result = LuxTtsSynthesizer(store).synthesize(promptTokens, textTokens, prompt, seed, 1.0f);

    // 50 × 30 / 20 = 75 generated frames, so t is 125. P and m are both 50 here but mean different
    // things: prompt frames and total tokens (20 + 30).
    const std::int64_t P = 50, m = 50, t = LuxTtsSolver::featuresLength(P, 20, 30, 1.0), g = t - P;
    EXPECT_EQ(result.promptFrames, P);
    EXPECT_EQ(result.featuresLength, t);
    EXPECT_EQ(result.generatedFrames, g);
    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ((result.redraws), 0);
    EXPECT_TRUE(log.has("LuxTTS synth: prompt 50 frames, generated 75 frames (bucket 282), 37888 samples @48kHz"));

    std::vector<std::int64_t> tokens(promptTokens);
    tokens.insert(tokens.end(), textTokens.begin(), textTokens.end());
    tokens.push_back(0); // the pad slot reads the zero-filled position m
    // Gives, for each of the t frames, the position in `tokens` whose embedding drives it.
    const auto index = LuxTtsSolver::tokensIndex(m, t);
    // Noise is drawn for all 125 frames at 100 bands each, prompt included, and stored frame by
    // frame. Drawing it just for the generated part would shift every value.
    const auto noise = luxTtsGaussianNoise(seed, static_cast<std::size_t>(t * 100));
    // Each step between neighbouring frames yields 512 samples, so 75 frames give 74 × 512 =
    // 37888, the count in the log line.
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>((g - 1) * 512));
    for (std::int64_t j = 0; j + 1 < g; ++j) {
        // Audio starts after the prompt, so generated frame j is row P + j of the noise and of the
        // token index.
        const std::int64_t frame = P + j;
        double mean = 0;
        for (int band = 0; band < 100; ++band)
            mean += (noise[frame * 100 + band] + tiny::embedding(tokens[index[frame]], band)) * 10.0;
        mean /= 100;
        // The carrier is the one for bucket 282, the smallest that holds 75 frames. A stride of 37
        // checks 14 samples in each block of 512.
        for (int i = 0; i < 512; i += 37)
            ASSERT_NEAR(result.samples[j * 512 + i], std::tanh(mean * tiny::carrier(282, i)), 2e-4) << j << " " << i;
    }
}

TEST_F(LuxTtsPassTest, FrameEstimatesPickTheBucket) {
    const auto prompt = luxSinePrompt(25600, 0.3f); // 100 frames
    testing::LuxLogCapture log;
    // 100 × 140 / 50 = 280 frames still fit bucket 282. Two more text tokens give 284 and move the
    // request to bucket 555.
    const auto first = run(50, 140, prompt);
    EXPECT_EQ(first.featuresLength, 380);
    EXPECT_EQ(first.generatedFrames, 280);
    EXPECT_TRUE(log.has("LuxTTS synth: prompt 100 frames, generated 280 frames (bucket 282)"));
    EXPECT_EQ(run(50, 142, prompt).generatedFrames, 284);
    EXPECT_TRUE(log.has("LuxTTS synth: prompt 100 frames, generated 284 frames (bucket 555)"));
    // Doubling the speed halves the estimate from 280 to 140 frames.
    EXPECT_EQ(run(50, 140, prompt, 7, 2.0f).generatedFrames, 140);
    const auto quick = run(10, 20, luxSinePrompt(51200, 0.3f)); // 200 frames, 400 generated
    EXPECT_LE(quick.samples.size(), static_cast<std::size_t>((quick.generatedFrames - 1) * 512));
}

TEST_F(LuxTtsPassTest, InvalidRequestsFailWithTheirMessages) {
    const auto prompt = luxSinePrompt(25600, 0.3f);
    // Each limit is passed narrowly or in isolation. 200 + 56 tokens leave no room for the pad
    // slot. 120 × 140 / 30 = 560 frames exceed the bucket but not the total length. 100 + 1000
    // frames break both limits, and the total is reported, so it is checked first. 100 × 1 / 100 /
    // 2 = 0.5 rounds up to a single frame, too few to produce sound.
    const struct {
        // Calls are stored unexecuted so that the loop can catch each one's error separately.
        std::function<void()> call;
        LuxTtsError::Kind kind;
        // Compared with detail(), which leaves out the category prefix that what() adds. The NaN
        // row matters because a plain "speed <= 0" test would let NaN through.
        std::string message;
    } cases[] = {
        {[&] { run(0, 5, prompt); }, LuxTtsError::Kind::tokenizerFailed, "prompt produced no tokens"},
        {[&] { run(5, 0, prompt); }, LuxTtsError::Kind::tokenizerFailed, "text produced no tokens"},
        {[&] { run(5, 5, {}); }, LuxTtsError::Kind::invalidPromptAudio, "no samples"},
        {[&] { run(5, 5, prompt, 7, 0.0f); }, LuxTtsError::Kind::invalidPromptAudio, "speed must be > 0 (got 0.0)"},
        {[&] { run(5, 5, prompt, 7, NAN); }, LuxTtsError::Kind::invalidPromptAudio, "speed must be > 0 (got nan)"},
        {[&] { run(5, 5, prompt, 7, -0.9f); }, LuxTtsError::Kind::invalidPromptAudio, "speed must be > 0 (got -0.9)"},
        {[&] { run(5, 5, std::vector<float>(5000, 0.0f)); }, LuxTtsError::Kind::invalidPromptAudio, "prompt audio is silent"},
        {[&] { run(5, 5, luxSinePrompt(100, 0.3f)); }, LuxTtsError::Kind::invalidPromptAudio, "prompt too short for one mel frame"},
        {[&] { run(200, 56, prompt); }, LuxTtsError::Kind::inputTooLong, "prompt + text tokens 256 + pad slot > 256"},
        {[&] { run(30, 140, luxSinePrompt(30720, 0.3f)); }, LuxTtsError::Kind::inputTooLong,
         "generated frames 560 exceed the largest vocoder bucket (555)"},
        {[&] { run(10, 100, luxSinePrompt(25600, 0.3f)); }, LuxTtsError::Kind::inputTooLong,
         "features length 1100 > 1024 frames (shorter text or shorter prompt required)"},
        {[&] { run(100, 1, luxSinePrompt(25600, 0.3f), 7, 2.0f); }, LuxTtsError::Kind::tokenizerFailed,
         "estimated only 1 generated frames — text too short"},
        {[&] { LuxTtsSynthesizer(store).synthesize({1, 5000000000LL}, {1}, prompt, 1, 1.0f); },
         LuxTtsError::Kind::tokenizerFailed, "token id 5000000000 is outside the 32-bit range"},
    };
    for (const auto& item : cases) {
        const auto error = luxErrorOf(item.call);
        EXPECT_EQ(error.kind(), item.kind) << item.message;
        EXPECT_EQ(error.detail(), item.message);
    }
    // 255 tokens still fit.
    EXPECT_NO_THROW(run(200, 55, luxSinePrompt(51200, 0.3f)));
    EXPECT_EQ(luxErrorOf([&] { run(5, 5, prompt, 7, 0.0f); }).what(),
              std::string("LuxTTS prompt audio invalid: speed must be > 0 (got 0.0)"));
}

TEST_F(LuxTtsPassTest, QuietPromptsAreRaisedAndTheOutputScaledBack) {
    // A sine of amplitude 0.1 × √2 has an RMS of 0.1; the next one has half that. The quiet prompt
    // is doubled before the model sees it and its speech halved afterwards, so its samples should
    // be 0.5 times the reference.
    const auto reference = run(20, 30, luxSinePrompt(12800, 0.1f * std::sqrt(2.0f)));
    const auto quiet = run(20, 30, luxSinePrompt(12800, 0.05f * std::sqrt(2.0f)));
    ASSERT_EQ(quiet.samples.size(), reference.samples.size());
    for (std::size_t i = 0; i < quiet.samples.size(); i += 101) ASSERT_NEAR(quiet.samples[i], 0.5f * reference.samples[i], 2e-3f);
    // Seed 0 must behave exactly like the fixed non-zero seed on the right, hence equality without
    // a tolerance.
    EXPECT_EQ(run(20, 30, luxSinePrompt(12800, 0.3f), 0).samples, run(20, 30, luxSinePrompt(12800, 0.3f), 0xDEADBEEFCAFEBABEULL).samples);
}

TEST_F(LuxTtsPassTest, AnUnloadedStoreFailsThePass) {
    // The synthesizer gets its models through the store, so the store's own error has to reach the
    // caller unchanged.
    store->unload();
    EXPECT_EQ(luxErrorOf([&] { run(20, 30, luxSinePrompt(12800, 0.3f)); }).kind(), LuxTtsError::Kind::notInitialized);
}

TEST(LuxTtsPassLayout, CopyRowsHonoursStridesAndRejectsOtherLayouts) {
    // Rows start 8 elements apart but hold 3 values, leaving 5 of padding. A flat copy of six
    // elements would pick up padding instead of the second row.
    platform::MLMultiArray padded({1, 2, 3}, platform::MLMultiArrayDataType::float32, {16, 8, 1});
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) padded.data<float>()[row * 8 + column] = static_cast<float>(row * 10 + column);
    std::vector<float> rows(6);
    LuxTtsSynthesizer::copyRows(padded, rows.data(), 2, 3, "S");
    EXPECT_EQ(rows, (std::vector<float>{0, 1, 2, 10, 11, 12}));
    // Shape and strides are fine here, so the element type alone causes the refusal; the message
    // lists all three to make an unexpected model output traceable.
    platform::MLMultiArray ints({2, 3}, platform::MLMultiArrayDataType::int32);
    const auto error = luxErrorOf([&] { LuxTtsSynthesizer::copyRows(ints, rows.data(), 2, 3, "S"); });
    EXPECT_EQ(error.underlying(), "unexpected output layout: shape [2, 3] strides [3, 1] dtype 131104 for 2×3 read");
    // Asking for three rows of a two-row array is refused before anything is read past its end.
    // The label passed by the caller comes back as detail().
    EXPECT_EQ(luxErrorOf([&] { LuxTtsSynthesizer::copyRows(padded, rows.data(), 3, 3, "S"); }).detail(), "S");
}

} // namespace
} // namespace halvenmoor
