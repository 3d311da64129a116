/*
 * Runs Nemotron3Diarizer end to end on tiny model bundles that the fixture writes to a temporary
 * folder. In streaming use audio enters through appendAudio, processBufferedAudio returns the
 * chunks whose context is complete, and finishStream flushes the rest and closes the stream until
 * reset. processComplete handles a whole recording and serves as the reference for streaming, for
 * the split graph and for speech masks. The step and segments functions are also called directly
 * with inputs whose results can be worked out by hand.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Diarizer.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace halvenmoor {
namespace {

using platform::MLComputeUnits;
using testing::alternatingTone;
using testing::sigmoid;

// Joins the chunks in the order given. Since each holds only its core frames, the result lines up
// with the probabilities of a whole recording.
std::vector<float> concatenated(const std::vector<Nemotron3ChunkResult>& results) {
    std::vector<float> values;
    for (const auto& result : results) values.insert(values.end(), result.probabilities.begin(), result.probabilities.end());
    return values;
}

// The start value is a std::int64_t because std::accumulate sums in the type of that argument.
std::int64_t frames(const std::vector<Nemotron3ChunkResult>& results) {
    return std::accumulate(results.begin(), results.end(), std::int64_t{0},
                           [](std::int64_t sum, const auto& result) { return sum + result.frameCount; });
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder.
class Nemotron3DiarizerTest : public ::testing::Test {
protected:
    // These two files do not depend on the configuration, so they are written once, ahead of any
    // load from the folder.
    Nemotron3DiarizerTest() {
        folder.write("learnable_sil_emb.bin", testing::floatBytes(testing::tinySilenceEmbedding()));
        folder.write("pre_encode_proj_t.bin", testing::floatBytes(testing::identityProjection()));
    }

    // Writes the bundle before loading it, in the layout that splitGraph asks for. A test may call
    // this for both layouts, since smallGeometry gives each its own file name and neither
    // overwrites the other.
    Nemotron3Diarizer diarizer(const Nemotron3Config& config) {
        if (config.splitGraph) {
            testing::writeTinyNemotron3SplitBundle(folder / config.modelFileName, config);
        } else {
            testing::writeTinyNemotron3Bundle(folder / config.modelFileName, config);
        }
        return Nemotron3Diarizer(config, Nemotron3Models::load(config, folder.path(), MLComputeUnits::cpuOnly));
    }

    // A core of two encoder frames is 16 mel frames, or 2560 samples, so even a short recording
    // passes through many chunks.
    static Nemotron3Config smallGeometry(bool split = false) {
        return Nemotron3Config(2, 1, 1, 3, 24, 2, split ? "TinySplit.mlmodelc" : "Tiny.mlmodelc", split);
    }

    testsupport::TemporaryDirectory folder;
};

TEST_F(Nemotron3DiarizerTest, Fast128StreamsEndExactlyAtTheAudiosLastFrame) {
    auto d = diarizer(Nemotron3Config::fast128());
    d.reset();
    EXPECT_TRUE(d.finishStream().empty()) << "nothing appended";

    d.reset();
    // One second falls short of the 1056 mel frames the first chunk waits for, 1024 of core and 32
    // of right context, so nothing comes out before the flush. The flush then gives (16000 + 112)
    // / 160 + 1 = 101 frames in integer arithmetic.
    d.appendAudio(alternatingTone(16000));
    EXPECT_TRUE(d.processBufferedAudio().empty());
    const auto oneSecond = d.finishStream();
    ASSERT_EQ(oneSecond.size(), 1u);
    EXPECT_EQ(oneSecond[0].frameCount, 101);
    EXPECT_EQ(oneSecond[0].probabilities.size(), 101u * 8);

    d.reset();
    // 320000 samples make 2001 frames. The first chunk takes 1024 as its core; the second would
    // need frames up to 2080, so its 977 frames wait for finishStream.
    d.appendAudio(alternatingTone(320000));
    const auto buffered = d.processBufferedAudio();
    ASSERT_EQ(buffered.size(), 1u);
    EXPECT_EQ(buffered[0].frameCount, 1024);
    const auto finished = d.finishStream();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].frameCount, 977);
    EXPECT_EQ(d.streamedFrameCount(), 2001);

    EXPECT_TRUE(d.finishStream().empty());
    EXPECT_TRUE(d.processBufferedAudio().empty());
    EXPECT_EQ(d.streamedFrameCount(), 2001);
    try {
        d.appendAudio(alternatingTone(160));
        ADD_FAILURE() << "audio accepted after the stream was finished";
    } catch (const Nemotron3Error& error) {
        EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
    }
    // The rejected 160 samples were not counted, so a refused append leaves the frontend as it
    // was.
    EXPECT_EQ(d.frontend().samplesReceived(), 320000);
    d.reset();
    d.appendAudio(alternatingTone(160));
    EXPECT_EQ(d.frontend().samplesReceived(), 160);
}

TEST_F(Nemotron3DiarizerTest, StreamingInPiecesEqualsTheWholeRecording) {
    // Small chunks with left context: many chunks, FIFO overflow and cache compression.
    const auto audio = alternatingTone(48000 + 123);
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split graph" : "monolithic");
        auto d = diarizer(smallGeometry(split));
        const auto whole = d.processComplete(audio);
        EXPECT_EQ(whole.frameCount, (48123 + 112) / 160 + 1);
        // Confirms that the recording is long enough for the comparison below to include cache
        // compression.
        EXPECT_TRUE(d.state().spkcacheCompressed);
        EXPECT_EQ(d.lastProfile().skippedChunks, 0);
        EXPECT_EQ(d.lastProfile().chunkCount, 19); // cores of 16 mel frames over 301

        // The whole-recording pass left its state in this object, so the stream has to start from
        // a reset.
        d.reset();
        std::vector<Nemotron3ChunkResult> results;
        // Sizes below, above and off the 160-sample hop, used in rotation. The 48123 samples take
        // two full rounds and part of a third, whose last piece is cut from 16000 to the 9622 that
        // remain.
        const std::size_t pieces[] = {1, 159, 2000, 7, 16000};
        for (std::size_t at = 0, piece = 0; at < audio.size(); ++piece) {
            const auto size = std::min(pieces[piece % 5], audio.size() - at);
            d.appendAudio(std::span(audio).subspan(at, size));
            at += size;
            for (auto& result : d.processBufferedAudio()) results.push_back(std::move(result));
        }
        for (auto& result : d.finishStream()) results.push_back(std::move(result));
        EXPECT_EQ(frames(results), whole.frameCount);
        EXPECT_EQ(d.streamProfile().chunkCount, 19);
        const auto streamed = concatenated(results);
        ASSERT_EQ(streamed.size(), whole.probabilities.size());
        for (std::size_t i = 0; i < streamed.size(); ++i) ASSERT_NEAR(streamed[i], whole.probabilities[i], 1e-5f) << i;
        // Guards against a match between two constant outputs: the values must show both quiet and
        // loud stretches.
        const auto [low, high] = std::minmax_element(streamed.begin(), streamed.end());
        EXPECT_LT(*low, 0.01f) << "the quiet stretches are silent";
        EXPECT_GT(*high, 0.1f) << "the loud stretches show";
    }
}

TEST_F(Nemotron3DiarizerTest, SplitGraphAgreesWithTheMonolithicModel) {
    const auto audio = alternatingTone(24000);
    auto monolithic = diarizer(smallGeometry());
    auto split = diarizer(smallGeometry(true));
    const auto a = monolithic.processComplete(audio);
    const auto b = split.processComplete(audio);
    // Equal frame counts come first, because the loop indexes both results by the size of one.
    ASSERT_EQ(a.frameCount, b.frameCount);
    for (std::size_t i = 0; i < a.probabilities.size(); ++i) ASSERT_NEAR(a.probabilities[i], b.probabilities[i], 1e-4f) << i;
}

TEST_F(Nemotron3DiarizerTest, ASilentSpeechMaskSkipsEveryChunk) {
    auto d = diarizer(smallGeometry());
    const auto audio = alternatingTone(8000);
    // The mask has 100 entries for 51 frames; the surplus is accepted and adds no output.
    const auto skipped = d.processComplete(audio, std::vector<bool>(100, false));
    EXPECT_EQ(skipped.frameCount, 51);
    // Skipped chunks still deliver zeros for their frames, which keeps later frames at their
    // proper times.
    EXPECT_EQ(skipped.probabilities, std::vector<float>(51 * 8, 0.0f));
    EXPECT_EQ(d.lastProfile().chunkCount, 0);
    EXPECT_EQ(d.lastProfile().skippedChunks, 4); // cores of 16 mel frames over 51
    // Skipping leaves the streaming state equal to a new one, so silence does not enter the FIFO
    // or the speaker cache.
    EXPECT_EQ(d.state(), Nemotron3StreamingState(smallGeometry()));

    // Speech in the second chunk's core only: that chunk runs, the others stay zero.
    std::vector<bool> mask(51, false);
    // Frame 20 is in the second core, frames 16 to 31, but also in the right context of the first
    // chunk, frames 16 to 23. The first chunk is still skipped, so only the core decides.
    mask[20] = true;
    const auto partly = d.processComplete(audio, mask);
    EXPECT_EQ(d.lastProfile().chunkCount, 1);
    EXPECT_EQ(d.lastProfile().skippedChunks, 3);
    EXPECT_EQ(std::count(partly.probabilities.begin(), partly.probabilities.begin() + 16 * 8, 0.0f), 16 * 8);
    EXPECT_NE(std::count(partly.probabilities.begin() + 16 * 8, partly.probabilities.begin() + 32 * 8, 0.0f), 16 * 8);
}

TEST_F(Nemotron3DiarizerTest, StepTurnsKnownFeaturesIntoKnownProbabilities) {
    const auto config = smallGeometry();
    auto d = diarizer(config);
    // Four encoder frames (left context, two core frames, right context); speaker k of frame i
    // has logit i - k in band k of the frame's first mel frame.
    std::vector<float> features(static_cast<std::size_t>(config.chunkMelFrames() * 128), 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k) features[static_cast<std::size_t>(i * 8 * 128 + k)] = float(i - k);
    // Of 32 mel frames, 8 on either side are context, which leaves 16. Output frame 9 falls in
    // encoder frame 1 + 9 / 8 = 2, so speaker 3 is expected at sigmoid(-1).
    const auto result = d.step(features, 32, 8, 8);
    EXPECT_EQ(result.frameCount, 16);
    ASSERT_EQ(result.probabilities.size(), 16u * 8);
    for (int t = 0; t < 16; ++t)
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(result.probabilities[static_cast<std::size_t>(t * 8 + k)], sigmoid(float(1 + t / 8 - k)), 1e-6f);
    // A direct step does not advance the stream position, yet it does push its two core encoder
    // frames into the FIFO.
    EXPECT_EQ(d.streamedFrameCount(), 0);
    EXPECT_EQ(d.state().fifoLength, 2);
}

/// Same speakers in the same order, bounds equal up to the last bit or two of a float product.
void expectSegments(const std::vector<Nemotron3Segment>& actual, const std::vector<Nemotron3Segment>& expected) {
    // Ends this helper before the loop could index past the shorter vector; the calling test
    // carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].speakerIndex, expected[i].speakerIndex) << i;
        EXPECT_NEAR(actual[i].startSeconds, expected[i].startSeconds, 1e-6f) << i;
        EXPECT_NEAR(actual[i].endSeconds, expected[i].endSeconds, 1e-6f) << i;
    }
}

TEST(Nemotron3Segments, RunsAboveTheThresholdLongEnoughBecomeSegments) {
    // Single-precision arithmetic decides: 3 × 0.01 equals 0.03, 20 × 0.01 is just below 0.2.
    const auto run = [](std::int64_t first, std::int64_t length, std::int64_t total, float value = 0.9f) {
        std::vector<float> p(static_cast<std::size_t>(total * 2), 0.0f);
        for (std::int64_t t = first; t < first + length; ++t) p[static_cast<std::size_t>(t * 2)] = value;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        // Kept apart from the vector so that a case can claim more frames than it has values: the
        // last one says 50 and supplies 3, and the segment ends with the values.
        std::int64_t frameCount;
        float minimum;
        std::vector<Nemotron3Segment> expected;
    };
    // A segment starts at its first frame and ends after its last one: frames 2 to 4 at 0.01 s
    // each span 0.02 to 0.05. A run must lie above the threshold, while its duration only has to
    // reach the minimum.
    const Case cases[] = {
        {"exactly the threshold is inactive", run(2, 5, 10, 0.5f), 10, 0.0f, {}},
        {"three frames reach 0.03", run(2, 3, 10), 10, 0.03f, {{0, 0.02f, 0.05f}}},
        {"three frames miss 0.04", run(2, 3, 10), 10, 0.04f, {}},
        {"twenty frames miss 0.2", run(0, 20, 30), 30, 0.2f, {}},
        {"twenty-one frames reach 0.2", run(0, 21, 30), 30, 0.2f, {{0, 0.0f, 0.21f}}},
        {"a run to the last frame ends at the end", run(25, 5, 30), 30, 0.0f, {{0, 0.25f, 0.3f}}},
        {"frame count past the values", run(0, 3, 3), 50, 0.0f, {{0, 0.0f, 0.03f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSegments(Nemotron3Diarizer::segments(c.probabilities, c.frameCount, 2, 0.5f, 0.01f, c.minimum), c.expected);
    }

    // Speakers starting together stay in speaker order; later starts follow; no gaps bridged.
    const std::vector<float> p{0, 0, 0, //
                               1, 1, 0, //
                               1, 1, 1, //
                               0, 1, 1, //
                               1, 0, 0};
    // Speaker 0 is active in frames 1 and 2 and again in 4. The single inactive frame between them
    // is enough to give two segments, and the second is sorted by its start after those of the
    // other speakers.
    const std::vector<Nemotron3Segment> expected{
        {0, 0.01f, 0.03f}, {1, 0.01f, 0.04f}, {2, 0.02f, 0.04f}, {0, 0.04f, 0.05f}};
    expectSegments(Nemotron3Diarizer::segments(p, 5, 3, 0.5f, 0.01f, 0.0f), expected);
}

} // namespace
} // namespace halvenmoor
