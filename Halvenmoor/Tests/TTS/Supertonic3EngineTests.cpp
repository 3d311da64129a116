// The Supertonic 3 engine end to end over the tiny models of Supertonic3TestModels.hpp.

#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/Supertonic3TestModels.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Manager.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ModelStore.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ResourceDownloader.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Synthesizer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using halvenmoor::Supertonic3Config;
using halvenmoor::Supertonic3Error;
using halvenmoor::Supertonic3Manager;
using halvenmoor::Supertonic3ModelStore;
using halvenmoor::Supertonic3Quantization;
using halvenmoor::Supertonic3Synthesizer;
using halvenmoor::Supertonic3VectorEstimator;
using halvenmoor::Supertonic3VoiceStyle;
using supertonic3test::supertonic3TestConfig;
using supertonic3test::supertonic3WriteText;
using supertonic3test::vocoderModel;
using supertonic3test::writeSupertonic3Repository;
using Kind = Supertonic3Error::Kind;

/// Box–Muller over u = 0.25 for both draws gives (almost exactly) zero noise.
halvenmoor::Supertonic3RandomSource quietNoise() {
    // A draw is divided by 2^24, so 2^22 gives 0.25. The cosine of a quarter turn is then about
    // zero and wipes out the radius, whatever the first draw makes of it.
    return [] { return std::uint32_t{1} << 22; };
}


class Supertonic3EngineTest : public ::testing::Test {
protected:
    // Every test gets its own complete repository on disk, so it can overwrite files freely and
    // the manager finds its assets without downloading.
    void SetUp() override { writeSupertonic3Repository(models() / "supertonic-3"); }
    fs::path models() const { return dir.path() / "models"; }
    // The manager is built but not initialised. It takes the parent folder, while the assets sit
    // in the "supertonic-3" folder below it.
    std::unique_ptr<Supertonic3Manager> manager(Supertonic3VectorEstimator option) {
        return std::make_unique<Supertonic3Manager>(models(), platform::MLComputeUnits::cpuOnly, option, quietNoise());
    }
    // The voice is read from its file on each call, independently of any manager, so it can be
    // passed to one that is not initialised.
    Supertonic3VoiceStyle style() const {
        return Supertonic3VoiceStyle::load(dir.path() / "models" / "supertonic-3" / "voice_styles" / "M1.json");
    }

    testsupport::TemporaryDirectory dir;
};

// "<en>Hi.</en>" is 12 tokens: 0.12 s, 120 samples, 8 latent frames.
TEST_F(Supertonic3EngineTest, EveryVectorEstimatorGivesTheSameStepsAndLength) {
    // One estimator of every kind: a flexible quantized one, the flexible fp16 one, and the
    // bucketed one, which pads the 8 latent frames to 128. Equal results show that the padding
    // does not leak into the audio.
    for (const auto option : {Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8),
                              Supertonic3VectorEstimator::fp16Dynamic(),
                              Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int4)}) {
        // The fp16 option has no variant name, hence the fallback for the trace.
        SCOPED_TRACE(option.veVariant().value_or("fp16"));
        auto engine = manager(option);
        EXPECT_FALSE(engine->isAvailable());
        engine->initialize();
        ASSERT_TRUE(engine->isAvailable());
        const auto result = engine->synthesize("Hi", "en", style(), 3, 1.0f, 0.05f);
        EXPECT_FLOAT_EQ(result.duration, 0.12f);
        // The 8 latent frames of 16 samples would give 128, so the vocoder's output is trimmed to
        // the predicted 120. The 0.05 s of silence adds nothing, because a single chunk has no
        // join.
        ASSERT_EQ(result.samples.size(), 120u);
        // Three steps: (0 + 3) + (10 + 3) + (20 + 3) on every frame of the chunk, none cut off.
        for (const auto sample : result.samples) ASSERT_NEAR(sample, 39.0f, 1e-3f);
        // No step: the (quiet) noise reaches the vocoder.
        const auto silent = engine->synthesize("Hi", "en", style(), 0, 1.0f, 0.05f);
        // Zero steps is a legal request. The estimator adds nothing then, so what comes out is the
        // near-zero noise from quietNoise.
        EXPECT_TRUE(std::all_of(silent.samples.begin(), silent.samples.end(), [](float s) { return std::fabs(s) < 1e-5f; }));
    }
}

TEST_F(Supertonic3EngineTest, ChunksAreJoinedWithSilenceAndSpeedShortensThem) {
    auto engine = manager(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    engine->initialize();
    // Two paragraphs, 0.12 s each at speed 1, joined by 0.05 s = 50 samples at 1000 Hz.
    auto joined = engine->synthesize("Hi.\n\nYo.", "en", style(), 1, 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(joined.duration, 0.12f + 0.12f + 0.05f);
    // The three parts are 120 samples of speech, 50 of silence and 120 of speech, so the silence
    // covers indexes 120 to 169 and the second chunk begins at 170. One step gives 0 + 1 = 1 on
    // every speech sample.
    ASSERT_EQ(joined.samples.size(), 120u + 50 + 120);
    EXPECT_EQ(joined.samples[120], 0.0f);
    EXPECT_EQ(joined.samples[169], 0.0f);
    EXPECT_NEAR(joined.samples[170], 1.0f, 1e-3f);
    // No silence samples for 0 or a negative silence; the duration still counts it.
    for (const float silence : {0.0f, -1.0f, 0.0004f}) {
        const auto tight = engine->synthesize("Hi.\n\nYo.", "en", style(), 1, 1.0f, silence);
        EXPECT_EQ(tight.samples.size(), 240u);
        EXPECT_FLOAT_EQ(tight.duration, 0.24f + silence);
    }
    // Speed 2 halves the duration (and the samples); speeds up to 0.05 divide by 0.05.
    EXPECT_EQ(engine->synthesize("Hi", "en", style(), 1, 2.0f, 0.05f).samples.size(), 60u);
    // A speed of −3 is raised to 0.05 like any other too small one, so 0.12 / 0.05 = 2.4 s.
    EXPECT_FLOAT_EQ(engine->synthesize("Hi", "en", style(), 1, -3.0f, 0.05f).duration, 2.4f);
    // A silence that is not a number is refused with the standard exception rather than a
    // Supertonic3Error, so code catching just the engine's own type will not see it.
    EXPECT_THROW(engine->synthesize("Hi", "en", style(), 1, 1.0f, std::nanf("")), std::invalid_argument);

    // Text of nothing but whitespace counts as empty, and that is what gets reported here even
    // with "xx" given as the language.
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->synthesize(" \n ", "xx", style()); }).kind(), Kind::emptyText);
    // Language codes are case-sensitive: "en" is accepted elsewhere in these tests, "EN" is not.
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->synthesize("Hi", "EN", style()); }).kind(), Kind::unsupportedLanguage);
    // A negative step count is an error, whereas zero steps is allowed.
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->synthesize("Hi", "en", style(), -1); }).kind(), Kind::inferenceFailed);
}

TEST(Supertonic3Synthesis, DurationsAndNoise) {
    // Durations are divided by the speed and then held to a minimum: 2.1 / 1.05 = 2.0, while 0.01
    // / 1.05 is about 0.0095 and is raised to 0.05.
    const std::vector<float> scaled = Supertonic3Synthesizer::scaledDurations({2.1f, 0.01f}, 1.05f);
    EXPECT_FLOAT_EQ(scaled[0], 2.0f);
    EXPECT_FLOAT_EQ(scaled[1], 0.05f);
    EXPECT_FLOAT_EQ(Supertonic3Synthesizer::scaledDurations({1.0f}, 0.05f)[0], 20.0f);
    // Zero is treated as the lowest speed of 0.05, which avoids a division by zero and gives the
    // same 20 s as the line above.
    EXPECT_FLOAT_EQ(Supertonic3Synthesizer::scaledDurations({1.0f}, 0.0f)[0], 20.0f);

    // u1 = 0.5, u2 = 0 → sqrt(2 ln 2); u1 = 0 is raised to 0.0001.
    std::vector<std::uint32_t> draws{1u << 23, 0, 0, 0};
    std::size_t next = 0;
    // The script wraps around after four draws, so it can feed a latent of any size.
    const halvenmoor::Supertonic3RandomSource scripted = [&] { return draws[next++ % draws.size()]; };
    // The two durations form a batch of two rows. Both share the frame count of the longer one,
    // and the shorter is masked: 44100 / 3072 is 14.4, rounded up to 15, and 22050 / 3072 is 7.2,
    // rounded up to 8.
    const auto latent = Supertonic3Synthesizer::makeNoisyLatent({1.0f, 0.5f}, Supertonic3Config::defaults(), scripted);
    EXPECT_EQ(latent.channels, 144);
    EXPECT_EQ(latent.frames, 15); // 44100 samples in frames of 3072
    EXPECT_NEAR(latent.noise[0], std::sqrt(2 * std::log(2.0f)), 1e-6);
    EXPECT_NEAR(latent.noise[1], std::sqrt(-2 * std::log(0.0001f)), 1e-5);
    // The second row lasts 22050 samples, 8 frames: its mask and noise end there.
    const auto row = static_cast<std::size_t>(144 * 15);
    EXPECT_EQ(latent.mask[15 + 7], 1.0f);
    EXPECT_EQ(latent.mask[15 + 8], 0.0f);
    EXPECT_NE(latent.noise[row + 7], 0.0f);
    EXPECT_EQ(latent.noise[row + 8], 0.0f);
    // The very last value, channel 143 and frame 14, shows that the mask applies to every channel
    // and not just the first.
    EXPECT_EQ(latent.noise[row + 15 * 143 + 14], 0.0f);
    // An infinite duration has no frame count, so it must be refused before a size is computed
    // from it.
    EXPECT_THROW(Supertonic3Synthesizer::makeNoisyLatent({INFINITY}, Supertonic3Config::defaults(), scripted),
                 Supertonic3Error);

    // The operating system's source is never the same twice.
    const auto source = halvenmoor::supertonic3SystemRandomSource();
    // 0.1 s still gives 2 frames of 144 channels, so 288 random values would have to agree for the
    // two latents to be equal by chance.
    const auto a = Supertonic3Synthesizer::makeNoisyLatent({0.1f}, Supertonic3Config::defaults(), source);
    const auto b = Supertonic3Synthesizer::makeNoisyLatent({0.1f}, Supertonic3Config::defaults(), source);
    EXPECT_NE(a.noise, b.noise);

    // 1.5 and −2 are exact in half precision, which is why the extracted floats can be compared
    // for equality.
    const auto half = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2}, platform::MLMultiArrayDataType::float16);
    half->setValue(0, 1.5);
    half->setValue(1, -2.0);
    EXPECT_EQ(halvenmoor::Supertonic3MultiArray::extractFloats(*half), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(supertonic3test::supertonic3Failure([] { halvenmoor::Supertonic3MultiArray::makeFloat32({1, 2, 3}, {1, 2}); }).what(),
              std::string("Supertonic3 makeFloat32 tensor shape mismatch: expected 2 (shape [1, 2]), got 3"));
}

TEST_F(Supertonic3EngineTest, BucketsLoadOnFirstNeed) {
    // The capture must exist before the store loads anything, as the test works out which models
    // were loaded from the log.
    halvenmoor::testing::LogCapture logs;
    Supertonic3ModelStore store(models(), platform::MLComputeUnits::cpuOnly,
                                Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int4));
    store.loadIfNeeded();
    // The log is read anew on every call, so the list grows as buckets load. The substr drops the
    // seven characters of "Loaded " and keeps the path.
    const auto loaded = [&] {
        std::vector<std::string> names;
        for (const auto& message : logs.messages("Supertonic3ModelStore"))
            if (message.starts_with("Loaded VectorEstimator")) names.push_back(message.substr(7));
        return names;
    };
    EXPECT_TRUE(loaded().empty());
    // This is 16 samples a latent frame, where the defaults have 3072, which shows that the
    // repository's tts.json was read.
    EXPECT_EQ(store.config().chunkSize(), 16);
    const struct {
        std::int64_t length;
        std::int64_t padded;
    } cases[] = {{1, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}, {512, 512}};
    // The lengths test both edges of each bucket, so every bucket is asked for twice. The log
    // check that follows lists each one once, in the order of first need, which proves that the
    // second request was served from memory.
    for (const auto& c : cases) EXPECT_EQ(store.vectorEstimator(c.length).paddedLength, c.padded) << c.length;
    EXPECT_EQ(loaded(), (std::vector<std::string>{"VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc"}));
    EXPECT_EQ(store.vectorEstimator(128).model->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    // One frame past the largest bucket fails instead of being cut, and the message points to the
    // flexible estimator as the way out.
    const auto tooLong = supertonic3test::supertonic3Failure([&] { store.vectorEstimator(513); });
    EXPECT_EQ(std::string(tooLong.what()), "Supertonic3 vector_estimator inference failed: latent length 513 exceeds "
                                           "largest ANE bucket 512; use a dynamic VectorEstimator");
    // After unloading, the folder is still known: a bucket loads again; a flexible model does not.
    store.unload();
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { store.textEncoder(); }).kind(), Kind::notInitialized);
    EXPECT_EQ(store.vectorEstimator(3).paddedLength, 128);
    // With all units allowed, the flexible estimator is still held to CPU and GPU while the text
    // encoder gets the full set. An explicit cpuOnly, as in the store above, is kept for the
    // estimator too.
    Supertonic3ModelStore dynamic(models(), platform::MLComputeUnits::all,
                                  Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    dynamic.loadIfNeeded();
    EXPECT_EQ(dynamic.vectorEstimator(7).model->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(dynamic.textEncoder()->configuration().computeUnits, platform::MLComputeUnits::all);
    dynamic.unload();
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { dynamic.vectorEstimator(7); }).kind(), Kind::notInitialized);
}

TEST_F(Supertonic3EngineTest, BadFilesAndOutputsAreReported) {
    halvenmoor::testing::LogCapture logs;
    const auto repository = models() / "supertonic-3";
    // A configuration without "latent_dim" is logged and the defaults stay.
    supertonic3WriteText(repository / "tts.json", R"({"ae": {"sample_rate": 1000, "base_chunk_size": 8}, "ttl": {"chunk_compress_factor": 2}})");
    Supertonic3ModelStore store(models(), platform::MLComputeUnits::cpuOnly, Supertonic3VectorEstimator::fp16Dynamic());
    store.loadIfNeeded();
    // The whole default set is expected, including the sample rate that the file did provide: a
    // configuration that fails to decode is not merged in part.
    EXPECT_EQ(store.config(), Supertonic3Config::defaults());
    const auto warnings = logs.messages("Supertonic3ModelStore");
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
        return m.starts_with("Failed to decode tts.json (") && m.ends_with("); using compile-time defaults");
    }));
    // The good configuration must be back before the engines below are started, because their
    // sample rate and frame size come from it.
    supertonic3WriteText(repository / "tts.json", supertonic3TestConfig);

    // A model that does not load fails the load; the next call tries every model again.
    auto engine = manager(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    supertonic3WriteText(repository / "Vocoder.mlmodelc" / "model.onnx", "not a model");
    const auto corrupted = supertonic3test::supertonic3Failure([&] { engine->initialize(); });
    EXPECT_EQ(corrupted.kind(), Kind::corruptedModel);
    // The detail names the bundle, although the damaged file is the model.onnx inside it.
    EXPECT_EQ(corrupted.detail(), "Vocoder.mlmodelc");
    EXPECT_FALSE(engine->isAvailable());
    // The same store object fails first and succeeds once the vocoder has been rewritten, so a
    // failed load must leave it able to start over.
    Supertonic3ModelStore retried(models(), platform::MLComputeUnits::cpuOnly,
                                  Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    EXPECT_THROW(retried.loadIfNeeded(), Supertonic3Error);
    vocoderModel().writeBundle(repository / "Vocoder.mlmodelc");
    retried.loadIfNeeded();
    EXPECT_NO_THROW(retried.vocoder());

    // A unicode table that is no array of integers leaves the manager uninitialised.
    supertonic3WriteText(repository / "unicode_indexer.json", "{}");
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->initialize(); }).kind(), Kind::unicodeIndexerLoadFailed);
    EXPECT_FALSE(engine->isAvailable());

    // An estimator whose output has the wrong number of values.
    supertonic3WriteText(repository / "unicode_indexer.json", "[1, 2, 3]");
    // The int6 estimator of the tiny repository returns 128 values. Eight channels by the 8 latent
    // frames of "Hi" call for 64, so the count is caught before the result is used.
    auto wrong = manager(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int6));
    wrong->initialize();
    const auto count = supertonic3test::supertonic3Failure([&] { wrong->synthesize("Hi", "en", style(), 1, 1.0f, 0); });
    EXPECT_EQ(std::string(count.what()),
              "Supertonic3 vector_estimator tensor shape mismatch: expected [1, 8, 8], got count=128");
}

TEST_F(Supertonic3EngineTest, LifecycleAndCleanupDuringASynthesis) {
    halvenmoor::testing::LogCapture logs;
    auto engine = manager(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->synthesize("Hi", "en", style()); }).kind(), Kind::notInitialized);
    engine->initialize();
    // The second call must do nothing. The counts of exactly 1 below would become 2 if it looked
    // for the assets, loaded the models or announced itself again.
    engine->initialize();
    const auto messages = logs.messages("Supertonic3ModelStore");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Loaded TextEncoder.mlmodelc"), 1);
    const auto ready = logs.messages("Supertonic3Manager");
    EXPECT_EQ(std::count(ready.begin(), ready.end(), "Supertonic-3 ready (compute units: cpuOnly)"), 1);
    const auto downloads = logs.messages("Supertonic3ResourceDownloader");
    EXPECT_EQ(std::count(downloads.begin(), downloads.end(),
                         "Supertonic-3 assets found in cache at " + (models() / "supertonic-3").string()),
              1);
    engine->cleanup();
    EXPECT_FALSE(engine->isAvailable());
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { engine->synthesize("Hi", "en", style()); }).kind(), Kind::notInitialized);
    // A cleaned-up manager can be started again and speaks as before.
    engine->initialize();
    EXPECT_EQ(engine->synthesize("Hi", "en", style(), 1, 1.0f).samples.size(), 120u);

    // A cleanup while a synthesis runs (here: when its noise is drawn) fails that synthesis at
    // its next model stage.
    Supertonic3Manager* target = nullptr;
    bool cleaned = false;
    Supertonic3Manager interrupted(models(), platform::MLComputeUnits::cpuOnly,
                                   Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8), [&] {
                                       // The cleanup comes from inside synthesize, on the same
                                       // thread. The manager therefore must not hold an ordinary
                                       // mutex while it draws noise, or this call would block
                                       // itself. The flag limits the cleanup to the first draw.
                                       if (!cleaned) target->cleanup();
                                       cleaned = true;
                                       return std::uint32_t{1} << 22;
                                   });
    target = &interrupted;
    interrupted.initialize();
    // The synthesis does not finish on models it picked up earlier: it asks the store again at the
    // next stage and finds it unloaded.
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { interrupted.synthesize("Hi", "en", style()); }).kind(), Kind::notInitialized);
    EXPECT_FALSE(interrupted.isAvailable());
}

TEST(Supertonic3Hub, ModelsAndOneVoiceComeFromTheHub) {
    testsupport::TemporaryDirectory dir;
    const auto published = writeSupertonic3Repository(dir.path() / "published");
    // The hub is keyed by the repository's real path and revision, so the downloader's requests
    // for that revision find the files.
    halvenmoor::testing::FakeHub hub{std::string(halvenmoor::remotePath(halvenmoor::Repo::supertonic3)),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::supertonic3))};
    hub.addFilesFrom(published, supertonic3test::supertonic3RepositoryFiles());
    hub.publish();
    const auto models = dir.path() / "cache";
    // No estimator is named, so the default applies. The files checked below show that it is the
    // bucketed int4 one and that the int8 variant is not downloaded along with it.
    auto engine = Supertonic3Manager::downloadAndCreate(models, platform::MLComputeUnits::cpuOnly);
    ASSERT_TRUE(engine->isAvailable());
    const auto repository = models / "supertonic-3";
    EXPECT_TRUE(fs::exists(repository / "VectorEstimatorVariants" / "VectorEstimator_L512_int4.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(repository / "VectorEstimatorVariants" / "VectorEstimator_int8.mlmodelc"));

    // The voice is fetched on request into the same cache, separately from the models. Asking for
    // M1 must not bring F1 along, as the check below confirms.
    const auto style = halvenmoor::Supertonic3ResourceDownloader::loadVoiceStyle(halvenmoor::Supertonic3Voice::m1, models);
    EXPECT_EQ(style.name, "M1");
    EXPECT_FALSE(fs::exists(repository / "voice_styles" / "F1.json"));
    EXPECT_EQ(engine->synthesize("Hi", "en", style, 2, 1.0f).samples.size(), 120u);
    // A voice that the hub does not offer is detected by looking for its file after the download,
    // hence the wording of the message.
    const auto missing = supertonic3test::supertonic3Failure(
        [&] { halvenmoor::Supertonic3ResourceDownloader::downloadVoiceStyle(halvenmoor::Supertonic3Voice::f5, models); });
    EXPECT_EQ(std::string(missing.what()), "Supertonic3 download failed: voice F5 missing after download");
}

} // namespace
