/*
 * Runs the offline diarizer against a small ONNX graph whose answer can be computed by hand, so
 * window placement, averaging and slot matching are checked by value. Each case writes that bundle
 * to a temporary folder, loads it into a diarizer and passes synthetic tones through
 * processComplete; expected values come from the same mel frontend. Loading must come before
 * processing, and a refused model answer leaves the diarizer loaded. The last case calls the slot
 * matcher directly, without audio or a model.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Sortformer/OfflineSortformerDiarizer.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

using platform::MLComputeUnits;
using testing::messageOf;
using testing::sigmoid;
using testsupport::OnnxElementType;

/// The offline model's stand-in: slot k of output frame i is sigmoid(band k of mel frame 8i),
/// for `frames` output frames.
std::filesystem::path writeOfflineModel(const std::filesystem::path& bundle, std::int64_t frames = 384) {
    // Slicing bands 0 to 3, transposing to time-major and taking steps of eight gives one row per
    // output frame. With 384 frames the end is 3072, the whole window; with 383 it is 3064, so the
    // last row is missing. No node reads mel_length, so padding is not masked by the model.
    const auto i64 = OnnxElementType::int64;
    testsupport::OnnxModelBuilder builder;
    builder.addInput("mel", OnnxElementType::float32, {1, 128, 3072})
        .addInput("mel_length", OnnxElementType::int32, {1})
        .addInitializer("zero", i64, {1}, {0})
        .addInitializer("four", i64, {1}, {4})
        .addInitializer("one", i64, {1}, {1})
        .addInitializer("end", i64, {1}, {double(frames * 8)})
        .addInitializer("eight", i64, {1}, {8})
        .addNode("Slice", {"mel", "zero", "four", "one"}, {"bands"})
        .addNode("Transpose", {"bands"}, {"timeMajor"}, {testsupport::OnnxAttribute{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .addNode("Slice", {"timeMajor", "zero", "end", "one", "eight"}, {"picked"})
        .addNode("Sigmoid", {"picked"}, {"speaker_preds"})
        .addOutput("speaker_preds", OnnxElementType::float32, {1, frames, 4});
    return builder.writeBundle(bundle);
}

TEST(OfflineSortformer, WindowsAreStitchedIntoOneTimeline) {
    testsupport::TemporaryDirectory folder;
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1());
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(messageOf([&] { diarizer.processComplete(std::vector<float>(100, 0.1f)); }),
              "Sortformer diarizer not initialized. Call initialize() first.");
    diarizer.initialize(writeOfflineModel(folder / "Offline.mlmodelc"), MLComputeUnits::cpuOnly);
    EXPECT_TRUE(diarizer.isAvailable());
    // Empty input is not an error once the model is loaded: a timeline still comes back, with no
    // frames.
    EXPECT_EQ(diarizer.processComplete(std::vector<float>{})->numFinalizedFrames(), 0);

    // 6001 mel frames: T = 751 output frames in windows at mel frames 0, 2272 and 4544.
    const auto audio = testing::alternatingTone(6000 * 160 - 112);
    // The capture has to exist before processing, because the window count is observable here just
    // through the log.
    testing::LogCapture log;
    const auto timeline = diarizer.processComplete(audio);
    EXPECT_TRUE(testing::contains(log.messages("OfflineSortformerDiarizer"), "Offline diarization: 3 window(s), 751 frames"));
    ASSERT_EQ(timeline->numFinalizedFrames(), 751);
    // Every window sees the same frames the same way, so overlaps average to the same values and
    // the slots are matched to themselves.
    const auto mel = makeNemotron3MelSpectrogram(0.97f)->computeFlatTransposed(audio);
    const auto predictions = timeline->finalizedPredictions();
    ASSERT_EQ(predictions.size(), 751u * 4);
    // Mel data is flat with 128 bands per frame, so output frame g starts at g * 8 * 128. The last
    // one, g = 750, reads mel frame 6000, the final frame of the 6001.
    for (std::size_t g = 0; g < 751; ++g)
        for (std::size_t k = 0; k < 4; ++k)
            ASSERT_NEAR(predictions[g * 4 + k], sigmoid(mel.mel[g * 8 * 128 + k]), 1e-5f) << g << ", " << k;

    // Exactly one window's 3072 mel frames take two windows: the second (800 valid frames) falls
    // wholly on frames already written and is averaged in.
    const auto oneWindow = diarizer.processComplete(testing::alternatingTone(3071 * 160 - 112));
    EXPECT_TRUE(testing::contains(log.messages("OfflineSortformerDiarizer"), "Offline diarization: 2 window(s), 384 frames"));
    EXPECT_EQ(oneWindow->numFinalizedFrames(), 384);

    // A timeline of 3 slots cannot take 4 × 751 values.
    DiarizerTimelineConfig three;
    three.numSpeakers = 3;
    // The same audio went through with four slots above, so the throw comes from the timeline's
    // slot count: 751 * 4 = 3004 values do not divide into rows of 3.
    OfflineSortformerDiarizer threeSlots(OfflineSortformerConfig::offlineV2_1(), three);
    threeSlots.initialize(writeOfflineModel(folder / "Offline3.mlmodelc"), MLComputeUnits::cpuOnly);
    EXPECT_THROW(threeSlots.processComplete(audio), std::exception);
}

TEST(OfflineSortformer, SamplesAtAnotherRateAreResampledFirst) {
    testsupport::TemporaryDirectory folder;
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1());
    diarizer.initialize(writeOfflineModel(folder / "Offline.mlmodelc"), MLComputeUnits::cpuOnly);
    // (240000 + 112) / 160 + 1 is 1501 mel frames, and 1501 / 8 rounds up to 188. Doubled to
    // 480000 samples it is 3001 mel frames, hence 376.
    const auto audio = testing::alternatingTone(240000);
    struct Case {
        std::optional<double> rate;
        std::int64_t frames;
    };
    // 240000 samples: 1501 mel frames at 16 kHz, about twice as many once 8 kHz is resampled.
    for (const auto& c : {Case{std::nullopt, 188}, Case{16000.0, 188}, Case{8000.0, 376}}) {
        SCOPED_TRACE(c.rate.value_or(0));
        // The tolerance of one frame leaves room for a resampler that returns slightly more or
        // fewer samples than the exact ratio.
        EXPECT_NEAR(static_cast<double>(diarizer.processComplete(audio, c.rate)->numFinalizedFrames()),
                    static_cast<double>(c.frames), 1.0);
    }
}

TEST(OfflineSortformer, AModelAnsweringLessThanAWindowIsRefused) {
    testsupport::TemporaryDirectory folder;
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1());
    // Loading accepts the short model; the shortage shows up when its output is read. 383 * 4 =
    // 1532 values against 384 * 4 = 1536. The full window is demanded although one second of audio
    // fills just 101 of its 3072 mel frames.
    diarizer.initialize(writeOfflineModel(folder / "Short.mlmodelc", 383), MLComputeUnits::cpuOnly);
    EXPECT_EQ(messageOf([&] { diarizer.processComplete(testing::alternatingTone(16000)); }),
              "Insufficient preds length: speaker_preds holds 1532 values, a window needs 1536");
    EXPECT_TRUE(diarizer.isAvailable()) << "the models stay";
}

TEST(OfflineSortformer, TheHubBundleLandsInTheSharedSortformerFolder) {
    testsupport::TemporaryDirectory home;
    // The home directory is redirected before the download, since no target folder is passed and
    // the default one lies under home. Declared after the folder, the override is destroyed before
    // the folder is.
    testsupport::ScopedHome scopedHome{home.path().string()};
    testing::FakeHub hub{"Dravenholt/diar-streaming-sortformer-coreml"};
    testsupport::TemporaryDirectory bundles;
    const auto bundle = writeOfflineModel(bundles / "b.mlmodelc");
    hub.addFile("v3/fp16/SortformerOffline_v2.1.mlmodelc/model.onnx", testing::readFile(bundle / "model.onnx"));
    hub.publish();
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1());
    diarizer.initializeFromHuggingFace(MLComputeUnits::cpuOnly);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_TRUE(std::filesystem::exists(
        home / ".local/share/Halvenmoor/Models/sortformer/v3/fp16/SortformerOffline_v2.1.mlmodelc/model.onnx"));
}

TEST(OfflineSortformer, SlotsAreMatchedByTheirOverlap) {
    // Two frames of four slots; the current block has slots 0 and 1 exchanged.
    const std::vector<float> previous{0.9f, 0.1f, 0, 0, 0.8f, 0.0f, 0, 0.3f};
    const std::vector<float> swapped{0.1f, 0.9f, 0, 0, 0.0f, 0.8f, 0, 0.3f};
    using Map = std::vector<std::int64_t>;
    // Summed over both frames, slot 0 of the first block times slot 1 of the second gives 0.81 +
    // 0.64 = 1.45, while slot 0 times slot 0 gives 0.09, so the exchange wins.
    EXPECT_EQ(OfflineSortformerDiarizer::matchSpeakerPermutation(previous, swapped, 2, 4), (Map{1, 0, 2, 3}));
    EXPECT_EQ(OfflineSortformerDiarizer::matchSpeakerPermutation(previous, previous, 2, 4), (Map{0, 1, 2, 3}));
    EXPECT_EQ(OfflineSortformerDiarizer::matchSpeakerPermutation(std::vector<float>(8, 0.0f), swapped, 2, 4),
              (Map{0, 1, 2, 3}))
        << "all orderings score 0: the identity stays";
    // With no overlapping frames there is nothing to compare, and the identity is the answer.
    EXPECT_EQ(OfflineSortformerDiarizer::matchSpeakerPermutation(previous, swapped, 0, 4), (Map{0, 1, 2, 3}));
    // Two frames of four slots need 8 values; a block of 5 yields the identity instead of a
    // partial match.
    EXPECT_EQ(OfflineSortformerDiarizer::matchSpeakerPermutation(previous, std::span(swapped).first(5), 2, 4),
              (Map{0, 1, 2, 3}))
        << "a short block is not read past";
}

} // namespace
} // namespace halvenmoor
