// Where the windows of a long recording lie: the window plans, the fixed grid, starts moved to
// quiet moments, the end of speech and the sample range of each window.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace halvenmoor {
namespace {

using Decision = ChunkProcessor::ChunkStartDecision;
using Geometry = ChunkProcessor::WindowGeometry;

constexpr std::int64_t F = 1280;

/// Counts reads, so tests can tell that planning left the audio alone.
struct CountingSource final : AudioSampleSource {
    explicit CountingSource(std::vector<float> samples) : inner(std::move(samples)) {}
    std::int64_t sampleCount() const override { return inner.sampleCount(); }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        ++reads;
        inner.copySamples(into, offset, count);
    }
    ArrayAudioSampleSource inner;
    mutable std::atomic<int> reads{0};
};

/// Alternating ±level, so every window of it has the same energy.
std::vector<float> steady(std::size_t count, float level) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) samples[index] = index % 2 ? level : -level;
    return samples;
}

TEST(ChunkPlanningTest, WindowPlansFollowTheMelContextAndTheModelFamily) {
    const ArrayAudioSampleSource source(std::vector<float>(10));
    struct Case {
        bool melContext;
        std::optional<AsrModelVersion> version;
        std::int64_t warmupFrames;
        ChunkProcessor::WindowPlan expected;
    };
    const std::vector<Case> cases{
        {false, AsrModelVersion::v3, 0, {239360, 207360, 0, 0}},
        {true, AsrModelVersion::v2, 0, {238080, 206080, 1280, 0}},
        {true, std::nullopt, 0, {238080, 206080, 1280, 0}},
        // A warm-up prefix only for the v3 family without mel context.
        {false, AsrModelVersion::v3, 7, {239360, 207360, 0, 8960}},
        {false, AsrModelVersion::v2, 7, {239360, 207360, 0, 0}},
        {false, std::nullopt, 7, {239360, 207360, 0, 0}},
        {true, AsrModelVersion::brisel, 7, {238080, 206080, 1280, 0}},
    };
    for (const auto& test : cases) {
        const ChunkProcessor processor(source, 10, 2.0, 1280, test.warmupFrames);
        EXPECT_EQ(processor.windowPlan(test.melContext, test.version), test.expected)
            << test.melContext << " " << test.warmupFrames;
    }
    // The overlap is at most half a window and always whole frames.
    const ChunkProcessor wide(source, 10, 30.0);
    EXPECT_EQ(wide.overlapSamples(239360), 119040);
    const ChunkProcessor odd(source, 10, 0.1);
    EXPECT_EQ(odd.overlapSamples(239360), 1280);
}

TEST(ChunkPlanningTest, FixedGridWindowsReadTheirOwnAudioWithMelContext) {
    const ArrayAudioSampleSource source(std::vector<float>(300000, 0.1f));
    const ChunkProcessor processor(source, 300000);
    const auto plan = processor.windowPlan(true, AsrModelVersion::v2);
    EXPECT_EQ(processor.fixedChunkStarts(plan.strideSamples), (std::vector<Decision>{{0, false}, {206080, false}}));

    const auto first = processor.windowGeometry(0, 0, plan.chunkSamples, 0, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->readStart, 0);
    EXPECT_EQ(first->readEnd, 238080);
    EXPECT_FALSE(first->isLastChunk);
    const auto second = processor.windowGeometry(206080, 0, plan.chunkSamples, plan.contextSamples, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->readStart, 204800);
    EXPECT_EQ(second->readEnd, 300000);
    EXPECT_EQ(second->contextUsed, 1280);
    EXPECT_TRUE(second->isLastChunk);
}

TEST(ChunkPlanningTest, QuietStartsOnUniformAudioStayOnTheGridOrTakeTheEarliestCandidate) {
    // Even energy everywhere: nothing is quiet, every start is the grid point.
    const ArrayAudioSampleSource loud(steady(700000, 0.5f));
    const ChunkProcessor loudProcessor(loud, 700000);
    EXPECT_EQ(loudProcessor.quietChunkStarts(239360, 207360, false),
              (std::vector<Decision>{{0, false}, {207360, false}, {414720, false}, {622080, false}}));

    // Silence everywhere: every candidate is as quiet as the median, so the first one wins.
    const ArrayAudioSampleSource silent(std::vector<float>(450000, 0.0f));
    const ChunkProcessor silentProcessor(silent, 450000);
    EXPECT_EQ(silentProcessor.quietChunkStarts(239360, 207360, false),
              (std::vector<Decision>{{0, false}, {143360, false}, {350720, false}}));
    EXPECT_EQ(silentProcessor.speechEndSample(), 450000);

    // A recording within one stride is planned without reading anything.
    const CountingSource shortSource(steady(207360, 0.3f));
    const ChunkProcessor shortProcessor(shortSource, 207360);
    EXPECT_EQ(shortProcessor.quietChunkStarts(239360, 207360, true), (std::vector<Decision>{{0, false}}));
    EXPECT_EQ(shortSource.reads.load(), 0);
}

TEST(ChunkPlanningTest, StartsMoveToQuietMomentsNearTheGridPoint) {
    constexpr std::int64_t n = 400000;
    constexpr std::int64_t grid = 207360;
    struct Case {
        const char* name;
        /// Silent samples [first, last) in loud audio.
        std::int64_t quietFirst;
        std::int64_t quietLast;
        bool allowWarmup;
        Decision expected;
    };
    const std::vector<Case> cases{
        {"quiet moment exactly at the grid point", grid - F, grid + F, false, {grid, false}},
        {"quiet moment 2 s before the grid point", grid - 25 * F - F, grid - 25 * F + F, false, {grid - 25 * F, false}},
        {"quiet moment 1.2 s after the grid point", grid + 15 * F - F, grid + 15 * F + F, false, {grid + 15 * F, false}},
        // Speech resumes right after the pause, so the window gets a warm-up prefix.
        {"warm-up after a short pause", grid - F, grid + F, true, {grid, true}},
        // A pause longer than 200 ms after the start: no warm-up needed.
        {"no warm-up in a long pause", grid - F, grid + 10 * F, true, {grid, false}},
        // Beyond the coarse search (±4 s) nothing is quiet: the fine search keeps the grid point.
        {"quiet moment too far away", grid - 60 * F - F, grid - 60 * F + F, false, {grid, false}},
    };
    for (const auto& test : cases) {
        auto samples = steady(n, 0.4f);
        for (auto index = test.quietFirst; index < test.quietLast; ++index) samples[static_cast<std::size_t>(index)] = 0;
        const ArrayAudioSampleSource source(std::move(samples));
        const ChunkProcessor processor(source, n);
        const auto starts = processor.quietChunkStarts(239360, grid, test.allowWarmup);
        ASSERT_EQ(starts.size(), 2u) << test.name;
        EXPECT_EQ(starts[0], (Decision{0, false})) << test.name;
        EXPECT_EQ(starts[1], test.expected) << test.name;
    }
}

TEST(ChunkPlanningTest, QuietStartsNeverLeaveTheOverlapWithThePreviousWindow) {
    // Silence at the very start of the search range of the second grid point, which lies before
    // the previous start could allow: with a short window (C = 20 frames, S = 10 frames) the
    // latest start is the previous start + 14 frames.
    constexpr std::int64_t n = 60 * F;
    auto samples = steady(n, 0.4f);
    for (std::int64_t index = 24 * F; index < 26 * F; ++index) samples[static_cast<std::size_t>(index)] = 0;
    const ArrayAudioSampleSource source(std::move(samples));
    const ChunkProcessor processor(source, n);
    const auto starts = processor.quietChunkStarts(20 * F, 10 * F, false);
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t index = 1; index < starts.size(); ++index) {
        EXPECT_GT(starts[index].start, starts[index - 1].start);
        EXPECT_LE(starts[index].start, starts[index - 1].start + 14 * F) << index;
        EXPECT_EQ(starts[index].start % F, 0);
    }
}

TEST(ChunkPlanningTest, SpeechEndAndResumptionAreMeasuredInBlocks) {
    auto samples = steady(200000, 0.2f);
    for (std::size_t index = 100000; index < samples.size(); ++index) samples[index] = 0;
    const ArrayAudioSampleSource source(samples);
    const ChunkProcessor processor(source, 200000);
    // The block [98,880, 100,160) from the end is the last one with sound.
    EXPECT_EQ(processor.speechEndSample(), 100160);

    struct Case {
        std::int64_t from;
        bool expected;
    };
    // Sound resumes at 100,000 in reverse: silence from 100,000 on, sound before. Only ten full
    // quiet blocks say no: silence that ends with the recording sooner, even by one sample and
    // with a short tenth block, says yes.
    for (const auto& test : std::vector<Case>{
             {99000, true}, {100000, false}, {199900, true}, {196800, false}, {196801, true}, {197020, true}}) {
        EXPECT_EQ(processor.speechResumesSoon(test.from), test.expected) << test.from;
    }
    auto pause = steady(20000, 0.2f);
    for (std::size_t index = 5000; index < 5000 + 3000; ++index) pause[index] = 0;
    const ArrayAudioSampleSource pauseSource(pause);
    const ChunkProcessor pauseProcessor(pauseSource, 20000);
    EXPECT_TRUE(pauseProcessor.speechResumesSoon(5000)) << "sound again within 200 ms";
    EXPECT_NEAR(pauseProcessor.meanSquareEnergy(0, 100), 0.04f, 1e-6f);
    EXPECT_FLOAT_EQ(pauseProcessor.meanSquareEnergy(5000 + 1500, 1000), 0.0f);
    EXPECT_FLOAT_EQ(pauseProcessor.meanSquareEnergy(30000, 1000), 0.0f) << "outside the recording";
}

TEST(ChunkPlanningTest, TheLastWindowIsTrimmedToTheSpeechAndBackFilled) {
    const ArrayAudioSampleSource source(std::vector<float>(300000, 0.1f));
    const ChunkProcessor processor(source, 300000);
    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t prefix;
        std::optional<std::int64_t> speechEnd;
        std::optional<Geometry> expected;
    };
    const std::vector<Case> cases{
        // Without trimming the last window reads from its start to the end.
        {"untrimmed", 207360, 0, std::nullopt, Geometry{207360, 0, 446720, 300000, 207360, 300000, 0, true}},
        // With trimming it reaches back over 114 frames the previous window already covered.
        {"back-filled", 207360, 0, 300000, Geometry{207360, 145920, 300800, 300000, 61440, 300000, 0, true}},
        // Its reading stops at the end of speech.
        {"trimmed at the end of speech", 207360, 0, 299900,
         Geometry{207360, 145920, 300800, 300000, 61440, 299900, 0, true}},
        // Speech that ends well before the recording: the window reads up to the end of speech,
        // but its own audio still reaches the end of the recording, so it stays the last window
        // (with its tail pass) and takes no more prefix than that leaves room for.
        {"speech ended earlier", 207360, 0, 290000,
         Geometry{207360, 145920, 300800, 300000, 61440, 290000, 0, true}},
        // A window that starts after the speech has ended is not made.
        {"after the speech", 280000, 0, 270000, std::nullopt},
        // The first window is never back-filled.
        {"first window", 0, 0, 100000, Geometry{0, 0, 239360, 239360, 0, 239360, 0, false}},
        {"past the end", 300000, 0, std::nullopt, std::nullopt},
        // A warm-up prefix shifts the read start and the global frame offset.
        {"warm-up prefix", 100000, 8960, std::nullopt, Geometry{100000, 8960, 330400, 300000, 91040, 300000, 0, true}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(processor.windowGeometry(test.start, test.prefix, 239360, 0, test.speechEnd), test.expected) << test.name;
    }
}

} // namespace
} // namespace halvenmoor
