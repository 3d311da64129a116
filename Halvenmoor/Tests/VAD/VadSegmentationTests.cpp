/*
 * Tests how chunk probabilities become speech segments and stream events. The segmentation tests
 * need no model: they script the probabilities, pass them in with a total sample count and compare
 * the resulting spans. The streaming tests push constant chunks through a tiny model that returns
 * the fill value, so they script the same kind of sequence end to end. Both rest on a high
 * threshold that opens speech, a lower one that begins a pause, a minimum pause and a padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Halvenmoor/Tests/VAD/TinyVadModels.hpp"
#include "Halvenmoor/VAD/VadManager.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

constexpr std::int64_t chunk = 4096;

// The voice flag is set at 0.85, but segments follow the probability itself: a later case opens
// one at 0.7, where this flag is false.
std::vector<VadResult> resultsOf(const std::vector<float>& probabilities) {
    std::vector<VadResult> results;
    for (const float p : probabilities) results.push_back({p, p >= 0.85f, 0, VadState::initial()});
    return results;
}

/// `count` chunks of `p`, appended.
void append(std::vector<float>& probabilities, std::size_t count, float p) { probabilities.insert(probabilities.end(), count, p); }

std::vector<std::pair<std::int64_t, std::int64_t>> inSamples(const std::vector<VadSegment>& segments) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto& segment : segments)
        spans.emplace_back(std::llround(segment.startTime * 16000), std::llround(segment.endTime * 16000));
    return spans;
}

VadSegmentationConfig withSplit(float silenceThresholdForSplit, bool useLongest) {
    return VadSegmentationConfig(0.15, 0.75, 14.0, 0.1, silenceThresholdForSplit, std::nullopt, 0.15f, 0.098, useLongest);
}

TEST(VadSegmentation, ThirtySecondsOfSpeechAreCutBeforeFourteenSeconds) {
    const VadManager vad(VadConfig{}, std::shared_ptr<platform::MLModel>());
    std::vector<float> probabilities;
    // 480000 samples are 117.2 chunks, so 118 are needed, and the last reaches past the end of the
    // signal.
    append(probabilities, 118, 0.95f);
    const auto segments = vad.segmentSpeech(resultsOf(probabilities), 480000);
    ASSERT_EQ(segments.size(), 3u);
    // With no pause to use, the first segment stops at chunk 53 and the next starts at chunk 54.
    // Padded, that is 53 * 4096 + 1600 = 218688 samples or 13.668 s, and 54 * 4096 - 1600 = 219584
    // samples or 13.724 s. Chunks 107 and 108 give the second pair in the same way.
    const std::vector<std::pair<double, double>> expected{{0.0, 13.668}, {13.724, 27.492}, {27.548, 30.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(segments[i].startTime, expected[i].first, 1e-9);
        EXPECT_NEAR(segments[i].endTime, expected[i].second, 1e-9);
    }
    // Without a limit nothing is split.
    VadSegmentationConfig unlimited;
    unlimited.maxSpeechDuration = std::numeric_limits<double>::infinity();
    EXPECT_EQ(inSamples(vad.segmentSpeech(resultsOf(probabilities), 480000, unlimited)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 480000}}));
}

TEST(VadSegmentation, OverLongSpeechIsSplitAtTheBestPause) {
    const VadManager vad(VadConfig{}, std::shared_ptr<platform::MLModel>());
    // Speech with a two-chunk pause (lowest 0.2) from chunk 20 and a three-chunk pause (lowest
    // 0.5) from chunk 40; neither closes the segment.
    std::vector<float> probabilities;
    // The 70 chunks last 17.92 s, beyond the 14 s limit, and one split is enough: even after the
    // earlier pause only 48 chunks remain, about 12.3 s.
    append(probabilities, 20, 0.9f);
    append(probabilities, 1, 0.2f);
    append(probabilities, 1, 0.4f);
    append(probabilities, 18, 0.9f);
    append(probabilities, 3, 0.5f);
    append(probabilities, 27, 0.9f);
    const std::int64_t total = 70 * chunk;
    const std::int64_t pad = 1600;
    const std::int64_t first = 20 * chunk, firstBack = 22 * chunk;
    const std::int64_t second = 40 * chunk, secondBack = 43 * chunk;
    // Each case names where the first segment stops and where the next resumes. A pause is
    // preferred when its lowest probability is under the split threshold: 0.6 admits both, 0.1
    // neither, and the default only the one that dips to 0.2. Both 0.1 cases pick the second
    // pause, which is the longest as well as the last.
    const struct {
        VadSegmentationConfig config;
        std::int64_t cut;
        std::int64_t resume;
    } cases[] = {
        {VadSegmentationConfig(), first, firstBack},      // the only preferred pause, though shorter
        {withSplit(0.6f, true), second, secondBack},      // the longest preferred pause
        {withSplit(0.1f, true), second, secondBack},      // none preferred: the longest
        {withSplit(0.1f, false), second, secondBack},     // none preferred: the last
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inSamples(vad.segmentSpeech(resultsOf(probabilities), total, c.config)),
                  (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, c.cut + pad}, {c.resume - pad, total}}))
            << "split threshold " << c.config.silenceThresholdForSplit;
    }
}

TEST(VadSegmentation, PausesClosePaddingSharesGapsAndShortSpeechIsDropped) {
    const VadManager vad(VadConfig{}, std::shared_ptr<platform::MLModel>());
    // A segment closes on its fourth quiet chunk and ends where the pause began.
    std::vector<float> twoTurns;
    append(twoTurns, 2, 0.1f);
    append(twoTurns, 3, 0.9f);
    append(twoTurns, 5, 0.1f);
    append(twoTurns, 2, 0.9f);
    // The last chunk is 100 samples short, so the second segment must end at the total: neither
    // the chunk edge nor the padding may carry it past the signal.
    const std::int64_t total = 12 * chunk - 100;
    EXPECT_EQ(inSamples(vad.segmentSpeech(resultsOf(twoTurns), total)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{2 * chunk - 1600, 5 * chunk + 1600},
                                                                  {10 * chunk - 1600, total}}));

    // A wide padding on segments one chunk apart: they meet in the middle of the gap.
    VadSegmentationConfig widePadding;
    // 0.25 s is 4000 samples, and two such pads do not fit in a gap of 4096, so each side gets
    // 2048. The cut also comes one chunk earlier than with the default padding, at 52 instead of
    // 53.
    widePadding.speechPadding = 0.25;
    std::vector<float> speech;
    append(speech, 60, 0.9f);
    const auto segments = inSamples(vad.segmentSpeech(resultsOf(speech), 60 * chunk, widePadding));
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].second, 52 * chunk + 2048);
    EXPECT_EQ(segments[1].first, 52 * chunk + 2048);

    // A negative threshold of 0.5: 0.6 keeps a segment open but cannot open one.
    VadSegmentationConfig negative;
    negative.negativeThreshold = 0.5f;
    std::vector<float> hovering;
    append(hovering, 2, 0.6f);
    // The one value here that opens a segment. The opening threshold follows the negative one: 0.5
    // plus the offset of 0.15 is 0.65, which 0.7 passes and 0.6 does not. The later 0.6 chunks
    // stay above 0.5 and hold the segment open up to chunk 8.
    append(hovering, 1, 0.7f);
    append(hovering, 5, 0.6f);
    append(hovering, 4, 0.1f);
    EXPECT_EQ(inSamples(vad.segmentSpeech(resultsOf(hovering), 12 * chunk, negative)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{2 * chunk - 1600, 8 * chunk + 1600}}));

    // Speech only in a final chunk shorter than the minimum speech.
    EXPECT_TRUE(vad.segmentSpeech(resultsOf({0.1f, 0.1f, 0.9f}), 2 * chunk + 1000).empty());
    EXPECT_TRUE(vad.segmentSpeech(resultsOf({0.9f}), 0).empty());
    EXPECT_TRUE(vad.segmentSpeech({}, 1000).empty());
}

TEST(VadSegmentation, ConfigurationsOutsideTheirRangesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto make = [](double minSpeech, double minSilence, double maxSpeech, double padding, float split,
                         std::optional<float> negative, float offset, double atMax) {
        return VadSegmentationConfig(minSpeech, minSilence, maxSpeech, padding, split, negative, offset, atMax, true);
    };
    // The bounds themselves are allowed: zero for the durations, the padding, the split threshold
    // and the offset, and 1.0 for the negative threshold. Infinity passes as a speech limit, while
    // zero is refused there.
    EXPECT_NO_THROW(make(0, 0, std::numeric_limits<double>::infinity(), 0, 0, 1.0f, 0, 0));
    EXPECT_THROW(make(-0.1, 0.75, 14, 0.1, 0.3f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, -1, 14, 0.1, 0.3f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    // Ordering comparisons with NaN are false, so a plain test for values at or below zero would
    // let it through.
    EXPECT_THROW(make(0.15, 0.75, nan, 0.1, 0.3f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 14, -0.1, 0.3f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 14, 0.1, 1.5f, std::nullopt, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 14, 0.1, 0.3f, -0.2f, 0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 14, 0.1, 0.3f, std::nullopt, -0.15f, 0.098), std::invalid_argument);
    EXPECT_THROW(make(0.15, 0.75, 14, 0.1, 0.3f, std::nullopt, 0.15f, -1), std::invalid_argument);

    // 0.85 less the offset of 0.15 is 0.7. For 0.1 the difference is -0.05, which no probability
    // could fall below, so the result is held at 0.01.
    EXPECT_FLOAT_EQ(VadSegmentationConfig().effectiveNegativeThreshold(0.85f), 0.7f);
    EXPECT_FLOAT_EQ(VadSegmentationConfig().effectiveNegativeThreshold(0.1f), 0.01f);
}

// Streaming: the tiny model scores a chunk filled with p as p.
struct StreamCase {
    const char* name;
    // Gives way when the config sets a negative threshold: with 0.3 there, 0.5 already opens
    // speech although this value is 0.85.
    float defaultThreshold;
    VadSegmentationConfig config;
    std::vector<float> probabilities;
    /// (chunk index, kind, sample index) of every event.
    std::vector<std::tuple<std::size_t, VadStreamEvent::Kind, std::int64_t>> events;
};

VadSegmentationConfig streamConfig(double minSilence, std::optional<float> negative) {
    VadSegmentationConfig config;
    config.minSilenceDuration = minSilence;
    config.negativeThreshold = negative;
    return config;
}

TEST(VadStreaming, HysteresisReportsOneStartAndOneEnd) {
    using Kind = VadStreamEvent::Kind;
    const auto start = Kind::speechStart;
    const auto end = Kind::speechEnd;
    // An event carries the chunk that reports it and the sample it refers to, which lies further
    // back. In the first case chunk 8 is the fourth quiet one, so the end is reported there but
    // placed at 5 * 4096 + 1600 = 22080. In the second, 0.8 lies between 0.7 and 0.85, so the
    // pause keeps counting from chunk 1 and is long enough at chunk 4. A start in chunk 0 would be
    // padded to -1600 and is held at zero.
    const std::vector<StreamCase> cases{
        {"start padded back, end on the fourth quiet chunk", 0.85f, {}, {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
         {{3, start, 3 * chunk - 1600}, {8, end, 5 * chunk + 1600}}},
        {"first chunk starts at zero; the band neither ends nor restarts a pause", 0.85f, {}, {0.9f, 0.1f, 0.8f, 0.1f, 0.1f, 0.9f},
         {{0, start, 0}, {4, end, chunk + 1600}, {5, start, 5 * chunk - 1600}}},
        {"speech comes back before the pause is long enough", 0.85f, {}, {0.9f, 0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f},
         {{0, start, 0}}},
        {"no minimum pause ends at once", 0.85f, streamConfig(0, std::nullopt), {0.9f, 0.1f, 0.9f},
         {{0, start, 0}, {1, end, chunk + 1600}, {2, start, 2 * chunk - 1600}}},
        {"a negative threshold sets both thresholds", 0.85f, streamConfig(0.75, 0.3f), {0.4f, 0.5f, 0.35f, 0.2f, 0.2f, 0.2f, 0.2f},
         {{1, start, chunk - 1600}, {6, end, 3 * chunk + 1600}}},
        {"the quiet threshold never drops below 0.01", 0.1f, {}, {0.2f, 0.02f, 0.02f, 0.02f, 0.02f, 0.005f, 0.005f, 0.005f, 0.005f},
         {{0, start, 0}, {8, end, 5 * chunk + 1600}}},
    };
    testsupport::TemporaryDirectory folder;
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    const auto model = platform::MLModel::load(testing::writeTinyVadModel(folder.path() / "vad.mlmodelc"), configuration);
    for (const auto& c : cases) {
        VadManager vad(VadConfig{c.defaultThreshold, false, platform::MLComputeUnits::cpuOnly}, model);
        auto state = VadManager::makeStreamState();
        std::vector<std::tuple<std::size_t, VadStreamEvent::Kind, std::int64_t>> events;
        for (std::size_t i = 0; i < c.probabilities.size(); ++i) {
            const auto step = vad.processStreamingChunk(std::vector<float>(chunk, c.probabilities[i]), state, c.config);
            EXPECT_FLOAT_EQ(step.probability, c.probabilities[i]);
            state = step.state;
            if (step.event) events.emplace_back(i, step.event->kind, step.event->sampleIndex);
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(state.processedSamples, static_cast<std::int64_t>(c.probabilities.size()) * chunk);
    }
}

TEST(VadStreaming, TimesAreRoundedAndStreamsStayIndependent) {
    testsupport::TemporaryDirectory folder;
    const auto model = platform::MLModel::load(testing::writeTinyVadModel(folder.path() / "vad.mlmodelc"));
    VadManager vad(VadConfig{}, model);
    // The start lies at 3 * 4096 - 1600 = 10688 samples, or 0.668 s. One decimal makes that 0.7
    // and three keep it, while the sample index stays exact.
    for (const auto& [resolution, expected] : std::vector<std::pair<int, double>>{{1, 0.7}, {3, 0.668}}) {
        auto state = VadManager::makeStreamState();
        std::optional<VadStreamEvent> event;
        for (const float p : {0.1f, 0.1f, 0.1f, 0.9f}) {
            const auto step = vad.processStreamingChunk(std::vector<float>(chunk, p), state, {}, true, resolution);
            state = step.state;
            event = step.event;
        }
        ASSERT_TRUE(event);
        EXPECT_EQ(event->sampleIndex, 10688);
        ASSERT_TRUE(event->time);
        EXPECT_DOUBLE_EQ(*event->time, expected);
    }

    // A short chunk counts as given; two interleaved streams match each stream alone.
    const auto shortStep = vad.processStreamingChunk(std::vector<float>(2000, 0.1f), VadManager::makeStreamState());
    // The model gets a chunk filled up to 4096, but the stream position moves by the 2000 samples
    // given; counting the filling would shift later events.
    EXPECT_EQ(shortStep.state.processedSamples, 2000);
    EXPECT_FALSE(shortStep.event);

    // Stream a starts in chunk 0 and ends in chunk 4, its fourth quiet one, while b starts in
    // chunk 2. An event leaking into the other stream would therefore show.
    const std::vector<float> a{0.9f, 0.1f, 0.1f, 0.1f, 0.1f}, b{0.1f, 0.1f, 0.9f, 0.9f, 0.1f};
    const auto alone = [&](const std::vector<float>& ps) {
        std::vector<VadStreamResult> steps;
        auto state = VadManager::makeStreamState();
        for (const float p : ps) {
            steps.push_back(vad.processStreamingChunk(std::vector<float>(chunk, p), state));
            state = steps.back().state;
        }
        return steps;
    };
    const auto aloneA = alone(a), aloneB = alone(b);
    auto stateA = VadManager::makeStreamState(), stateB = VadManager::makeStreamState();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto stepA = vad.processStreamingChunk(std::vector<float>(chunk, a[i]), stateA);
        const auto stepB = vad.processStreamingChunk(std::vector<float>(chunk, b[i]), stateB);
        EXPECT_EQ(stepA.event, aloneA[i].event);
        EXPECT_EQ(stepB.event, aloneB[i].event);
        // The hidden state grows by one per chunk, so if the manager kept it between calls, stream
        // a would count the chunks of b as well.
        EXPECT_EQ(stepA.state.modelState, aloneA[i].state.modelState);
        stateA = stepA.state;
        stateB = stepB.state;
    }
}

} // namespace
} // namespace halvenmoor
