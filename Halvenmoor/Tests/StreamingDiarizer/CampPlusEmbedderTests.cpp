/*
 * Runs the voice embedder end to end on tiny ONNX bundles written into a temporary folder, so that
 * expected voice prints can be computed by hand. Samples pass through the preprocessor bundle,
 * then the network bundle, and the result is scaled to unit length. The other tests cover
 * comparing prints of unequal length, missing models or outputs, and finding the models on disk
 * without a download.
 */
#include "Halvenmoor/Diarizer/CAMPlusPlus/CampPlusEmbedder.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Log/Logger.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// The preprocessor hands the scaled waveform on as its features; the tiny "network" reports the
// first three feature values minus (16384, 0, 0), so a first sample of 0.5 adds nothing.
OnnxModelBuilder tinyPreprocessor() {
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {1, "samples"})
        .addNode("Identity", {"waveform"}, {"features"})
        .addOutput("features", OnnxElementType::float32, {1, "samples"});
    return builder;
}

// Slice keeps positions 0 to 2 along the sample axis, which gives a fixed three-value print for
// input of three samples or more. A different output name yields a network that loads but lacks
// the `embedding` the embedder asks for.
OnnxModelBuilder tinyNetwork(const std::string& outputName = "embedding") {
    OnnxModelBuilder builder;
    builder.addInput("feats", OnnxElementType::float32, {1, "samples"})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {3})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addInitializer("offset", OnnxElementType::float32, {3}, {16384, 0, 0})
        .addNode("Slice", {"feats", "starts", "ends", "axes"}, {"head"})
        .addNode("Sub", {"head", "offset"}, {outputName})
        .addOutput(outputName, OnnxElementType::float32, {1, 3});
    return builder;
}

class CampPlusEmbedderTest : public ::testing::Test {
protected:
    // Declared before the environment, so the folder is destroyed after it. Pointing XDG_DATA_HOME
    // here also keeps the forced download below from deleting a real model folder.
    testsupport::TemporaryDirectory home{"campplus"};
    testsupport::ScopedEnvironment environment;
    void SetUp() override { environment.set("XDG_DATA_HOME", (home / "data").string()); }
};

// Samples are multiplied by 32768: 0.5 becomes 16384 and is cancelled by the offset, the next two
// become 3 and 4. The raw print (0, 3, 4) has length 5, hence (0, 0.6, 0.8). The fourth sample is
// cut off by the network.
TEST_F(CampPlusEmbedderTest, VoicePrintsAreScaledFromSixteenBitRangeAndUnitLength) {
    const auto folder = home / "models";
    tinyPreprocessor().writeBundle(folder / "CamPlusPreprocessor.mlmodelc");
    tinyNetwork().writeBundle(folder / "CamPlusPlus.mlmodelc");
    EXPECT_TRUE(CampPlusModels::modelsExist(folder));
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    EXPECT_EQ(embedder.models().preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(embedder.models().model->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);

    const std::vector<float> voice{0.5f, 3.0f / 32768, 4.0f / 32768, 0.9f};
    const auto print = embedder.embed(voice);
    ASSERT_EQ(print.size(), 3u);
    EXPECT_NEAR(print[0], 0.0f, 1e-6);
    EXPECT_NEAR(print[1], 0.6f, 1e-6);
    EXPECT_NEAR(print[2], 0.8f, 1e-6);
    EXPECT_NEAR(CampPlusEmbedder::cosine(print, print), 1.0f, 1e-6);

    // The raw print is all zeros here; it has to stay zero, as dividing by its length would give
    // NaN.
    EXPECT_EQ(embedder.embed(std::vector<float>{0.5f, 0.0f, 0.0f}), (std::vector<float>{0, 0, 0}));

    // From a file at another rate: resampled to 16 kHz first.
    const auto wav = home / "voice.wav";
    testsupport::writeWav(wav, testsupport::makeSine(200, 8000, 800, 0.4f), {8000, 1, testsupport::WavSampleFormat::float32});
    const auto fromFile = embedder.embed(wav);
    ASSERT_EQ(fromFile.size(), 3u);
    // The exact values depend on the resampler, so the test checks the unit length: a print times
    // itself gives 1.
    EXPECT_NEAR(CampPlusEmbedder::cosine(fromFile, fromFile), 1.0f, 1e-5);
    EXPECT_ANY_THROW(embedder.embed(home / "missing.wav"));
}

// The result is a plain dot product over the shorter length, with no division by the norms: {1, 2,
// 3} with {2} gives 2. It equals the cosine for vectors of unit length, and an empty vector gives
// 0.
TEST_F(CampPlusEmbedderTest, CosineUsesTheSharedLength) {
    struct Case {
        std::vector<float> a;
        std::vector<float> b;
        float expected;
    };
    for (const auto& c : {Case{{1, 0}, {1, 0, 5}, 1}, Case{{}, {1, 2}, 0}, Case{{0.6f, 0.8f}, {0.8f, -0.6f}, 0},
                          Case{{1, 2, 3}, {2}, 2}})
        EXPECT_NEAR(CampPlusEmbedder::cosine(c.a, c.b), c.expected, 1e-6);
}

// Bundles named .mlpackage are found as well as .mlmodelc ones. Both models have to be present,
// and the message names the one that is missing.
TEST_F(CampPlusEmbedderTest, MissingModelsAndOutputsAreProcessingFailures) {
    const auto folder = home / "packages";
    tinyPreprocessor().writeBundle(folder / "CamPlusPreprocessor.mlpackage");
    EXPECT_FALSE(CampPlusModels::modelsExist(folder));
    try {
        (void)CampPlusModels::load(folder);
        FAIL() << "loaded without the network";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: CAM++ model not found: CamPlusPlus");
    }

    // Loading does not notice the wrong output name; the failure comes with the first embedding.
    tinyNetwork("voiceprint").writeBundle(folder / "CamPlusPlus.mlpackage");
    CampPlusEmbedder embedder(CampPlusModels::load(folder));
    try {
        (void)embedder.embed(std::vector<float>{0.1f, 0.2f, 0.3f});
        FAIL() << "an embedding without its output";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: CAM++ produced no `embedding`");
    }
}

TEST_F(CampPlusEmbedderTest, PresentModelsNeedNoDownload) {
    const auto folder = CampPlusModels::modelsDirectory();
    EXPECT_EQ(folder, home / "data" / "Halvenmoor" / "Models" / "campplus");
    tinyPreprocessor().writeBundle(folder / "CamPlusPreprocessor.mlmodelc");
    tinyNetwork().writeBundle(folder / "CamPlusPlus.mlmodelc");

    // Offline mode is global to the process, so the destructor switches it back even when the test
    // leaves early through an exception.
    struct Offline {
        Offline() { ModelHub::setOfflineMode(true); }
        ~Offline() { ModelHub::setOfflineMode(false); }
    } offline;
    bool progressed = false;
    EXPECT_EQ(CampPlusModels::download(false, [&](const DownloadProgress&) { progressed = true; }), folder);
    EXPECT_FALSE(progressed);
    const auto embedder = CampPlusEmbedder::load();
    // The raw print is (0, 0, 1), whose length is exactly 1, so an exact comparison holds.
    EXPECT_EQ(embedder->embed(std::vector<float>{0.5f, 0.0f, 1.0f / 32768}).at(2), 1.0f);

    // A forced download removes the folder first and then needs the network.
    EXPECT_THROW(CampPlusModels::download(true), DownloadError);
    EXPECT_FALSE(std::filesystem::exists(folder / "CamPlusPlus.mlmodelc"));
}

} // namespace
} // namespace halvenmoor
