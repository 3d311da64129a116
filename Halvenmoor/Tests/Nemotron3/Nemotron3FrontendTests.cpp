/*
 * Checks how audio becomes mel frames and how those are cut into chunks of core frames with
 * context on either side. Nemotron3StreamingFrontend takes samples in pieces of any size;
 * nextChunk computes the frames it needs and returns nothing until core and right context are
 * there, or until a flush releases the short remainder. Nemotron3FeatureLoader makes the same cuts
 * from frames already computed. The tests compare streamed output with a whole-recording pass and
 * also limit how much the frontend may hold.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace halvenmoor {
namespace {

using testing::alternatingTone;

/// Chunk len 2, left context 1, right context 1 (encoder frames): 32 mel frames a chunk.
Nemotron3Config frontendGeometry() { return Nemotron3Config(2, 1, 1, 3, 24, 2, "Tiny.mlmodelc", false); }

// Calls nextChunk until it returns an empty optional, since one append can complete several
// chunks.
std::vector<Nemotron3Chunk> drain(Nemotron3StreamingFrontend& frontend, bool flush) {
    std::vector<Nemotron3Chunk> chunks;
    while (auto chunk = frontend.nextChunk(flush)) chunks.push_back(std::move(*chunk));
    return chunks;
}

// Frame i needs samples up to i * 160 + 256. With 16000 samples that allows (16000 - 256) / 160 +
// 1 = 99 frames; the flush adds the two whose windows run past the end. In the same way 255
// samples give no frame and 256 give the first.
TEST(Nemotron3Frontend, FramesBecomeComputableWhenTheirWindowHasArrived) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast128());
    const auto audio = alternatingTone(16000);
    frontend.appendAudio(audio);
    frontend.computeNewMelFrames(false);
    EXPECT_EQ(frontend.melFramesComputed(), 99);
    frontend.computeNewMelFrames(true);
    EXPECT_EQ(frontend.melFramesComputed(), 101);

    Nemotron3StreamingFrontend few(Nemotron3Config::fast128());
    few.appendAudio(std::vector<float>(255, 0.1f));
    few.computeNewMelFrames(false);
    EXPECT_EQ(few.melFramesComputed(), 0);
    few.appendAudio(std::vector<float>(1, 0.1f));
    few.computeNewMelFrames(false);
    EXPECT_EQ(few.melFramesComputed(), 1);
}

TEST(Nemotron3Frontend, Fast128ChunksWaitForCoreAndRightContext) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast128());
    // Exactly enough samples for frame 1055, the last of the 1056 that the first chunk needs.
    // Holding back one sample tests the boundary itself.
    const auto audio = alternatingTone(1055 * 160 + 256);
    frontend.appendAudio(std::span(audio).first(audio.size() - 1));
    EXPECT_FALSE(frontend.nextChunk(false)) << "one sample short of frame 1055";
    frontend.appendAudio(std::span(audio).last(1));
    const auto chunk = frontend.nextChunk(false);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->length, 1056);
    EXPECT_EQ(chunk->leftOffset, 0);
    EXPECT_EQ(chunk->rightOffset, 32);
    EXPECT_EQ(chunk->features.size(), 1056u * 128);
    // Advances by the core alone. The 32 right-context frames stay available, because they open
    // the next core.
    EXPECT_EQ(frontend.nextCoreMel(), 1024);
    EXPECT_FALSE(frontend.nextChunk(false));
}

TEST(Nemotron3Frontend, FlushGivesTheShortLastChunkOnce) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast128());
    // The frame count formula would give 1 for zero samples, so an empty stream has to be handled
    // separately.
    EXPECT_FALSE(frontend.nextChunk(true)) << "no samples, no chunk";
    frontend.appendAudio(alternatingTone(16000));
    EXPECT_FALSE(frontend.nextChunk(false));
    const auto chunk = frontend.nextChunk(true);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->length, 101);
    EXPECT_EQ(chunk->leftOffset, 0);
    EXPECT_EQ(chunk->rightOffset, 0);
    EXPECT_NE(chunk->features[100 * 128], 0.0f);
    // The feature buffer keeps its full size on a short chunk; length tells how many frames are
    // real, and everything after them must be zero.
    for (std::size_t i = 101 * 128; i < chunk->features.size(); ++i) ASSERT_EQ(chunk->features[i], 0.0f) << i;
    EXPECT_FALSE(frontend.nextChunk(true));
}

TEST(Nemotron3Frontend, StreamedFramesEqualTheWholeRecordingPass) {
    // The whole-recording pass applies pre-emphasis inside the mel routine over centred frames;
    // the stream applies it itself over windows cut from pieces. Both must give the same frames.
    const auto audio = alternatingTone(8000 + 77);
    const auto whole = makeNemotron3MelSpectrogram(0.97f)->computeFlatTransposed(audio);
    ASSERT_EQ(whole.melLength, (8077 + 112) / 160 + 1);

    const auto config = frontendGeometry();
    Nemotron3StreamingFrontend frontend(config);
    std::vector<float> streamed;
    // Drops the context frames at both ends and keeps the cores, which follow one another without
    // gap or overlap and so rebuild the whole sequence.
    const auto collect = [&](const std::vector<Nemotron3Chunk>& chunks) {
        for (const auto& chunk : chunks) {
            const auto first = static_cast<std::size_t>(chunk.leftOffset) * 128;
            const auto last = static_cast<std::size_t>(chunk.length - chunk.rightOffset) * 128;
            streamed.insert(streamed.end(), chunk.features.begin() + first, chunk.features.begin() + last);
        }
    };
    // 999 is not a multiple of the 160-sample hop, so the pieces cut through windows at changing
    // positions. The ninth and last piece has 85 samples.
    for (std::size_t at = 0; at < audio.size(); at += 999) {
        frontend.appendAudio(std::span(audio).subspan(at, std::min<std::size_t>(999, audio.size() - at)));
        collect(drain(frontend, false));
    }
    collect(drain(frontend, true));
    ASSERT_EQ(streamed.size(), whole.mel.size());
    for (std::size_t i = 0; i < streamed.size(); ++i) ASSERT_NEAR(streamed[i], whole.mel[i], 1e-4f) << "value " << i;
    EXPECT_LE(frontend.bufferedSamples(), 257u);
}

TEST(Nemotron3Frontend, OneSamplePiecesGiveTheSameChunksAsOnePiece) {
    const auto audio = alternatingTone(3000);
    const auto config = frontendGeometry();
    Nemotron3StreamingFrontend whole(config);
    whole.appendAudio(audio);
    // 3000 samples give 20 mel frames, fewer than the 24 the first chunk waits for. The chunks
    // here come from the flush, with cores of 16 and 4 frames.
    auto expected = drain(whole, false);
    const auto expectedFlush = drain(whole, true);
    expected.insert(expected.end(), expectedFlush.begin(), expectedFlush.end());

    Nemotron3StreamingFrontend pieces(config);
    std::vector<Nemotron3Chunk> chunks;
    std::size_t mostSamplesHeld = 0;
    for (const float sample : audio) {
        // The span points at the loop variable, which ends with the iteration, so the frontend
        // must copy the sample during the call.
        pieces.appendAudio(std::span(&sample, 1));
        for (auto& chunk : drain(pieces, false)) chunks.push_back(std::move(chunk));
        // Measured after draining, so it shows what the frontend still keeps once it has computed
        // all it can.
        mostSamplesHeld = std::max(mostSamplesHeld, pieces.bufferedSamples());
    }
    for (auto& chunk : drain(pieces, true)) chunks.push_back(std::move(chunk));
    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(chunks[c].length, expected[c].length);
        EXPECT_EQ(chunks[c].leftOffset, expected[c].leftOffset);
        EXPECT_EQ(chunks[c].rightOffset, expected[c].rightOffset);
        for (std::size_t i = 0; i < chunks[c].features.size(); ++i)
            ASSERT_NEAR(chunks[c].features[i], expected[c].features[i], 1e-4f) << i;
    }
    // Memory stays bounded: a window's worth of samples and the frames from the next left context.
    EXPECT_LE(mostSamplesHeld, 512u);
    EXPECT_LE(pieces.bufferedMelFrames(), static_cast<std::size_t>(config.chunkMelFrames()));
}

TEST(Nemotron3Frontend, ResetStartsAFreshStream) {
    const auto audio = alternatingTone(4000);
    Nemotron3StreamingFrontend frontend(frontendGeometry());
    frontend.appendAudio(alternatingTone(1234));
    // Flushes the first stream so that reset has to undo a finished stream and not just a partly
    // filled one.
    drain(frontend, true);
    frontend.reset();
    EXPECT_EQ(frontend.samplesReceived(), 0);
    EXPECT_EQ(frontend.melFramesComputed(), 0);
    EXPECT_EQ(frontend.nextCoreMel(), 0);
    frontend.appendAudio(audio);
    const auto afterReset = drain(frontend, true);

    Nemotron3StreamingFrontend fresh(frontendGeometry());
    fresh.appendAudio(audio);
    // Exact equality is possible here, unlike in the piecewise tests, because both frontends
    // receive the same samples in one piece.
    EXPECT_EQ(afterReset, drain(fresh, true));
}

TEST(Nemotron3FeatureLoader, CutsAWholeSequenceIntoCoresWithContext) {
    const auto config = Nemotron3Config::fast128();
    std::vector<float> frames(2500 * 128);
    // Writes each frame's own number into its first band, so a chunk shows which frames it was cut
    // from.
    for (std::size_t t = 0; t < 2500; ++t) frames[t * 128] = static_cast<float>(t);
    Nemotron3FeatureLoader loader(config, frames, 2500, 2500);
    struct Expected {
        std::int64_t firstFrame, length, left, right;
    };
    // Cores start every 1024 frames. The third has just 2500 - 2048 = 452 frames left, and none
    // remain for right context.
    for (const auto& e : {Expected{0, 1056, 0, 32}, Expected{1024, 1056, 0, 32}, Expected{2048, 452, 0, 0}}) {
        SCOPED_TRACE(e.firstFrame);
        const auto chunk = loader.next();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->length, e.length);
        EXPECT_EQ(chunk->leftOffset, e.left);
        EXPECT_EQ(chunk->rightOffset, e.right);
        EXPECT_EQ(chunk->features[0], static_cast<float>(e.firstFrame));
        EXPECT_EQ(chunk->features[static_cast<std::size_t>(e.length - 1) * 128],
                  static_cast<float>(e.firstFrame + e.length - 1));
        // Only a short chunk has padding to inspect; on a full one this index would lie past the
        // end of the features.
        if (e.length < 1056) {
            EXPECT_EQ(chunk->features[static_cast<std::size_t>(e.length) * 128], 0.0f);
        }
    }
    EXPECT_FALSE(loader.next());

    // With left context the next core starts after the previous one and brings its context.
    Nemotron3FeatureLoader small(frontendGeometry(), std::vector<float>(40 * 128, 1.0f), 40, 40);
    const auto first = small.next();
    const auto second = small.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->leftOffset, 0);
    EXPECT_EQ(first->length, 24);
    EXPECT_EQ(second->leftOffset, 8);
    EXPECT_EQ(second->length, 32);
}

} // namespace
} // namespace halvenmoor
