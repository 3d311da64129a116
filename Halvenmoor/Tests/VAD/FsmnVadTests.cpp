#include "Halvenmoor/VAD/FsmnVadManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// A preprocessor that makes one frame of every `shift` samples (a trailing part is dropped):
/// all 400 values of a frame are the mean of its scaled samples.
OnnxModelBuilder fsmnPreprocessor(std::int64_t shift) {
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {1, "samples"})
        .addInitializer("shift", OnnxElementType::int64, {1}, {static_cast<double>(shift)})
        .addInitializer("one_index", OnnxElementType::int64, {1}, {1})
        .addInitializer("two_index", OnnxElementType::int64, {1}, {2})
        .addInitializer("zero_index", OnnxElementType::int64, {1}, {0})
        .addInitializer("frame_shape", OnnxElementType::int64, {3}, {1, -1, static_cast<double>(shift)})
        .addInitializer("repeats", OnnxElementType::int64, {3}, {1, 1, 400})
        .addNode("Shape", {"waveform"}, {"waveform_shape"})
        .addNode("Slice", {"waveform_shape", "one_index", "two_index"}, {"length"})
        .addNode("Div", {"length", "shift"}, {"frame_count"})
        .addNode("Mul", {"frame_count", "shift"}, {"usable"})
        .addNode("Slice", {"waveform", "zero_index", "usable", "one_index"}, {"trimmed"})
        .addNode("Reshape", {"trimmed", "frame_shape"}, {"frames"})
        .addNode("ReduceMean", {"frames"}, {"frame_mean"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        .addNode("Tile", {"frame_mean", "repeats"}, {"features"})
        .addOutput("features", OnnxElementType::float32, {1, "frames", 400});
    return builder;
}

/// A scorer whose two class scores of a frame are its first two feature values.
OnnxModelBuilder fsmnScorer() {
    OnnxModelBuilder builder;
    builder.addInput("feats", OnnxElementType::float32, {1, "frames", 400})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {2})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addNode("Slice", {"feats", "starts", "ends", "axes"}, {"scores"})
        .addOutput("scores", OnnxElementType::float32, {1, "frames", 2});
    return builder;
}

FsmnVadModels tinyFsmnModels(const std::filesystem::path& folder, std::int64_t shift = 160) {
    fsmnPreprocessor(shift).writeBundle(folder / "FsmnVadPreprocessor.mlmodelc");
    fsmnScorer().writeBundle(folder / "FsmnVad.mlmodelc");
    return FsmnVadModels::load(folder);
}

/// Scores: `speech` frames are 0 (speech), the others 1.
std::vector<float> framesOf(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& speech) {
    std::vector<float> scores(count, 1.0f);
    for (const auto& [from, to] : speech)
        for (std::size_t i = from; i < to; ++i) scores[i] = 0.0f;
    return scores;
}

TEST(FsmnVad, StateMachineOpensClosesAndCutsSegments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> hovering = framesOf(400, {{0, 100}});
    // After speech, a window that keeps 15 speech frames holds the segment open.
    for (std::size_t i = 100; i < 400; ++i) hovering[i] = (i % 20) < 15 ? 0.0f : 1.0f;
    std::vector<float> withNaN = framesOf(300, {{100, 120}});
    for (std::size_t i = 100; i < 106; ++i) withNaN[i] = nan;
    const struct {
        const char* name;
        std::vector<float> scores;
        std::vector<FsmnVadSegment> expected;
    } cases[] = {
        {"fourteen speech frames open nothing", framesOf(300, {{100, 114}}), {}},
        // Opened at frame 20; from frame 21 the count of 15 is low after a high frame and high after
        // a low one, so the hang-over only runs without a break from frame 25 and closes at 104.
        {"fifteen open a segment, look-back clamped at the start", framesOf(400, {{6, 21}}), {{0, (104 - 70) * 10}}},
        {"opened at frame 100 starts at 650 ms; 80 low windows close it", framesOf(400, {{86, 200}}),
         {{650, (204 + 79 - 70) * 10}}},
        {"speech to the end", framesOf(300, {{200, 300}}), {{(214 - 35) * 10, 3000}}},
        {"a window hovering at fifteen never closes", hovering, {{0, 4000}}},
        {"not-a-number is not speech", withNaN, {}},
        {"over sixty seconds is cut and reopened 35 frames back", framesOf(7000, {{0, 7000}}), {{0, 60000}, {59660, 70000}}},
        {"no frames", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FsmnVadManager::segmentFrames(c.scores), c.expected) << c.name;
}

TEST(FsmnVad, LongAudioIsScoredInStitchedChunks) {
    testsupport::TemporaryDirectory folder;
    FsmnVadManager vad(tinyFsmnModels(folder.path()));
    // Silence (0.5, far above the speech score) apart from a spoken stretch of zeros.
    const auto signal = [](std::size_t length) {
        std::vector<float> audio(length, 0.5f);
        std::fill(audio.begin() + 160000, audio.begin() + 320000, 0.0f);
        return audio;
    };
    const auto stretch = FsmnVadManager::segmentFrames(framesOf(3052, {{1000, 2000}}));
    ASSERT_EQ(stretch.size(), 1u);
    EXPECT_EQ(vad.detect(std::span<const float>(signal(488320))), stretch);

    // All speech: the last segment ends with the last stitched frame.
    const struct {
        std::size_t samples;
        std::int64_t frames;
    } lengths[] = {
        {488320, 3052}, // one chunk
        {488321, 3052}, // a second chunk of two frames, both repeats
        {489320, 3058}, // a second chunk from sample 3050 × 160 adds six frames
    };
    for (const auto& length : lengths) {
        EXPECT_EQ(vad.detect(std::span<const float>(std::vector<float>(length.samples, 0.0f))),
                  (std::vector<FsmnVadSegment>{{0, length.frames * 10}}))
            << length.samples << " samples";
    }
    EXPECT_TRUE(vad.detect(std::span<const float>()).empty());
    EXPECT_TRUE(vad.detect(std::span<const float>(std::vector<float>(100, 0.0f))).empty()) << "no whole frame";
}

TEST(FsmnVad, TooManyFramesAndMissingModelsAreClearErrors) {
    testsupport::TemporaryDirectory folder;
    FsmnVadManager vad(tinyFsmnModels(folder.path(), 100));
    try {
        vad.detect(std::span<const float>(std::vector<float>(488320, 0.0f)));
        FAIL() << "4883 frames do not fit the scorer";
    } catch (const ASRError& error) {
        EXPECT_NE(std::string(error.what()).find("at most 3072"), std::string::npos) << error.what();
    }
    testsupport::TemporaryDirectory empty;
    try {
        FsmnVadModels::load(empty.path());
        FAIL();
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: FSMN-VAD model not found: FsmnVadPreprocessor");
    }
    EXPECT_FALSE(FsmnVadModels::modelsExist(empty.path()));
}

TEST(FsmnVad, PackagesAreCompiledForTheLoadAndNotKept) {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedEnvironment environment;
    environment.set("TMPDIR", (folder.path() / "tmp").string());
    std::filesystem::create_directories(folder.path() / "tmp");
    fsmnPreprocessor(160).writeBundle(folder.path() / "models" / "FsmnVadPreprocessor.mlpackage");
    fsmnScorer().writeBundle(folder.path() / "models" / "FsmnVad.mlpackage");
    EXPECT_FALSE(FsmnVadModels::modelsExist(folder.path() / "models"));
    FsmnVadManager vad(FsmnVadModels::load(folder.path() / "models"));
    // The runtime may drop its own files there; no compiled bundle folder may stay.
    for (const auto& left : std::filesystem::directory_iterator(folder.path() / "tmp"))
        EXPECT_FALSE(left.is_directory()) << "left behind: " << left.path();
    EXPECT_EQ(vad.detect(std::span<const float>(std::vector<float>(16000, 0.0f))), (std::vector<FsmnVadSegment>{{0, 1000}}));
}

} // namespace
} // namespace halvenmoor
