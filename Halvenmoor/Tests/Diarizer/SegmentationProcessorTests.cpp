/*
 * Checks how a segmentation model's class scores become per-frame speaker flags. The tests build
 * small ONNX models that only reshape their audio input, so the samples handed to getSegments come
 * back as the scores it must decode. The decoded frames, or the error raised for an unsuitable
 * output, are then compared with fixed values. In each test the temporary directory is declared
 * before the models, so it is destroyed after them.
 */
#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/Diarizer/Segmentation/SegmentationProcessor.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

using halvenmoor::DiarizerError;
using halvenmoor::SegmentationProcessor;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// A model whose output is its input: the samples are the class scores, frame after frame.
std::shared_ptr<platform::MLModel> echoModel(const testsupport::TemporaryDirectory& dir, std::int64_t samples,
                                             std::vector<std::int64_t> outputShape,
                                             const std::string& outputName = "segments") {
    // Reshape keeps the element count, so the product of outputShape must equal samples: 56
    // samples fit {1, 8, 7} and 14 fit {1, 2, 7}.
    std::vector<testsupport::OnnxDimension> dims(outputShape.begin(), outputShape.end());
    // The bundle name joins output name and sample count; two models that agree in both would
    // share a path within one directory.
    const auto path = OnnxModelBuilder()
                          .addInput("audio", OnnxElementType::float32, {1, 1, samples})
                          .addInitializer("shape", OnnxElementType::int64, {static_cast<std::int64_t>(outputShape.size())},
                                          std::vector<double>(outputShape.begin(), outputShape.end()))
                          .addNode("Reshape", {"audio", "shape"}, {outputName})
                          .addOutput(outputName, OnnxElementType::float32, dims)
                          .writeBundle(dir.path() / (outputName + std::to_string(samples) + ".mlmodelc"));
    return platform::MLModel::load(path);
}

std::vector<float> scores(const std::vector<std::array<float, 7>>& frames) {
    std::vector<float> flat;
    for (const auto& frame : frames) flat.insert(flat.end(), frame.begin(), frame.end());
    return flat;
}

// Pins the class table: class 0 is nobody, 1 to 3 are speakers 0 to 2 alone, and 4 to 6 are the
// pairs 0+1, 0+2 and 1+2. On a tie the lowest class index wins, and the row of negative scores
// shows that the best score need not be positive.
TEST(SegmentationProcessorTest, EachFrameBecomesTheSpeakersOfItsFirstBestClass) {
    testsupport::TemporaryDirectory dir;
    const auto model = echoModel(dir, 56, {1, 8, 7});
    const auto audio = scores({
        {0, 5, 0, 0, 5, 0, 0},    // tie between classes 1 and 4: speaker 0 alone
        {9, 1, 1, 1, 1, 1, 1},    // nobody
        {0, 0, 0, 0, 0, 3, 0},    // speakers 0 and 2
        {0, 0, 1, 0, 0, 0, 0},    // speaker 1
        {0, 0, 0, 2, 0, 0, 0},    // speaker 2
        {-1, -1, -1, -1, 0, -2, -3}, // speakers 0 and 1
        {0, 0, 0, 0, 0, 0, 4},    // speakers 1 and 2
        {0, 0, 0, 0, 0, 0, 0},    // all equal: class 0
    });
    const auto result = SegmentationProcessor().getSegments(audio, *model, 56);
    ASSERT_EQ(result.segments.size(), 1u);
    const std::vector<std::vector<float>> expected = {{1, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0},
                                                      {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}};
    EXPECT_EQ(result.segments[0], expected);
    EXPECT_NE(result.featureProvider.multiArray("segments"), nullptr);
}

TEST(SegmentationProcessorTest, ShortSlicesArePaddedWithZerosAndLongOnesCut) {
    testsupport::TemporaryDirectory dir;
    const auto model = echoModel(dir, 14, {1, 2, 7});
    // Three samples: frame 0 has class 2 on top, frame 1 is all zeros (class 0).
    const std::vector<float> shortSlice = {0, 0, 1};
    EXPECT_EQ(SegmentationProcessor().getSegments(shortSlice, *model, 14).segments[0],
              (std::vector<std::vector<float>>{{0, 1, 0}, {0, 0, 0}}));
    // Samples beyond the chunk size would make the second frame class 6; they are ignored.
    std::vector<float> longSlice(21, 0.0f);
    // Index 10 is frame 1, class 3, inside the 14 samples that are read; index 20 lies past them,
    // so its larger score must not show.
    longSlice[7 + 3] = 1; // frame 1: class 3
    longSlice[14 + 6] = 9;
    EXPECT_EQ(SegmentationProcessor().getSegments(longSlice, *model, 14).segments[0],
              (std::vector<std::vector<float>>{{0, 0, 0}, {0, 0, 1}}));
}

TEST(SegmentationProcessorTest, OnlyTheFirstBatchElementIsDecoded) {
    testsupport::TemporaryDirectory dir;
    // The 28 samples split into two batch elements of 14, so index 20 belongs to the second one
    // and must leave no trace in the result.
    const auto model = echoModel(dir, 28, {2, 2, 7});
    std::vector<float> audio(28, 0.0f);
    audio[1] = 1;      // batch 0 frame 0: class 1
    audio[14 + 6] = 1; // batch 1 frame 0: class 6
    const auto result = SegmentationProcessor().getSegments(audio, *model, 28);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0], (std::vector<std::vector<float>>{{1, 0, 0}, {0, 0, 0}}));
}

// The element counts match the inputs, so the models themselves can run and the error comes from
// checking their output: a wrong name, eight classes instead of seven, and a missing batch
// dimension.
TEST(SegmentationProcessorTest, UnusableOutputsAreProcessingFailures) {
    testsupport::TemporaryDirectory dir;
    struct Case {
        std::shared_ptr<platform::MLModel> model;
        std::string message;
    };
    const std::vector<Case> cases = {
        {echoModel(dir, 14, {1, 2, 7}, "logits"), "Processing failed: Missing segments output from segmentation model"},
        {echoModel(dir, 16, {1, 2, 8}), "Processing failed: Segmentation output has shape [1, 2, 8], expected [1, frames, 7]"},
        {echoModel(dir, 14, {2, 7}), "Processing failed: Segmentation output has shape [2, 7], expected [1, frames, 7]"},
    };
    for (const auto& c : cases) {
        const auto samples = static_cast<std::size_t>(c.model->modelDescription().inputs[0].multiArrayConstraint->shape[2]);
        try {
            SegmentationProcessor().getSegments(std::vector<float>(samples, 0.0f), *c.model, samples);
            // Reached when getSegments returns normally; it records a failure without leaving the
            // loop, so later cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
