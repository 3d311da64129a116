/*
 * Checks what the extractor feeds to the embedding model, by using a model that returns part of
 * its own input. Half of each embedding is a stretch of the waveform and half a stretch of the
 * mask, both chosen around the point where 5 s of audio starts to repeat. Tests pass in rising
 * ramps and can read from each returned value which sample or frame ended up there.
 */
#include "Halvenmoor/Diarizer/Core/EmbeddingExtractor.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using halvenmoor::EmbeddingExtractor;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// The number of mask frames that belong to the 160000 samples of a full window.
constexpr std::int64_t frames = 589;
constexpr std::int64_t audioWindowStart = 79936; // 64 samples before the seam of 5 s of audio
constexpr std::int64_t maskWindowStart = 290;    // 5 frames before the seam at frame 295

/// An embedding model that shows what it was given: 128 waveform values of row 0 from sample
/// 79936 on, then 128 mask weights of row 0 from frame 290 on.
std::shared_ptr<platform::MLModel> windowModel(const testsupport::TemporaryDirectory& dir,
                                               const std::string& outputName = "embedding") {
    // Both slices take row 0 only and 128 columns, so joining them along axis 1 gives the 256
    // values of an embedding. The waveform part sits at 0 to 127 and the mask part at 128 to 255.
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {3, 160000})
        .addInput("mask", OnnxElementType::float32, {3, frames})
        .addInitializer("rowStart", OnnxElementType::int64, {2}, {0, audioWindowStart})
        .addInitializer("rowEnd", OnnxElementType::int64, {2}, {1, audioWindowStart + 128})
        .addInitializer("maskStart", OnnxElementType::int64, {2}, {0, maskWindowStart})
        .addInitializer("maskEnd", OnnxElementType::int64, {2}, {1, maskWindowStart + 128})
        .addNode("Slice", {"waveform", "rowStart", "rowEnd"}, {"audioPart"})
        .addNode("Slice", {"mask", "maskStart", "maskEnd"}, {"maskPart"})
        .addNode("Concat", {"audioPart", "maskPart"}, {outputName}, {{"axis", std::int64_t{1}}})
        .addOutput(outputName, OnnxElementType::float32, {1, 256});
    // The output name is also the bundle name, so models with different outputs can share a
    // directory.
    return platform::MLModel::load(builder.writeBundle(dir.path() / (outputName + ".mlmodelc")));
}

// Every value is different and tells its own index: with a start of 1, element i holds i + 1.
// Starting at 1 keeps 0 free to mean silence or an unset weight. The largest ramp here reaches
// 200000, which a float still holds exactly.
std::vector<float> ramp(std::size_t count, float start) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), start);
    return values;
}

TEST(EmbeddingExtractorTest, ShortAudioAndTheMaskFramesItCoversAreRepeated) {
    testsupport::TemporaryDirectory dir;
    const EmbeddingExtractor extractor(windowModel(dir));
    const auto audio = ramp(80000, 1);
    const auto mask = ramp(frames, 1);
    const auto embeddings = extractor.getEmbeddings(audio, {mask}, 10.0f);
    ASSERT_EQ(embeddings.size(), 1u);
    const auto& seen = embeddings[0];
    ASSERT_EQ(seen.size(), 256u);
    // The first 64 values come from the end of the audio. At i = 64 the sample is 80000, which
    // wraps to sample 0 with value 1. The mask wraps sooner, at i = 5, where frame 295 shows frame
    // 0 again.
    for (std::int64_t i = 0; i < 128; ++i) {
        const std::int64_t sample = audioWindowStart + i;
        EXPECT_EQ(seen[i], audio[sample % 80000]) << "sample " << sample;
        // (589 × 80000 + 80000) / 160000 = 295 frames are covered and then repeated.
        const std::int64_t frame = maskWindowStart + i;
        EXPECT_EQ(seen[128 + i], mask[frame % 295]) << "frame " << frame;
    }
}

TEST(EmbeddingExtractorTest, FullWindowsAreNotRepeated) {
    testsupport::TemporaryDirectory dir;
    const EmbeddingExtractor extractor(windowModel(dir));
    // Longer than the window of 160000 samples, so the seam at 80000 must not appear and the
    // values run straight on.
    const auto audio = ramp(200000, 1);
    const auto mask = ramp(frames, 1);
    const auto seen = extractor.getEmbeddings(audio, {mask}, 10.0f).at(0);
    for (std::int64_t i = 0; i < 128; ++i) {
        EXPECT_EQ(seen[i], audio[audioWindowStart + i]);
        EXPECT_EQ(seen[128 + i], mask[maskWindowStart + i]);
    }
}

// The threshold is compared with the sum of the weights, not with a count of frames, and reaching
// it is enough: 9.5 gives zeros, 10 goes to the model. The zeros keep their place, so result i
// still belongs to mask i.
TEST(EmbeddingExtractorTest, MasksBelowTheActivityThresholdGiveZerosInTheirPlace) {
    testsupport::TemporaryDirectory dir;
    const EmbeddingExtractor extractor(windowModel(dir));
    std::vector<float> quiet(frames, 0.0f), enough(frames, 0.0f), busy(frames, 0.0f);
    for (int f = 300; f < 309; ++f) quiet[f] = 1;
    quiet[309] = 0.5f; // sums to 9.5
    for (int f = 300; f < 310; ++f) enough[f] = 1; // sums to 10
    for (int f = 300; f < 400; ++f) busy[f] = 2;
    const auto embeddings = extractor.getEmbeddings(ramp(160000, 1), {quiet, enough, busy}, 10.0f);
    ASSERT_EQ(embeddings.size(), 3u);
    EXPECT_EQ(embeddings[0], std::vector<float>(256, 0.0f));
    // Mask values start at 128 and frame 290, so frame 300 is at 128 + 10.
    EXPECT_EQ(embeddings[1][128 + 10], 1.0f); // frame 300
    // Weights reach the model unchanged; a 2 is not cut down to 1.
    EXPECT_EQ(embeddings[2][128 + 10], 2.0f);
    EXPECT_EQ(embeddings[1][128 + 20], 0.0f); // frame 310: the previous mask's weights were cleared
}

TEST(EmbeddingExtractorTest, NoMasksOrNoEmbeddingOutput) {
    testsupport::TemporaryDirectory dir;
    EXPECT_TRUE(EmbeddingExtractor(windowModel(dir)).getEmbeddings(ramp(1000, 1), {}, 0).empty());
    // This model calls its output features, so the extractor finds no embedding. The result is a
    // zero vector for the mask, not an exception.
    const EmbeddingExtractor unnamed(windowModel(dir, "features"));
    const auto embeddings = unnamed.getEmbeddings(ramp(1000, 1), {std::vector<float>(frames, 1.0f)}, 10.0f);
    ASSERT_EQ(embeddings.size(), 1u);
    EXPECT_EQ(embeddings[0], std::vector<float>(256, 0.0f));
}

TEST(EmbeddingExtractorTest, EmptyAudioLeavesTheWaveformSilentAndTheMaskUncovered) {
    testsupport::TemporaryDirectory dir;
    // The mask sums to 589 and passes the threshold, but no samples cover no frames: (589 × 0 +
    // 80000) / 160000 is 0 in whole numbers. Nothing is copied or repeated, and both halves stay
    // zero.
    const auto seen = EmbeddingExtractor(windowModel(dir)).getEmbeddings({}, {std::vector<float>(frames, 1.0f)}, 1.0f);
    EXPECT_EQ(seen.at(0), std::vector<float>(256, 0.0f));
}

} // namespace
