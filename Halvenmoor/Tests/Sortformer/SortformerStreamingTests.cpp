/*
 * Checks the arithmetic of streaming diarization on hand-made data: how a configuration corrects
 * its geometry, how audio is cut into overlapping mel chunks, and how the updater moves frames
 * between its buffers. The updater tests pass a state, chunk embeddings and a prediction table
 * whose rows run in the order speaker cache, FIFO, chunk. An update confirms the chunk's core and
 * appends it to the FIFO; when the FIFO overflows, its oldest frames move to the cache, which is
 * compressed once it outgrows its limit. Calls must follow stream order, and each table is sized
 * from the state before the call.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerStateUpdater.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerStreaming.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace halvenmoor {
namespace {

using Variant = SortformerConfig::Variant;
using Precision = SortformerConfig::ModelPrecision;
// Row strides of the flat buffers: row r of a prediction table starts at r * S, and embedding i of
// a chunk, FIFO or cache starts at i * D.
constexpr std::int64_t S = 4;
constexpr std::int64_t D = 512;

// The arguments are positional, so two swapped numbers would still compile. The fixed 1 and 7
// after the chunk length match the context counts that the updater tests pass to streamingUpdate.
SortformerConfig custom(std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t period,
                        std::int64_t silFrames = 3, float predScoreThreshold = 0.25f) {
    return SortformerConfig(std::nullopt, Precision::fp16, chunkLen, 1, 7, fifoLen, spkcacheLen, period, 0.2f,
                            silFrames, predScoreThreshold, 0.05f, 0.75f, 1.5f, 0.5f, false);
}

using testing::messageOf;

TEST(SortformerConfig, NormalisesItsGeometryAndRefusesAThresholdAboveOne) {
    struct Case {
        const char* name;
        SortformerConfig config;
        std::int64_t chunkLen, spkcacheLen, period;
    };
    // The expected values follow from the inputs: a cache of 16 is (3 silence frames + 1) * 4
    // slots, the upper limit of the period is 40 + 6 = 46, and its lower limit is the chunk length
    // of 6.
    const Case cases[] = {
        {"chunk 0 becomes 1", custom(0, 40, 188, 31), 1, 188, 31},
        {"cache 10 with 3 silence frames becomes 16", custom(6, 40, 10, 31), 6, 16, 31},
        {"period 500 is at most FIFO + chunk", custom(6, 40, 188, 500), 6, 188, 46},
        {"period 2 is at least a chunk", custom(6, 40, 188, 2), 6, 188, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.chunkLen, c.chunkLen);
        EXPECT_EQ(c.config.spkcacheLen, c.spkcacheLen);
        EXPECT_EQ(c.config.spkcacheUpdatePeriod, c.period);
    }
    EXPECT_EQ(SortformerConfig::defaultPreset(), SortformerConfig::fastV2_1());
    // 8 mel frames of 160 samples are 1280 samples, or 0.08 s per output frame at 16 kHz.
    EXPECT_EQ(SortformerConfig::fastV2().frameDurationSeconds(), 8.0f * 160.0f / 16000.0f);

    EXPECT_NO_THROW(custom(6, 40, 188, 31, 3, 1.0f));
    // NaN is listed because every ordered comparison with it is false: a check written as
    // "threshold > 1" would let it through. Exactly 1 is accepted just above.
    for (const float threshold : {1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        try {
            custom(6, 40, 188, 31, 3, threshold);
            ADD_FAILURE() << threshold << " accepted";
        } catch (const SortformerError& error) {
            EXPECT_EQ(error.kind(), SortformerError::Kind::configurationError);
            // Only the beginning is compared, so the message may go on, for instance with the
            // rejected value.
            EXPECT_TRUE(std::string(error.what()).starts_with("Configuration error: predScoreThreshold must not exceed 1"));
        }
    }
    EXPECT_STREQ(SortformerError::notInitialized().what(), "Sortformer diarizer not initialized. Call initialize() first.");
    EXPECT_STREQ(SortformerError::invalidAudioData().what(), "Invalid audio data provided.");
    EXPECT_STREQ(SortformerError::insufficientPredsLength("x").what(), "Insufficient preds length: x");
}

TEST(SortformerFeatureLoader, TenSecondsGiveNineteenFullChunks) {
    const auto audio = testing::alternatingTone(160000);
    SortformerFeatureLoader loader(SortformerConfig::defaultPreset(), audio);
    // One mel frame per 160 samples plus one: 160000 / 160 + 1 = 1001.
    EXPECT_EQ(loader.featLength(), 1001);
    EXPECT_EQ(loader.featSeqLength(), 1001);
    // Chunk k has its core at k * 48 and needs 48 + 56 = 104 frames from there. 18 * 48 + 104 =
    // 968 fits into 1001 frames, 19 * 48 + 104 = 1016 does not, so the last index is 18.
    EXPECT_EQ(loader.numChunks(), 19);
    std::vector<SortformerFeatureLoader::Chunk> chunks;
    while (auto chunk = loader.next()) chunks.push_back(std::move(*chunk));
    ASSERT_EQ(chunks.size(), 19u);
    EXPECT_EQ(chunks[0].leftOffset, 0);
    // The first chunk has no left context: 48 core frames + 56 right. From the second on, 8 left
    // frames make it 112.
    EXPECT_EQ(chunks[0].chunkLength, 104);
    EXPECT_EQ(chunks[1].leftOffset, 8);
    EXPECT_EQ(chunks[1].chunkLength, 112);
    EXPECT_EQ(chunks[1].rightOffset, 56);
    // The 19th covers frames 856–967: the same values as the whole sequence there.
    EXPECT_EQ(chunks[18].chunkFeatures,
              std::vector<float>(loader.featSeq().begin() + 856 * 128, loader.featSeq().begin() + 968 * 128));
    // 960 is 20 * 48, one core step beyond the 912 where the 19th core ends, although no 20th
    // chunk was handed out.
    EXPECT_EQ(loader.endFeat, 960);

    // One second gives 101 mel frames, fewer than the 104 that a first chunk needs, so nothing is
    // produced.
    SortformerFeatureLoader shortAudio(SortformerConfig::defaultPreset(), testing::alternatingTone(16000));
    EXPECT_EQ(shortAudio.numChunks(), 0);
    EXPECT_FALSE(shortAudio.next());
    SortformerFeatureLoader empty(SortformerConfig::defaultPreset(), std::vector<float>{});
    EXPECT_EQ(empty.featLength(), 0);
    // The sequence still has one frame where the valid length is 0, so the two lengths must not be
    // used for each other.
    EXPECT_EQ(empty.featSeqLength(), 1);
    EXPECT_FALSE(empty.next());
}

/// A chunk of `frames` embeddings whose value 0 is the frame's number, and predictions in which
/// every row has probability `p` for slot `speaker`.
struct ChunkFixture {
    std::vector<float> chunk;
    std::vector<float> preds;
};

// The prediction table covers the cached and FIFO rows as well as the new frames, while the chunk
// holds only the new ones. `cached` and `fifo` must equal the lengths in the state that goes into
// the same update.
ChunkFixture fixture(std::int64_t cached, std::int64_t fifo, std::int64_t frames, std::int64_t firstFrame,
                     float p = 0.9f, std::int64_t speaker = 0) {
    ChunkFixture f;
    f.chunk.assign(static_cast<std::size_t>(frames * D), 0.0f);
    // The number travels with the embedding, so a test can read out of the state which frame ended
    // up in which row.
    for (std::int64_t i = 0; i < frames; ++i) f.chunk[static_cast<std::size_t>(i * D)] = float(firstFrame + i);
    f.preds.assign(static_cast<std::size_t>((cached + fifo + frames) * S), 0.0f);
    for (std::int64_t r = 0; r < cached + fifo + frames; ++r) f.preds[static_cast<std::size_t>(r * S + speaker)] = p;
    return f;
}

TEST(SortformerStateUpdater, ConfirmsTheCoreAndKeepsTheRightContextTentative) {
    const SortformerStateUpdater updater(SortformerConfig::defaultPreset());
    SortformerStreamingState state(SortformerConfig::defaultPreset());
    auto first = fixture(0, 0, 13, 0);
    // Every value differs, so a slice that is off by even one element fails the comparison.
    for (std::size_t i = 0; i < first.preds.size(); ++i) first.preds[i] = float(i);
    const auto result = updater.streamingUpdate(state, first.chunk, first.preds, 0, 7);
    // 13 frames without left context are 6 core and 7 right context frames: 6 * 4 = 24 confirmed
    // values, then 28 tentative ones.
    EXPECT_EQ(result.confirmed, std::vector<float>(first.preds.begin(), first.preds.begin() + 24));
    EXPECT_EQ(result.tentative, std::vector<float>(first.preds.begin() + 24, first.preds.end()));
    EXPECT_EQ(result.confirmedFrameCount(), 6);
    EXPECT_EQ(result.tentativeFrameCount(), 7);
    EXPECT_EQ(state.fifoLength, 6);
    EXPECT_EQ(*state.fifoPreds, result.confirmed);
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_FALSE(state.spkcachePreds);
}

TEST(SortformerStateUpdater, ShortOutputsAreRefusedWithTheCounts) {
    const SortformerStateUpdater updater(SortformerConfig::defaultPreset());
    SortformerStreamingState state(SortformerConfig::defaultPreset());
    // The buffers and their lengths are set by hand and must agree, because the table is read at
    // offsets derived from these lengths.
    state.spkcache.assign(31 * D, 0.0f);
    state.spkcacheLength = 31;
    state.fifo.assign(11 * D, 0.0f);
    state.fifoLength = 11;
    const auto f = fixture(31, 11, 14, 100);
    ASSERT_EQ(f.preds.size(), 224u);
    const auto result = updater.streamingUpdate(state, f.chunk, f.preds, 1, 7);
    // 31 + 11 stored rows and 1 left context row come first, so the core starts at 43 * 4 = 172
    // and ends 6 rows later at 196.
    EXPECT_EQ(result.confirmed, std::vector<float>(f.preds.begin() + 172, f.preds.begin() + 196));

    struct Case {
        std::size_t predictions;
        std::string message;
    };
    // Each count falls short of a different boundary: the FIFO rows end at 42 * 4 = 168, the core
    // at 196 and the right context at 224. The message names the first part that does not fit.
    const Case cases[] = {
        {223, "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: 224 > 223"},
        {190, "Insufficient preds length: Not enough predictions for chunk in streaming update: 196 > 190"},
        {150, "Insufficient preds length: Not enough predictions for FIFO in streaming update: 168 > 150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predictions);
        SortformerStreamingState fresh(SortformerConfig::defaultPreset());
        fresh.spkcache.assign(31 * D, 0.0f);
        fresh.spkcacheLength = 31;
        fresh.fifo.assign(11 * D, 0.0f);
        fresh.fifoLength = 11;
        const auto before = fresh.fifo;
        EXPECT_EQ(messageOf([&] {
                      updater.streamingUpdate(fresh, f.chunk, std::span(f.preds).first(c.predictions), 1, 7);
                  }),
                  c.message);
        // A refused update must not have touched the FIFO, so the checks have to come before the
        // first change to it.
        EXPECT_EQ(fresh.fifo, before);
    }

    // A chunk with fewer frames than its contexts, and a released state, are refused too.
    SortformerStreamingState fresh(SortformerConfig::defaultPreset());
    // The contexts alone take 1 + 7 = 8 embeddings of 512 values, 4096 in all, but five embeddings
    // are only 2560.
    EXPECT_EQ(messageOf([&] { updater.streamingUpdate(fresh, std::span(f.chunk).first(5 * D), f.preds, 1, 7); }),
              "Insufficient chunk length: Not enough chunk embeddings for streaming update: 4096 > 2560");
    fresh.cleanup();
    EXPECT_TRUE(messageOf([&] { updater.streamingUpdate(fresh, f.chunk, f.preds, 1, 7); }).starts_with("Invalid state: "));
}

// Each chunk adds 6 frames. After six the FIFO holds 36 and nothing moves; the seventh makes 42,
// of which 31 go to the cache and 11 stay. Six such moves give 186 cached frames, and the seventh
// gives 217.
TEST(SortformerStateUpdater, DefaultGeometryMovesFramesOnTheSeventhChunkAndCompressesOnTheThirtyEighth) {
    const auto config = SortformerConfig::defaultPreset();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    std::int64_t frame = 0;
    for (int chunk = 1; chunk <= 38; ++chunk) {
        SCOPED_TRACE(chunk);
        // The first chunk has nothing before it. Later ones repeat one earlier frame as left
        // context, so their numbering starts at frame - 1.
        const std::int64_t lc = chunk == 1 ? 0 : 1;
        // Slot 1 speaks in the first 60 frames, slot 2 after them; frames 0-4 are silent.
        auto f = fixture(state.spkcacheLength, state.fifoLength, lc + 6 + 7, frame - lc);
        std::fill(f.preds.begin(), f.preds.end(), 0.0f);
        const auto rows = static_cast<std::int64_t>(f.preds.size()) / S;
        // Finds the frame behind a row by reading the number stored in its embedding. It must run
        // before the update, which rearranges both buffers, and works here because compression,
        // which adds rows of mean silence, happens only in the last round.
        const auto frameOfRow = [&](std::int64_t r) -> std::int64_t {
            if (r < state.spkcacheLength) return static_cast<std::int64_t>(state.spkcache[static_cast<std::size_t>(r * D)]);
            if (r < state.spkcacheLength + state.fifoLength)
                return static_cast<std::int64_t>(state.fifo[static_cast<std::size_t>((r - state.spkcacheLength) * D)]);
            return frame - lc + (r - state.spkcacheLength - state.fifoLength);
        };
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto t = frameOfRow(r);
            if (t >= 5) f.preds[static_cast<std::size_t>(r * S + (t < 60 ? 1 : 2))] = 0.9f;
        }
        updater.streamingUpdate(state, f.chunk, f.preds, lc, 7);
        frame += 6;
        if (chunk == 6) {
            EXPECT_EQ(state.spkcacheLength, 0);
        }
        if (chunk == 7) {
            EXPECT_EQ(state.spkcacheLength, 31);
            EXPECT_EQ(state.fifoLength, 11);
            EXPECT_EQ(state.silenceFrameCount, 5);
            EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[0], 2.0f) << "mean of frames 0 to 4";
        }
        // Below the limit the cache carries no predictions of its own; they appear with the first
        // compression.
        if (chunk == 37) {
            EXPECT_EQ(state.spkcacheLength, 186);
            EXPECT_FALSE(state.spkcachePreds);
        }
    }
    // The 38th chunk makes 217 cached frames and compresses them to 188: slot 0 keeps only its
    // silence rows, slots 1 and 2 their speaking frames followed by their silence rows.
    EXPECT_EQ(state.spkcacheLength, 188);
    ASSERT_TRUE(state.spkcachePreds);
    EXPECT_EQ(state.spkcache.size(), 188u * D);
    EXPECT_EQ(state.spkcachePreds->size(), 188u * S);
    std::vector<float> firstValues;
    for (std::int64_t r = 0; r < 188; ++r) firstValues.push_back(state.spkcache[static_cast<std::size_t>(r * D)]);
    // Silence rows hold the running mean embedding instead of a real frame, so they are recognised
    // by its first value.
    const float silence = state.meanSilenceEmbedding[0];
    EXPECT_EQ(std::vector<float>(firstValues.begin(), firstValues.begin() + 3), std::vector<float>(3, silence));
    // Rows 0 to 2 are slot 0's silence. Frames 5 to 59 are 55 rows, 3 to 57, then three silence
    // rows fill 58 to 60, and slot 2 starts at 61.
    EXPECT_EQ(firstValues[3], 5.0f) << "slot 1's first speaking frame";
    EXPECT_EQ(firstValues[3 + 54], 59.0f) << "slot 1's last speaking frame";
    EXPECT_EQ(std::vector<float>(firstValues.begin() + 58, firstValues.begin() + 61), std::vector<float>(3, silence));
    EXPECT_EQ(firstValues[61], 60.0f) << "slot 2's first frame";
}

TEST(SortformerStateUpdater, SilenceIsStrictlyBelowTheThreshold) {
    // With a FIFO of 0 the six core frames go to the cache in the same call, so silence is
    // measured at once.
    const auto config = custom(6, 0, 188, 6);
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    auto f = fixture(0, 0, 13, 10, 0.0f);
    // Core frames 10-15: sums 0.2 (not silence) for frames 10-12, 0.1 (silence) for 13-15.
    for (std::int64_t r = 0; r < 6; ++r) f.preds[static_cast<std::size_t>(r * S)] = r < 3 ? 0.2f : 0.1f;
    updater.streamingUpdate(state, f.chunk, f.preds, 0, 7);
    EXPECT_EQ(state.spkcacheLength, 6);
    // Frames 13, 14 and 15 count, and their mean is 14. The seven right context rows are all zero
    // as well but do not count, since they have not moved to the cache.
    EXPECT_EQ(state.silenceFrameCount, 3);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[0], 14.0f);
}

TEST(SortformerStateUpdater, SigmoidOfValues) {
    EXPECT_EQ(SortformerStateUpdater::applySigmoid(std::vector<float>{0.0f}), std::vector<float>{0.5f});
    EXPECT_TRUE(SortformerStateUpdater::applySigmoid(std::vector<float>{}).empty());
    // 1 / (1 + e^-2) is about 0.880797; the tolerance allows for float rounding.
    EXPECT_NEAR(SortformerStateUpdater::applySigmoid(std::vector<float>{2.0f})[0], 0.880797f, 1e-6f);
}

} // namespace
} // namespace halvenmoor
