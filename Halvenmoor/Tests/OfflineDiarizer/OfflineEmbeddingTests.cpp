// The embedding extractor: construction checks, span embeddings and the streaming extraction over
// windows of known speakers.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineEmbeddingExtractor.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineSegmentationProcessor.hpp"
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace halvenmoor {
namespace {

using namespace testing::offline;
using platform::MLModel;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// The share of voice `voice` in an embedding of the tiny model (1 for that voice alone).
double voiceShare(const std::vector<float>& embedding, int voice) {
    // The reference has 256 values, and the inner product walks the length of `embedding`, so an
    // embedding longer than that must not be passed in.
    const auto reference = voiceEmbedding(voice);
    // Dividing by 25, the inner product of a reference with itself, brings a pure voice to 1. The
    // start value 0.0 makes the sum run in double although the inputs are float.
    return std::inner_product(embedding.begin(), embedding.end(), reference.begin(), 0.0) / 25.0;
}

// GoogleTest builds a new fixture for each test, so the bundles are written and loaded afresh and
// no test sees another's models.
class OfflineEmbeddingTest : public ::testing::Test {
protected:
    OfflineEmbeddingTest() {
        writeFbank(folder.path() / "FBank.mlmodelc");
        writeEmbedding(folder.path() / "Embedding.mlmodelc");
        // The `true` makes the projection add the number of rows in the call to the last rho
        // value. The streaming test reads the batch size back from there.
        writePldaRho(folder.path() / "PldaRho.mlmodelc", true);
        fbank = MLModel::load(folder.path() / "FBank.mlmodelc");
        embedding = MLModel::load(folder.path() / "Embedding.mlmodelc");
        plda = MLModel::load(folder.path() / "PldaRho.mlmodelc");
    }
    // Takes the builder by value so that callers can move a finished one in. The counter gives
    // each bundle its own name, so several models built in one test do not overwrite each other.
    std::shared_ptr<MLModel> load(OnnxModelBuilder builder) {
        return MLModel::load(builder.writeBundle(folder.path() / ("M" + std::to_string(counter++) + ".mlmodelc")));
    }
    // A null `embeddingModel` stands for the fixture's own model, so a test names only the part it
    // replaces.
    OfflineEmbeddingExtractor extractor(const OfflineDiarizerConfig& config = {},
                                        std::shared_ptr<MLModel> embeddingModel = nullptr) {
        return OfflineEmbeddingExtractor(fbank, embeddingModel ? embeddingModel : embedding,
                                         PLDATransform(plda, std::vector<double>(128, 1.0)), config);
    }

    // Declared before the models, so it is destroyed after them: members go in reverse order, and
    // the models are released while their folder still exists.
    testsupport::TemporaryDirectory folder;
    int counter = 0;
    std::shared_ptr<MLModel> fbank;
    std::shared_ptr<MLModel> embedding;
    std::shared_ptr<MLModel> plda;
};

// The expected shapes are those of one window: 160000 samples are 10 s at 16 kHz, and the
// embedding model takes 589 weights for it.
TEST_F(OfflineEmbeddingTest, ConstructionChecksTheModelsAndDerivesTheShapes) {
    testing::LogCapture log;
    const auto standard = extractor();
    EXPECT_EQ(standard.fbankInputShape(), (std::vector<std::int64_t>{1, 1, 160000}));
    EXPECT_EQ(standard.weightInputShape(), (std::vector<std::int64_t>{1, 589}));
    EXPECT_EQ(standard.audioSampleCount(), 160000);
    EXPECT_TRUE(contains(
        log.messages("OfflineEmbedding"),
        "Offline embedding configured with FBANK input audio[1×1×160000] → fbank_features; embedding consumes "
        "fbank_features + weights[1×589] (frames=589), maxBatch=32, output=embedding"));

    // Builds a complete embedding model in which only the frame dimension of `weights` varies, so
    // the check below depends on that dimension alone.
    const auto withWeights = [&](testsupport::OnnxDimension frames) {
        auto builder = embeddingBuilder(frames);
        builder.addInitializer("spread", OnnxElementType::float32, {voiceCount, 256}, voiceSpread())
            .addNode("MatMul", {"voiceWeights", "spread"}, {"embedding"})
            .addOutput("embedding", OnnxElementType::float32, {"batch", 256});
        return load(std::move(builder));
    };
    // A named dimension carries no number to read from the model, and the extractor then settles
    // on 589 frames.
    EXPECT_EQ(extractor({}, withWeights("frames")).weightFrameCount(), 589);
    OfflineDiarizerConfig small;
    // The configured batch size is held between 1 and 32: 0 is raised to 1, and 64 is lowered to
    // 32.
    small.embedding.batchSize = 0;
    EXPECT_EQ(extractor(small).modelBatchLimit(), 1);
    small.embedding.batchSize = 64;
    EXPECT_EQ(extractor(small).modelBatchLimit(), 32);

    // The models are given as functions, so each is built only when its case runs, inside the call
    // whose error text is captured.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<MLModel>()> fbankModel;
        std::function<std::shared_ptr<MLModel>()> embeddingModel;
        std::string message;
    };
    // A model that passes its single input through. Only the two names matter here, since
    // construction compares names and the model is never run.
    const auto identity = [this](const char* input, const char* output) {
        OnnxModelBuilder builder;
        builder.addInput(input, OnnxElementType::float32, {"batch", 4})
            .addNode("Identity", {input}, {output})
            .addOutput(output, OnnxElementType::float32, {"batch", 4});
        return load(std::move(builder));
    };
    // The Add node uses both inputs, which gives a valid model with two freely named inputs and
    // one output.
    const auto twoInputs = [this](const char* first, const char* second, const char* output) {
        OnnxModelBuilder builder;
        builder.addInput(first, OnnxElementType::float32, {"batch", 4})
            .addInput(second, OnnxElementType::float32, {"batch", 4})
            .addNode("Add", {first, second}, {output})
            .addOutput(output, OnnxElementType::float32, {"batch", 4});
        return load(std::move(builder));
    };
    // Each case has exactly one wrong name and is otherwise complete, so the message shows which
    // check refused the model.
    const std::vector<Case> cases{
        {"FBANK without audio", [&] { return identity("samples", "fbank_features"); }, [&] { return embedding; },
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {"FBANK without features", [&] { return identity("audio", "features"); }, [&] { return embedding; },
         "FBANK model missing `fbank_features` multiarray output"},
        {"embedding without features", [&] { return fbank; },
         [&] { return twoInputs("features", "weights", "embedding"); },
         "Embedding model missing `fbank_features` multiarray input"},
        {"embedding without weights", [&] { return fbank; },
         [&] { return twoInputs("fbank_features", "mask", "embedding"); },
         "Embedding model missing `weights` multiarray input"},
        {"embedding without embedding", [&] { return fbank; },
         [&] { return twoInputs("fbank_features", "weights", "vector"); },
         "Embedding model missing `embedding` multiarray output"},
    };
    for (const Case& c : cases) {
        testing::LogCapture failures;
        EXPECT_EQ(errorText([&] {
                      OfflineEmbeddingExtractor(c.fbankModel(), c.embeddingModel(), PLDATransform(plda, {}), {});
                  }),
                  "Processing failed: " + c.message)
            << c.name;
        // The log carries the message without the "Processing failed: " prefix, and the comparison
        // with a one-element list demands exactly one such entry, at error level.
        EXPECT_EQ(failures.levelsOf(c.message), std::vector<platform::LogLevel>{platform::LogLevel::error}) << c.name;
    }
    // An empty batch gives an empty result instead of an error.
    EXPECT_TRUE(extractor().runFbankBatch({}).empty());
}

TEST_F(OfflineEmbeddingTest, SpanEmbeddingsSetTheSpansShareOfWeights) {
    // embedding[0] counts the weights that are 1, embedding[1] sums their frame indices.
    std::vector<double> projection(589 * 256, 0.0);
    // The matrix is stored row by row, 256 values to a frame, so `frame * 256` is column 0 of that
    // frame's row and the next value is column 1.
    for (std::size_t frame = 0; frame < 589; ++frame) {
        projection[frame * 256] = 1.0;
        projection[frame * 256 + 1] = static_cast<double>(frame);
    }
    OnnxModelBuilder builder;
    // `fbank_features` feeds no node, but it has to be declared because the extractor refuses a
    // model without it. The embedding therefore depends on the weights alone, and the constant
    // audio below does not affect it.
    builder.addInput("fbank_features", OnnxElementType::float32, {"batch", fbankFrames, 1})
        .addInput("weights", OnnxElementType::float32, {"batch", "frames"})
        .addInitializer("projection", OnnxElementType::float32, {589, 256}, projection)
        .addNode("MatMul", {"weights", "projection"}, {"embedding"})
        .addOutput("embedding", OnnxElementType::float32, {"batch", 256});
    const auto spans = extractor({}, load(std::move(builder)));
    const ArrayAudioSampleSource twentySeconds(std::vector<float>(320000, 0.1f));
    const ArrayAudioSampleSource twoSeconds(std::vector<float>(32000, 0.1f));
    struct Case {
        double start;
        double end;
        const AudioSampleSource* source;
        // The number of weights expected to be 1, kept as float to compare directly with the
        // model's output.
        float ones;
    };
    // The span is clipped to the audio and its share of the 10 s window is rounded to frames. One
    // second gives 58.9, so 59; 3–18 s is longer than a window and is capped at 589. Both -1–0.5 s
    // and 1.5–5 s of the two-second source keep half a second, 29.45, so 29.
    for (const Case& c : {Case{0, 1, &twentySeconds, 59}, Case{3, 18, &twentySeconds, 589},
                          Case{-1, 0.5, &twentySeconds, 29}, Case{1.5, 5, &twoSeconds, 29}}) {
        const auto values = spans.embedSpan(*c.source, c.start, c.end);
        EXPECT_EQ(values[0], c.ones) << c.start << "–" << c.end;
        // The sum n(n-1)/2 is the smallest that n different frame indices can have, for 59 frames
        // 1711, so only a run starting at frame 0 reaches it. That holds for spans starting later
        // in the audio too, such as the one at 1.5 s.
        EXPECT_EQ(values[1], c.ones * (c.ones - 1) / 2) << c.start << "–" << c.end; // the leading weights
    }
    EXPECT_EQ(errorText([&] { spans.embedSpan(twentySeconds, 12.5, 12.5); }),
              "Processing failed: embedSpan: empty span [12.5s, 12.5s)");
    // The span is well formed but lies behind the end of the two-second source, so clipping leaves
    // nothing. The message quotes the times as requested, not the clipped ones.
    EXPECT_EQ(errorText([&] { spans.embedSpan(twoSeconds, 3, 4); }), "Processing failed: embedSpan: empty span [3.0s, 4.0s)");
    // NaN makes ordinary comparisons false and could slip past a plain start-before-end test, so
    // it gets its own check. Only the failure is required, not its wording.
    EXPECT_FALSE(errorText([&] { spans.embedSpan(twentySeconds, std::nan(""), 1); }).empty());
}

/// A segmentation of `windows` windows of 500 frames, `chunkOffsets` given, rows from `row`.
SegmentationOutput craftedSegmentation(std::vector<double> offsets,
                                       const std::function<std::vector<float>(std::size_t window, std::size_t frame)>& row) {
    // 500 frames of 0.02 s make 10 s, the length of the extractor's audio window, so frame f of a
    // window lies f * 0.02 s after its offset.
    SegmentationOutput output;
    output.numChunks = static_cast<std::int64_t>(offsets.size());
    output.numFrames = 500;
    output.numSpeakers = 3;
    output.frameDuration = 0.02;
    output.chunkOffsets = offsets;
    for (std::size_t w = 0; w < offsets.size(); ++w) {
        output.speakerWeights.emplace_back();
        for (std::size_t f = 0; f < 500; ++f) output.speakerWeights.back().push_back(row(w, f));
    }
    return output;
}

// The segmentation is written by hand, so the expected mask sums are plain frame counts: 120 clean
// frames for speaker 0, then 380 frames shared with speaker 1. Speaker 2 is silent throughout.
TEST_F(OfflineEmbeddingTest, MasksFollowTheCleanShareAndFallbackRules) {
    // Speaker 0 alone for 2.4 s, then speakers 0 and 1 together.
    const auto segmentation = craftedSegmentation({0.0}, [](std::size_t, std::size_t frame) {
        return frame < 120 ? std::vector<float>{1, 0, 0} : std::vector<float>{1, 1, 0};
    });
    // Voice 1 sounds for the whole window, so the embedding comes out the same under each mask,
    // and `frameWeights` is what shows which mask was chosen.
    const auto audio = ScriptedOfflineAudio(10).span(0, 10, 0, 1).samples();
    struct Case {
        const char* name;
        bool excludeOverlap;
        double minSegmentSeconds;
        std::vector<std::pair<std::int64_t, float>> slotsAndMaskSums;
        std::string counts;
    };
    // With overlap excluded, the 2.4 s of clean speech pass a minimum of 1 s but not one of 3 s,
    // where speaker 0 falls back to all 500 frames. Speaker 1 has no clean frame at all, so it
    // counts as empty together with speaker 2 and gets no fallback. Without exclusion only speaker
    // 2 is empty.
    for (const Case& c : {
             Case{"clean speech of 2.4 s is used", true, 1.0, {{0, 120.0f}}, "fallbackMasks=0, emptyMasks=2"},
             Case{"below the minimum the whole mask is used", true, 3.0, {{0, 500.0f}}, "fallbackMasks=1, emptyMasks=2"},
             Case{"without overlap exclusion both speak", false, 1.0, {{0, 500.0f}, {1, 380.0f}},
                  "fallbackMasks=0, emptyMasks=1"},
         }) {
        OfflineDiarizerConfig config;
        config.embedding.excludeOverlap = c.excludeOverlap;
        config.embedding.minSegmentDurationSeconds = c.minSegmentSeconds;
        testing::LogCapture log;
        const auto timed = extractor(config).extractEmbeddings(audio, segmentation);
        // Stops here on a wrong count, because the loop below indexes the expected list by the
        // position in the result.
        ASSERT_EQ(timed.size(), c.slotsAndMaskSums.size()) << c.name;
        for (std::size_t i = 0; i < timed.size(); ++i) {
            EXPECT_EQ(timed[i].speakerIndex, c.slotsAndMaskSums[i].first) << c.name;
            EXPECT_EQ(std::accumulate(timed[i].frameWeights.begin(), timed[i].frameWeights.end(), 0.0f),
                      c.slotsAndMaskSums[i].second)
                << c.name;
            EXPECT_GT(voiceShare(timed[i].embedding256, 1), 0.99) << c.name;
        }
        const auto lines = log.messages("OfflineEmbedding");
        // The counts are looked for inside a longer log line, so the rest of that line may change
        // freely.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(c.counts) != std::string::npos; }))
            << c.name;
    }
}

// The two windows carry equal masks but different voices, so a reused embedding gives itself away
// by the voice it holds.
TEST_F(OfflineEmbeddingTest, ACachedEmbeddingServesOnlyItsOwnFbankBatch) {
    // Two windows, 10 s apart, each spoken by local speaker 0 throughout: voice 0, then voice 2.
    const auto segmentation = craftedSegmentation({0.0, 10.0}, [](std::size_t, std::size_t) {
        return std::vector<float>{1, 0, 0};
    });
    const auto audio = ScriptedOfflineAudio(20).span(0, 10, 0, 0).span(10, 20, 0, 2).samples();
    for (const std::int64_t batchSize : {32, 1}) {
        OfflineDiarizerConfig config;
        config.embedding.batchSize = batchSize;
        // The masks are identical, so the second window qualifies for reuse by similarity, and
        // only the batch boundary can prevent it.
        config.embedding.skipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(0.0f);
        testing::LogCapture log;
        const auto timed = extractor(config).extractEmbeddings(audio, segmentation);
        ASSERT_EQ(timed.size(), 2u);
        EXPECT_GT(voiceShare(timed[0].embedding256, 0), 0.99);
        // In one batch the second window reuses the first one's embedding; alone, it has its own.
        EXPECT_GT(voiceShare(timed[1].embedding256, batchSize == 32 ? 0 : 2), 0.99) << batchSize;
        const auto lines = log.messages("OfflineEmbedding");
        const bool skipped = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(", skipped=1/2") != std::string::npos;
        });
        // The log must agree with the embeddings: one of two masks skipped when both windows share
        // a batch, none when each has its own.
        EXPECT_EQ(skipped, batchSize == 32);
    }
}

TEST_F(OfflineEmbeddingTest, SegmentedWindowsStreamIntoTimedEmbeddingsProjectedInBatches) {
    // 0–8 s voice 0 as local speaker 0, 8–16 s voice 1 as local speaker 1, then silence: windows
    // every 2 s; PLDA batches of two, so flushes fall inside windows.
    ScriptedOfflineAudio audio(20);
    audio.span(0, 8, 1, 0).span(8, 16, 2, 1);
    const ArrayAudioSampleSource source(audio.samples());
    OfflineDiarizerConfig config;
    config.embedding.batchSize = 2;
    const auto segmentationModel =
        load(std::move(segmentationBuilder().addOutput("segments", OnnxElementType::float32, {"batch", segmentationFrames, 7})));
    SegmentationChunkStream stream;
    // The callback returns true once the stream is terminated, which tells the producer that
    // nobody will take further windows.
    OfflineSegmentationProcessor().runSegmentation(source, *segmentationModel, config, [&](SegmentationChunk chunk) {
        return stream.yield(std::move(chunk)) == SegmentationChunkStream::YieldResult::terminated;
    });
    // All windows are queued before the extraction starts on this same thread, so the stream has
    // to be finished first for the reader to find its end.
    stream.finish();
    const auto timed = extractor(config).extractEmbeddings(source, stream);

    // Windows at 0, 2, 4, 6 hold both speakers with at least 2 s clean each; from 8 s on, only speaker 1.
    struct Expected {
        // The times are seconds in the whole recording, not within the window.
        std::int64_t chunk;
        std::int64_t speaker;
        double start;
        double end;
    };
    // Window k starts at 2k s and lasts 10 s, and each speaker's span is cut to it. Window 2
    // covers 4–14 s, so speaker 0 gets 4–8 and speaker 1 gets 8–14. Windows starting at 16 s or
    // later hold only silence and yield no entry.
    const std::vector<Expected> expected{{0, 0, 0, 8},   {0, 1, 8, 10},  {1, 0, 2, 8},  {1, 1, 8, 12},
                                         {2, 0, 4, 8},   {2, 1, 8, 14},  {3, 0, 6, 8},  {3, 1, 8, 16},
                                         {4, 1, 8, 16},  {5, 1, 10, 16}, {6, 1, 12, 16}, {7, 1, 14, 16}};
    ASSERT_EQ(timed.size(), expected.size());
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const auto& e = timed[i];
        EXPECT_EQ(e.chunkIndex, expected[i].chunk) << i;
        EXPECT_EQ(e.speakerIndex, expected[i].speaker) << i;
        EXPECT_NEAR(e.startTime, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(e.endTime, expected[i].end, 1e-9) << i;
        EXPECT_EQ(e.frameWeights.size(), 500u);
        // The script gives local speaker n the voice n, so the speaker index can serve as the
        // voice number.
        EXPECT_GT(voiceShare(e.embedding256, static_cast<int>(e.speakerIndex)), 0.95) << i;
        ASSERT_EQ(e.rho128.size(), 128u);
        // The tiny projection adds the two halves of the embedding, rho[k] = e[k] + e[k + 128].
        // Checking it per entry shows that each rho vector was attached to its own embedding.
        EXPECT_FLOAT_EQ(static_cast<float>(e.rho128[e.speakerIndex]),
                        e.embedding256[static_cast<std::size_t>(e.speakerIndex)] +
                            e.embedding256[static_cast<std::size_t>(e.speakerIndex) + 128]);
        // Batches of two in production order: every pair projected together.
        const double rows = e.rho128[127] - e.embedding256[127] - e.embedding256[255];
        // Taking both embedding values away from the last rho value leaves the row count. Twelve
        // embeddings make six full pairs, so no entry is projected alone and shows 1.
        EXPECT_NEAR(rows, 2.0, 1e-4) << i;
    }
    EXPECT_TRUE(stream.isTerminated());
}

TEST_F(OfflineEmbeddingTest, FailuresEndTheRunAndTheStream) {
    const auto audio = ScriptedOfflineAudio(10).span(0, 10, 1, 0).samples();
    const ArrayAudioSampleSource source(audio);
    // One window with speaker 0 active in each of its 500 frames, enough to bring the extraction
    // as far as the embedding model.
    const auto window = [] {
        SegmentationChunk chunk;
        chunk.frameDuration = 0.02;
        chunk.speakerWeights.assign(500, std::vector<float>{1, 0, 0});
        return chunk;
    };

    // The producer's error arrives after its windows and ends the run.
    {
        SegmentationChunkStream stream;
        stream.yield(window());
        // The error is stored behind the window already queued and is thrown again, with its own
        // text, out of the extraction.
        stream.finish(std::make_exception_ptr(OfflineDiarizationError::noSpeechDetected()));
        EXPECT_EQ(errorText([&] { extractor().extractEmbeddings(source, stream); }), "No speech detected in audio");
        // Once the run has failed, a producer that keeps yielding is told to stop.
        EXPECT_EQ(stream.yield(window()), SegmentationChunkStream::YieldResult::terminated);
    }
    // An embedding model of 192 values.
    {
        auto builder = embeddingBuilder();
        builder.addInitializer("spread", OnnxElementType::float32, {voiceCount, 192}, voiceSpread(192))
            .addNode("MatMul", {"voiceWeights", "spread"}, {"embedding"})
            .addOutput("embedding", OnnxElementType::float32, {"batch", 192});
        // Construction accepts the 192-value model. The width is checked on the values it
        // produces, so the error appears only during extraction.
        const auto narrow = extractor({}, load(std::move(builder)));
        SegmentationChunkStream stream;
        stream.yield(window());
        stream.finish();
        EXPECT_EQ(errorText([&] { narrow.extractEmbeddings(source, stream); }),
                  "Processing failed: Embedding model produced 192 values, expected 256");
        // The stream had ended normally here, and the failure on the reading side must still leave
        // it terminated.
        EXPECT_TRUE(stream.isTerminated());
    }
    // Cancellation.
    {
        // This stream is never finished. The token is cancelled before the call, so the extraction
        // has to throw instead of waiting for another window.
        SegmentationChunkStream stream;
        stream.yield(window());
        platform::CancellationSource cancelled;
        cancelled.cancel();
        EXPECT_THROW(extractor().extractEmbeddings(source, stream, cancelled.token()), platform::CancellationError);
    }
    // No windows: nothing, and no timing line.
    {
        SegmentationChunkStream stream;
        stream.finish();
        testing::LogCapture log;
        EXPECT_TRUE(extractor().extractEmbeddings(source, stream).empty());
        const auto lines = log.messages("OfflineEmbedding");
        EXPECT_TRUE(contains(lines, "Embedding extractor produced no valid speaker masks"));
        // Without embeddings there is nothing to time, so the run reports the missing masks and
        // leaves out the timing line.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.starts_with("Embedding timings"); }));
    }
}

} // namespace
} // namespace halvenmoor
