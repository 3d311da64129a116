/*
 * Runs the segmentation processor on scripted audio with tiny ONNX models and checks what comes
 * out. The script gives each stretch of audio a constant level per powerset class, the model turns
 * each 20 ms frame's mean into seven class scores, and the processor cuts 10 s windows every 2 s,
 * sends them in batches and decodes the scores into speaker weights and log probabilities. Because
 * the script fixes the class at each moment, expected results follow from absolute time alone. The
 * remaining tests cover other output names and types, malformed outputs, cancellation and log
 * lines.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineSegmentationProcessor.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace halvenmoor {
namespace {

using namespace testing::offline;
using platform::MLModel;
using testsupport::OnnxElementType;

// Each test gets a fresh fixture, so its folder and model counter are its own.
class OfflineSegmentationTest : public ::testing::Test {
protected:
    // The counter gives each bundle its own name, so a test can load several models without one
    // overwriting another.
    std::shared_ptr<MLModel> load(testsupport::OnnxModelBuilder builder) {
        return MLModel::load(builder.writeBundle(folder.path() / ("S" + std::to_string(counter++) + ".mlmodelc")));
    }
    std::shared_ptr<MLModel> tinyModel() {
        return load(std::move(
            segmentationBuilder().addOutput("segments", OnnxElementType::float32, {"batch", segmentationFrames, 7})));
    }

    testsupport::TemporaryDirectory folder;
    int counter = 0;
    OfflineDiarizerConfig config;
};

// The row number is the powerset class: none, the three single speakers, then the three pairs, so
// class 6 is speakers 1 and 2. The class must be 0 to 6.
std::vector<float> speakerRow(int powersetClass) {
    static const std::vector<std::vector<float>> rows{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                      {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    return rows[static_cast<std::size_t>(powersetClass)];
}

// Windows start every 2 s as long as audio is left, so 60 s gives starts 0, 2, … 58, and the last
// windows run past the end.
TEST_F(OfflineSegmentationTest, SixtySecondsAreThirtyWindowsOfOneBatchDecodedOnTheGrid) {
    // 0–12 s speaker 0 alone, 12–20 s speakers 1 and 2 together, then silence.
    ScriptedOfflineAudio audio(60);
    audio.span(0, 12, 1, 0).span(12, 20, 6, 1);
    const ArrayAudioSampleSource source(audio.samples());
    const OfflineSegmentationProcessor processor;
    std::vector<std::int64_t> delivered;
    const auto output = processor.runSegmentation(source, *tinyModel(), config, [&](SegmentationChunk chunk) {
        delivered.push_back(chunk.chunkIndex);
        EXPECT_EQ(chunk.chunkOffsetSeconds, 2.0 * static_cast<double>(chunk.chunkIndex));
        // False asks for further chunks; the next test returns true and is called only once.
        return false;
    });
    EXPECT_EQ(output.numChunks, 30);
    EXPECT_EQ(output.numFrames, 500);
    EXPECT_EQ(output.numSpeakers, 3);
    EXPECT_DOUBLE_EQ(output.frameDuration, 0.02);
    std::vector<std::int64_t> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(delivered, expected);
    ASSERT_EQ(output.chunkOffsets.size(), 30u);
    EXPECT_EQ(output.chunkOffsets.back(), 58.0);

    // Every frame of every window decodes to the class scripted at its absolute time.
    for (std::size_t w = 0; w < 30; ++w) {
        // Every seventh frame is enough to cross each change of class. The changes at 12 s and 20
        // s lie a multiple of 100 frames from any window start, so among the sampled frames only f
        // = 0 can fall exactly on one, and there the time has no rounding error.
        for (std::size_t f = 0; f < 500; f += 7) {
            const double time = 2.0 * static_cast<double>(w) + 0.02 * static_cast<double>(f);
            const int expectedClass = time < 12 ? 1 : time < 20 ? 6 : 0;
            ASSERT_EQ(output.speakerWeights[w][f], speakerRow(expectedClass)) << "window " << w << " frame " << f;
            const auto& logProbs = output.logProbs[w][f];
            // The model's raw scores are not log probabilities: for class 0 their exponentials add
            // up to about 6.19. A total of 1 therefore shows that the processor normalised them.
            float total = 0;
            for (const float value : logProbs) total += std::exp(value);
            EXPECT_NEAR(total, 1.0f, 1e-5f);
            EXPECT_EQ(std::max_element(logProbs.begin(), logProbs.end()) - logProbs.begin(), expectedClass);
        }
    }

    // The one batch's input buffer holds the last window: 2 s of the recording, then zeros.
    const auto buffer = processor.memoryOptimizer->getPooledBuffer("offline_segmentation_audio_30_160000",
                                                                   {30, 1, 160000}, platform::MLMultiArrayDataType::float32);
    const float* last = buffer->data<float>() + 29 * 160000;
    // Window 29 starts at sample 29 × 32000 = 928000, which leaves 32000 of the 960000 samples.
    EXPECT_TRUE(std::equal(last, last + 32000, audio.samples().begin() + 928000));
    EXPECT_TRUE(std::all_of(last + 32000, last + 160000, [](float value) { return value == 0.0f; }));
}

// 100 s gives 50 windows, more than one batch holds. Stopping the handler ends only its calls: all
// 50 windows are still decoded and returned.
TEST_F(OfflineSegmentationTest, HundredSecondsRunInBatchesOf32And18AndAStoppedHandlerHearsNoMore) {
    ScriptedOfflineAudio audio(100);
    audio.span(90, 100, 3, 2);
    const ArrayAudioSampleSource source(audio.samples());
    const OfflineSegmentationProcessor processor;
    int calls = 0;
    const auto output = processor.runSegmentation(source, *tinyModel(), config, [&](const SegmentationChunk&) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(output.numChunks, 50);
    EXPECT_EQ(output.speakerWeights[49][0], speakerRow(3)); // window at 98 s
    // Window 44 starts at 88 s, so its frame 100 is at 90.00 s, where speaker 2 begins, and frame
    // 99 at 89.98 s is still silent.
    EXPECT_EQ(output.speakerWeights[44][100], speakerRow(3));
    EXPECT_EQ(output.speakerWeights[44][99], speakerRow(0));
    // The batch size is part of the pool key, so the two batches have separate buffers. Window 32
    // starts at sample 32 × 32000 = 1024000.
    for (const auto& [size, firstWindow] : {std::pair{32, 0}, std::pair{18, 32}}) {
        // A pooled buffer of this size exists and holds its batch's first window.
        const auto buffer = processor.memoryOptimizer->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(size) + "_160000", {size, 1, 160000},
            platform::MLMultiArrayDataType::float32);
        EXPECT_TRUE(std::equal(buffer->data<float>(), buffer->data<float>() + 160000,
                               audio.samples().begin() + firstWindow * 32000))
            << size;
    }
}

TEST_F(OfflineSegmentationTest, OutputsUnderOtherNamesOrTypesDecodeAlike) {
    ScriptedOfflineAudio audio(3);
    audio.span(0, 1, 2, 0).span(1, 2, 4, 1);
    const ArrayAudioSampleSource source(audio.samples());
    const OfflineSegmentationProcessor processor;
    const auto reference = processor.runSegmentation(source, *tinyModel(), config);
    ASSERT_EQ(reference.numChunks, 2); // windows at 0 s and 2 s
    // Frames 10, 60 and 120 lie at 0.2 s, 1.2 s and 2.4 s: one in each scripted span and one in
    // the silence after them.
    EXPECT_EQ(reference.speakerWeights[0][10], speakerRow(2));
    EXPECT_EQ(reference.speakerWeights[0][60], speakerRow(4));
    EXPECT_EQ(reference.speakerWeights[0][120], speakerRow(0));

    using Make = std::function<testsupport::OnnxModelBuilder()>;
    const std::vector<std::pair<const char*, Make>> variants{
        {"log_probs",
         [] {
             auto builder = segmentationBuilder("log_probs");
             builder.addOutput("log_probs", OnnxElementType::float32, {"batch", segmentationFrames, 7});
             return builder;
         }},
        {"another name",
         [] {
             auto builder = segmentationBuilder("scores");
             builder.addOutput("scores", OnnxElementType::float32, {"batch", segmentationFrames, 7});
             return builder;
         }},
        {"double precision",
         [] {
             auto builder = segmentationBuilder("single");
             // Type 11 is double in ONNX. Only the cast result is declared as an output, so the
             // processor never sees the float tensor "single".
             builder.addNode("Cast", {"single"}, {"segments"}, {{"to", std::int64_t{11}}})
                 .addOutput("segments", OnnxElementType::float64, {"batch", segmentationFrames, 7});
             return builder;
         }},
    };
    for (const auto& [name, make] : variants) {
        const auto output = processor.runSegmentation(source, *load(make()), config);
        // Exact equality holds for the double variant too, since widening a float and narrowing it
        // again loses nothing.
        EXPECT_EQ(output.speakerWeights, reference.speakerWeights) << name;
        EXPECT_EQ(output.logProbs, reference.logProbs) << name;
    }
}

// Returns the error's text, or an empty string when the run succeeds. An exception of another type
// passes through and fails the test.
std::string failure(const OfflineSegmentationProcessor& processor, const AudioSampleSource& source,
                    const MLModel& model, const OfflineDiarizerConfig& config) {
    try {
        processor.runSegmentation(source, model, config);
    } catch (const OfflineDiarizationError& error) {
        return error.what();
    }
    return "";
}

TEST_F(OfflineSegmentationTest, OutputFaultsAreRefusedNamingWhatIsWrong) {
    // 4 s: two windows (0 s and 2 s) in one call of two.
    const ArrayAudioSampleSource source(std::vector<float>(64000, 0.0f));
    const OfflineSegmentationProcessor processor;
    // Appends a Slice that cuts "full" down to [start, end) on the given axes and declares the
    // result as "segments". The three lists must be equally long, and `shape` must describe the
    // tensor after the cut.
    const auto add = [](testsupport::OnnxModelBuilder builder, std::vector<double> starts, std::vector<double> ends,
                        std::vector<double> axes, std::vector<testsupport::OnnxDimension> shape) {
        const auto count = static_cast<std::int64_t>(axes.size());
        builder.addInitializer("cutStarts", OnnxElementType::int64, {count}, starts)
            .addInitializer("cutEnds", OnnxElementType::int64, {count}, ends)
            .addInitializer("cutAxes", OnnxElementType::int64, {count}, axes)
            .addNode("Slice", {"full", "cutStarts", "cutEnds", "cutAxes"}, {"segments"})
            .addOutput("segments", OnnxElementType::float32, shape);
        return builder;
    };
    struct Case {
        const char* name;
        testsupport::OnnxModelBuilder builder;
        std::string error;
    };
    std::vector<Case> cases;
    // Keeping [0, 1) of axis 0 drops the second window's scores.
    cases.push_back({"one window back for two sent", add(segmentationBuilder("full"), {0}, {1}, {0}, {1, 500, 7}),
                     "Processing failed: Segmentation model returned 1 windows for a batch of 2"});
    // The empty range [0, 0) on axis 2 leaves a tensor with no classes.
    cases.push_back({"no classes", add(segmentationBuilder("full"), {0}, {0}, {2}, {"batch", 500, 0}),
                     "Processing failed: Segmentation output [2, 500, 0] has no classes"});
    {
        // Unsqueeze puts an extra axis of 1 in front, so the values are intact and only the rank
        // is wrong.
        auto builder = segmentationBuilder("full");
        builder.addInitializer("axis", OnnxElementType::int64, {1}, {0})
            .addNode("Unsqueeze", {"full", "axis"}, {"segments"})
            .addOutput("segments", OnnxElementType::float32, {1, "batch", 500, 7});
        cases.push_back({"rank 4", std::move(builder),
                         "Processing failed: Unexpected segmentation output shape [1, 2, 500, 7]"});
    }
    for (auto& c : cases) {
        const auto model = load(std::move(c.builder));
        EXPECT_EQ(failure(processor, source, *model, config), c.error) << c.name;
    }
    // Without samples the error is a different one, with no "Processing failed" prefix.
    const ArrayAudioSampleSource empty(std::vector<float>{});
    EXPECT_EQ(failure(processor, empty, *tinyModel(), config), "No speech detected in audio");
}

TEST_F(OfflineSegmentationTest, CancellationAndDiagnostics) {
    const ArrayAudioSampleSource source(ScriptedOfflineAudio(4).span(0, 4, 1, 0).samples());
    const OfflineSegmentationProcessor processor;
    // Cancelled before the run starts, so the outcome doesn't depend on timing.
    platform::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(processor.runSegmentation(source, *tinyModel(), config, nullptr, cancelled.token()),
                 platform::CancellationError);

    testing::LogCapture log;
    processor.runSegmentation(source, *tinyModel(), config);
    const auto lines = log.messages("OfflineSegmentation");
    // Matching only the start of a line lets the test check lines that end in measured times.
    const auto has = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    };
    EXPECT_TRUE(has("Offline segmentation: chunkSize=160000, stepSize=32000, totalSamples=64000"));
    EXPECT_TRUE(has("Chunk 0 speaker frame counts: [200, 0, 0]"));
    // Window 0 hears all 4 s, 200 frames, and window 1 hears 2–4 s, 100 frames: 300 of 2 × 500.
    // The mask below counts differently: in a silent frame class 0 gets only 1 / 6.19 ≈ 0.16,
    // which leaves about 0.84 for the speech classes.
    EXPECT_TRUE(has("Segmentation histogram: speechFrames=300 totalFrames=1000 speechRatio=0.300"));
    // The tiny model is far from sure of silence: every frame passes the speech onset.
    EXPECT_TRUE(has("Segmentation mask speech frames = 1000 / 1000 (ratio=1.000, speechSeconds≈20.0s)"));
    EXPECT_TRUE(has("Winning probability distribution ≥0.500:"));
    EXPECT_TRUE(has("Segmentation timings: windows=2 prepareTotal="));
}

} // namespace
} // namespace halvenmoor
