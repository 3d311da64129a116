#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3StateUpdater.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace halvenmoor {
namespace {

constexpr std::int64_t D = 512;
constexpr std::int64_t S = 8;

/// The model output of one chunk over a state. Every encoder frame carries its frame number in
/// value 0 of its embedding; a packed row (cache, FIFO or chunk) has the probabilities
/// `p(frame, speaker)` of the frame it holds; the 10 ms rows repeat them.
struct ChunkOutput {
    std::vector<float> embeddings, predictions, highRes;
};

template <typename Probability>
ChunkOutput outputFor(const Nemotron3Config& config, const Nemotron3StreamingState& state, std::int64_t firstFrame,
                      Probability p) {
    ChunkOutput out;
    const auto frames = config.chunkEncFrames();
    out.embeddings.assign(static_cast<std::size_t>(frames * D), 0.0f);
    for (std::int64_t i = 0; i < frames; ++i) out.embeddings[static_cast<std::size_t>(i * D)] = float(firstFrame + i);
    const auto rows = config.packedFrames();
    out.predictions.assign(static_cast<std::size_t>(rows * S), 0.0f);
    const auto h = state.spkcacheLength;
    const auto chunkRow = h + state.fifoLength;
    const auto frameOf = [&](std::int64_t r) -> std::int64_t {
        if (r < h) return static_cast<std::int64_t>(state.spkcache[static_cast<std::size_t>(r * D)]);
        if (r < chunkRow) return static_cast<std::int64_t>(state.fifo[static_cast<std::size_t>((r - h) * D)]);
        return firstFrame + r - chunkRow;
    };
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t k = 0; k < S; ++k) out.predictions[static_cast<std::size_t>(r * S + k)] = p(frameOf(r), k);
    for (std::int64_t r = 0; r < rows * 8; ++r)
        for (std::int64_t k = 0; k < S; ++k)
            out.highRes.push_back(out.predictions[static_cast<std::size_t>((r / 8) * S + k)]);
    return out;
}

/// Value 0 of each of the first `rows` rows: the frame numbers they hold.
std::vector<float> frameNumbers(const std::vector<float>& rows, std::int64_t count) {
    std::vector<float> numbers;
    for (std::int64_t r = 0; r < count; ++r) numbers.push_back(rows[static_cast<std::size_t>(r * D)]);
    return numbers;
}

std::vector<float> range(float first, float last) {
    std::vector<float> values;
    for (float v = first; v <= last; ++v) values.push_back(v);
    return values;
}

TEST(Nemotron3StateUpdater, Fast128MovesFifoOverflowToTheCacheAndCompressesOnTheThirdChunk) {
    const auto config = Nemotron3Config::fast128();
    const Nemotron3StateUpdater updater(config, testing::tinySilenceEmbedding());
    Nemotron3StreamingState state(config);
    // Speaker 0 speaks in the first 100 frames, speaker 1 after them.
    const auto p = [](std::int64_t frame, std::int64_t k) {
        return (k == 0 && frame < 100) || (k == 1 && frame >= 100) ? 0.9f : 0.0f;
    };

    struct Step {
        std::int64_t fifoLength, cacheLength;
        bool compressed;
    };
    const Step steps[] = {{40, 88, false}, {40, 216, false}, {40, 264, true}};
    std::int64_t frame = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(frame);
        const auto out = outputFor(config, state, frame, p);
        const auto packedChunkRow = state.spkcacheLength + state.fifoLength;
        const auto result = updater.update(state, out.embeddings, 132, out.predictions, out.highRes, 0, 4);
        EXPECT_EQ(result.frameCount, 1024);
        EXPECT_EQ(result.numSpeakers, 8);
        ASSERT_EQ(result.probabilities.size(), 1024u * 8);
        EXPECT_EQ(std::vector<float>(result.probabilities.begin(), result.probabilities.begin() + 8),
                  std::vector<float>(out.highRes.begin() + packedChunkRow * 64, out.highRes.begin() + packedChunkRow * 64 + 8));
        EXPECT_EQ(state.fifoLength, step.fifoLength);
        EXPECT_EQ(state.spkcacheLength, step.cacheLength);
        EXPECT_EQ(state.spkcacheCompressed, step.compressed);
        frame += 128;
    }
    // The FIFO holds the newest 40 core frames. Of the 344 cache candidates speaker 0 keeps all
    // its 100 frames; speaker 1 keeps its boosted newest 80 and, among equal scores, its 76
    // earliest; each speaker's silence row follows its frames, and the idle speakers' silence
    // rows end the cache.
    EXPECT_EQ(frameNumbers(state.fifo, 40), range(344, 383));
    std::vector<float> expected = range(0, 99);
    expected.push_back(1000);
    for (float v : range(100, 175)) expected.push_back(v);
    for (float v : range(264, 343)) expected.push_back(v);
    expected.resize(264, 1000);
    EXPECT_EQ(frameNumbers(state.spkcache, 264), expected);
    EXPECT_EQ(state.spkcache[100 * D + 511], 1511.0f) << "the whole silence embedding";
    EXPECT_EQ(state.spkcachePreds[100 * 8], 0.0f);
    EXPECT_EQ(state.spkcachePreds[0], 0.9f);
    EXPECT_EQ(state.spkcachePreds[101 * 8 + 1], 0.9f);
}

TEST(Nemotron3StateUpdater, CompressionKeepsEachSpeakersBestFramesAndSilenceRows) {
    // 344 rows (the third fast128 chunk) compress to 264: silence rows score highest, then the
    // boosted rows; among equal scores earlier rows win.
    const auto config = Nemotron3Config::fast128();
    const Nemotron3StateUpdater updater(config, testing::tinySilenceEmbedding());
    const auto compressed = [&](auto probability) {
        const std::int64_t Y = 344;
        std::vector<float> embeddings(static_cast<std::size_t>(Y * D), 0.0f), predictions(static_cast<std::size_t>(Y * S));
        for (std::int64_t t = 0; t < Y; ++t) {
            embeddings[static_cast<std::size_t>(t * D)] = float(t);
            for (std::int64_t k = 0; k < S; ++k) predictions[static_cast<std::size_t>(t * S + k)] = probability(t, k);
        }
        std::vector<float> outEmbeddings(264 * D), outPredictions(264 * S);
        updater.compress(embeddings, predictions, Y, outEmbeddings, outPredictions);
        return frameNumbers(outEmbeddings, 264);
    };

    // Two speakers with few frames: all of them stay, each followed by its silence row.
    {
        const auto rows = compressed([](std::int64_t t, std::int64_t k) {
            return (k == 0 && t < 100) || (k == 1 && t >= 100 && t < 150) ? 0.9f : 0.2f;
        });
        std::vector<float> expected = range(0, 99);
        expected.push_back(1000);
        for (float v : range(100, 149)) expected.push_back(v);
        expected.resize(264, 1000);
        EXPECT_EQ(rows, expected);
    }
    // One speaker in every row, 300 of them for 256 slots: the 36 newest rows (latest bonus),
    // then rows 0–31 (weak boost of the earliest among equals), then the earliest of the rest.
    {
        const auto rows = compressed([](std::int64_t t, std::int64_t k) { return k == 0 && t < 300 ? 0.9f : 0.0f; });
        std::vector<float> expected = range(0, 219);
        for (float v : range(264, 299)) expected.push_back(v);
        expected.resize(264, 1000);
        EXPECT_EQ(rows, expected);
    }
    // Nobody above 0.5: nothing is selectable, every row is silence.
    EXPECT_EQ(compressed([](std::int64_t, std::int64_t) { return 0.5f; }), std::vector<float>(264, 1000));
}

TEST(Nemotron3StateUpdater, FastFillsTheFifoThenPopsAWholeUpdatePeriod) {
    const auto config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, testing::tinySilenceEmbedding());
    Nemotron3StreamingState state(config);
    const auto p = [](std::int64_t, std::int64_t k) { return k == 2 ? 0.8f : 0.1f; };
    const std::int64_t fifoAfter[] = {9, 18, 27, 36, 5};
    const std::int64_t cacheAfter[] = {0, 0, 0, 0, 40};
    for (int chunk = 0; chunk < 5; ++chunk) {
        SCOPED_TRACE(chunk);
        const auto out = outputFor(config, state, chunk * 9, p);
        const auto result = updater.update(state, out.embeddings, 13, out.predictions, out.highRes, 0, 4);
        EXPECT_EQ(result.frameCount, 72);
        EXPECT_EQ(state.fifoLength, fifoAfter[chunk]);
        EXPECT_EQ(state.spkcacheLength, cacheAfter[chunk]);
    }
    EXPECT_EQ(frameNumbers(state.spkcache, 40), range(0, 39));
    EXPECT_EQ(frameNumbers(state.fifo, 5), range(40, 44));
    EXPECT_EQ(state.fifo[5 * D], 0.0f) << "rows past the FIFO's length are zero";
    EXPECT_EQ(state.spkcachePreds[2], 0.8f);
    EXPECT_EQ(state.fifoPreds[4 * 8 + 2], 0.8f);

    // A chunk without new frames yields nothing and moves the whole FIFO into the cache.
    const auto out = outputFor(config, state, 45, p);
    const auto result = updater.update(state, out.embeddings, 0, out.predictions, out.highRes, 0, 4);
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.probabilities.empty());
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_EQ(state.spkcacheLength, 45);
    EXPECT_EQ(frameNumbers(state.spkcache, 45), range(0, 44));
}

TEST(Nemotron3StateUpdater, LeftContextFramesAreNotNew) {
    const Nemotron3Config config(2, 1, 1, 3, 24, 2, "Tiny.mlmodelc", false);
    const Nemotron3StateUpdater updater(config, testing::tinySilenceEmbedding());
    Nemotron3StreamingState state(config);
    state.fifoLength = 1; // one FIFO row already there
    const auto out = outputFor(config, state, 10, [](std::int64_t frame, std::int64_t) { return frame / 100.0f; });
    const auto result = updater.update(state, out.embeddings, 4, out.predictions, out.highRes, 1, 1);
    // Frames 11 and 12 are the core; frame 10 is left context, frame 13 right context.
    EXPECT_EQ(result.frameCount, 16);
    EXPECT_FLOAT_EQ(result.probabilities.front(), 0.11f);
    EXPECT_FLOAT_EQ(result.probabilities.back(), 0.12f);
    EXPECT_EQ(state.fifoLength, 3);
    EXPECT_EQ(frameNumbers(state.fifo, 3), (std::vector<float>{0, 11, 12}));
}

TEST(Nemotron3StateUpdater, ArraysShorterThanTheirLengthsAreRefused) {
    const auto config = Nemotron3Config::fast();
    const Nemotron3StateUpdater updater(config, testing::tinySilenceEmbedding());
    const Nemotron3StreamingState fresh(config);
    const auto out = outputFor(config, fresh, 0, [](std::int64_t, std::int64_t) { return 0.9f; });

    struct Case {
        const char* name;
        void (*spoil)(Nemotron3StreamingState&, ChunkOutput&, std::int64_t& lc);
    };
    const Case cases[] = {
        {"cache length past capacity", [](auto& s, auto&, auto&) { s.spkcacheLength = 265; }},
        {"negative FIFO length", [](auto& s, auto&, auto&) { s.fifoLength = -1; }},
        {"short cache array", [](auto& s, auto&, auto&) { s.spkcache.resize(10); }},
        {"short FIFO predictions", [](auto& s, auto&, auto&) { s.fifoPreds.clear(); }},
        {"short embeddings", [](auto&, auto& o, auto&) { o.embeddings.resize(5 * 512); }},
        {"short predictions", [](auto& s, auto& o, auto&) {
             s.spkcacheLength = 200;
             o.predictions.resize(100 * 8);
         }},
        {"short 10 ms predictions", [](auto&, auto& o, auto&) { o.highRes.resize(8); }},
        {"context wider than the chunk", [](auto&, auto&, auto& lc) { lc = 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = fresh;
        auto output = out;
        std::int64_t lc = 0;
        c.spoil(state, output, lc);
        const auto before = state;
        try {
            updater.update(state, output.embeddings, 13, output.predictions, output.highRes, lc, 4);
            ADD_FAILURE() << "accepted";
        } catch (const Nemotron3Error& error) {
            EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
        }
        EXPECT_EQ(state, before);
    }
}

} // namespace
} // namespace halvenmoor
