/*
 * Pins what a preset name resolves to: the chunk geometry, the bundle file and the values derived
 * from them. It also fixes which names are refused, how large a new Nemotron3StreamingState is,
 * and how errors word themselves. Geometry is counted in encoder frames, each covering eight mel
 * frames or 0.08 seconds.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvenmoor {
namespace {

TEST(Nemotron3Config, PresetNamesResolveToTheirGeometryAndBundle) {
    struct Case {
        std::string name;
        std::int64_t chunkLen, rightContext, fifoLen, spkcacheLen, updatePeriod, chunkEncFrames, packedFrames;
        std::string fileName;
        bool split;
        double chunkSeconds, latencySeconds;
    };
    // The last columns follow from the first. For "fast", 9 core and 4 right-context frames make
    // 13 encoder frames; adding 264 for the speaker cache and 40 for the FIFO gives 317 packed
    // frames. Nine frames of 0.08 s are 0.72 s of audio per chunk, and all 13 give the latency of
    // 1.04 s.
    const Case cases[] = {
        {"offline", 340, 40, 40, 264, 300, 380, 684, "Nemotron3Diarizer_offline.mlmodelc", false, 27.2, 30.4},
        {"ultra", 3, 1, 264, 264, 222, 4, 532, "Nemotron3Diarizer_ultra.mlmodelc", false, 0.24, 0.32},
        {"fast", 9, 4, 40, 264, 40, 13, 317, "Nemotron3Diarizer_fast.mlmodelc", false, 0.72, 1.04},
        {"fast128", 128, 4, 40, 264, 40, 132, 436, "Nemotron3Diarizer_fast128.mlmodelc", false, 10.24, 10.56},
        {"efficient", 48, 4, 264, 264, 222, 52, 580, "Nemotron3Diarizer_efficient.mlmodelc", false, 3.84, 4.16},
        {"fast32-split-w8a8", 32, 4, 40, 264, 40, 36, 340, "Nemotron3Diarizer_s32_split_w8a8.mlmodelc", true, 2.56,
         2.88},
        {"c256-split", 256, 4, 40, 264, 40, 260, 564, "Nemotron3Diarizer_c256_split.mlmodelc", true, 20.48, 20.8},
        // "-int8" names the quantised bundle and keeps everything else; it applies recursively.
        {"fast128-int8", 128, 4, 40, 264, 40, 132, 436, "Nemotron3Diarizer_fast128_int8.mlmodelc", false, 10.24, 10.56},
        {"c128-split-int8", 128, 4, 40, 264, 40, 132, 436, "Nemotron3Diarizer_c128_split_int8.mlmodelc", true, 10.24,
         10.56},
        {"fast128-int8-int8", 128, 4, 40, 264, 40, 132, 436, "Nemotron3Diarizer_fast128_int8_int8.mlmodelc", false,
         10.24, 10.56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = Nemotron3Config::preset(c.name);
        // Must be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(config);
        EXPECT_EQ(config->chunkLen, c.chunkLen);
        EXPECT_EQ(config->chunkLeftContext, 0);
        EXPECT_EQ(config->chunkRightContext, c.rightContext);
        EXPECT_EQ(config->fifoLen, c.fifoLen);
        EXPECT_EQ(config->spkcacheLen, c.spkcacheLen);
        EXPECT_EQ(config->spkcacheUpdatePeriod, c.updatePeriod);
        EXPECT_EQ(config->chunkEncFrames(), c.chunkEncFrames);
        // For "fast128" this is 132 * 8 = 1056 mel frames.
        EXPECT_EQ(config->chunkMelFrames(), c.chunkEncFrames * 8);
        EXPECT_EQ(config->packedFrames(), c.packedFrames);
        EXPECT_EQ(config->modelFileName, c.fileName);
        EXPECT_EQ(config->splitGraph, c.split);
        // The folder depends on the graph layout alone; "c128-split-int8" is quantised and still
        // lives under "split".
        EXPECT_EQ(config->hubSubdirectory(), c.split ? "split" : "monolithic/v2");
        EXPECT_NEAR(config->chunkSeconds(), c.chunkSeconds, 1e-9);
        EXPECT_NEAR(config->latencySeconds(), c.latencySeconds, 1e-9);
        EXPECT_EQ(config->predScoreThreshold, 0.25f);
        EXPECT_EQ(config->spkcacheSilFramesPerSpk, 1);
    }
    // Compares complete configurations, so the factory functions cannot drift from the presets.
    // The names differ in form: "verylow" is all lower case, and "ultra" belongs to ultraLow().
    EXPECT_EQ(*Nemotron3Config::preset("fast128"), Nemotron3Config::fast128());
    EXPECT_EQ(*Nemotron3Config::preset("verylow"), Nemotron3Config::veryLow());
    EXPECT_EQ(*Nemotron3Config::preset("ultra"), Nemotron3Config::ultraLow());
}

// Matching is exact in case and length, so a trailing space is enough to miss. "-int8" counts only
// as a suffix of a name that resolves by itself, which neither "-int8" nor "int8" offers.
TEST(Nemotron3Config, UnknownNamesGiveNothing) {
    for (const std::string name : {"", "-int8", "veryLow", "ultraLow", "Fast128", "FAST", "fast-split", "fast128-split",
                                   "fast128-int8x", "int8", "fast128 "}) {
        EXPECT_FALSE(Nemotron3Config::preset(name)) << '"' << name << '"';
    }
}

TEST(Nemotron3Config, FreshStateIsEmptyAtFullCapacity) {
    const Nemotron3StreamingState state(Nemotron3Config::offline());
    // The buffers are allocated at full capacity from the start, with 512 values per frame for
    // embeddings and 8 for predictions. Their size therefore says nothing about how much is
    // filled; the length fields below do.
    EXPECT_EQ(state.spkcache, std::vector<float>(264 * 512, 0.0f));
    EXPECT_EQ(state.spkcachePreds, std::vector<float>(264 * 8, 0.0f));
    EXPECT_EQ(state.fifo, std::vector<float>(40 * 512, 0.0f));
    EXPECT_EQ(state.fifoPreds, std::vector<float>(40 * 8, 0.0f));
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_FALSE(state.spkcacheCompressed);
}

TEST(Nemotron3Config, ErrorsDescribeThemselves) {
    // The factory receives the detail only and puts the prefix for its kind in front.
    EXPECT_STREQ(Nemotron3Error::invalidState("runSplit called on a non-split configuration").what(),
                 "Invalid Nemotron 3 diarization state: runSplit called on a non-split configuration");
    EXPECT_EQ(Nemotron3Error::modelLoadFailed("x").errorDescription(), "Failed to load Nemotron 3 diarization model: x");
    EXPECT_EQ(Nemotron3Error::inferenceFailed("y").errorDescription(), "Nemotron 3 diarization inference failed: y");
    EXPECT_EQ(Nemotron3Error::inferenceFailed("y").kind(), Nemotron3Error::Kind::inferenceFailed);
}

} // namespace
} // namespace halvenmoor
