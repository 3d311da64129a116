// The streaming window's seam merge on tiny scripted models, and the helpers that turn a
// hypothesis into text, token timings and a confidence.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"

#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using parakeettest::ScriptedToken;
using ::testing::ElementsAre;

// Vocabulary pieces the scripts below use; every other id reads "▁w<id>". Id 13, "▁ca", is the
// start of id 11, "▁cat", which lets a script model a word cut by a window's end, and id 3 is a
// sentence end without a word marker.
const std::map<int, std::string> pieces{{3, "."},          {10, "\u2581the"}, {11, "\u2581cat"},
                                        {12, "\u2581sat"}, {13, "\u2581ca"},  {14, "\u2581on"}};

// Only the boundary search differs from the default configuration: the remaining settings are read
// from it and passed back through the constructor in its argument order.
ASRConfig configWithBoundarySearch(int frames) {
    const auto& base = ASRConfig::defaultConfig();
    TdtConfig tdt = base.tdtConfig();
    tdt.boundarySearchFrames = frames;
    return ASRConfig(base.sampleRate(), tdt, base.encoderHiddenSize(), base.parallelChunkConcurrency(),
                     base.streamingEnabled(), base.streamingThreshold(), base.melChunkContextOverride(),
                     base.dualDecodeArbitration(), base.seamGapRepair(), base.seamGapRepairMinGapSeconds());
}

class WindowTranscriptionTest : public ::testing::Test {
protected:
    /// A v2 recognizer whose window decodes into `script`, with audio loud at the script's frames.
    std::shared_ptr<AsrManager> recognizer(const std::vector<ScriptedToken>& script, int boundarySearchFrames = 20) {
        // A test may build several recognizers, so each gets its own folder ("set1", "set2", ...)
        // and no model set overwrites another.
        const fs::path folder = root.path() / ("set" + std::to_string(++sets));
        parakeettest::writeFiles(folder, parakeettest::repositoryFiles(AsrModelVersion::v2, script, pieces, scratch.path()));
        // window() makes its audio loud at these frames, so it has to be given the recognizer
        // built last; an earlier one would hear sound at the wrong places for its script.
        frames.clear();
        for (const auto& token : script) frames.push_back(token.frame);
        return std::make_shared<AsrManager>(configWithBoundarySearch(boundarySearchFrames),
                                            AsrModels::loadLocal(folder, AsrModelVersion::v2));
    }

    // The audio is 64,000 samples, which is 50 encoder frames of 1,280, so a scripted frame has to
    // stay below 50 to be heard. `windowStartFrame` places the window in the stream:
    // `previousTimestamps` are global frames, while the result's timestamps count from the
    // window's start.
    WindowTranscription window(AsrManager& manager, const std::vector<int>& previous,
                               const std::optional<std::vector<int>>& previousTimestamps, int windowStartFrame,
                               TdtDecoderState& state) {
        return manager.transcribeWindow(parakeettest::audioLoudAt(64000, frames), state, previous, previousTimestamps,
                                        windowStartFrame, false);
    }

    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
    std::vector<int> frames;
    int sets = 0;
};

TEST_F(WindowTranscriptionTest, DropsTokensThatRepeatTheAccumulatedOnes) {
    struct Case {
        const char* name;
        std::vector<ScriptedToken> script;
        std::vector<int> previous;
        int boundarySearchFrames;
        std::vector<int> tokens;
    };
    // Script entries are {frame, id}. In the second case the run 7, 8 sits one token into the
    // window, so the stray 1 before it goes as well and only 9 is left. The third case has the
    // same tokens, but a search of 1 doesn't reach a run starting at index 1, and all four stay.
    // The repeated sentence end is dropped although it is a single token.
    const std::vector<Case> cases{
        {"exact suffix-prefix overlap", {{2, 7}, {3, 8}, {4, 9}}, {5, 6, 7, 8}, 20, {9}},
        {"duplicate run after a stray token", {{2, 1}, {3, 7}, {4, 8}, {5, 9}}, {5, 6, 7, 8}, 20, {9}},
        {"duplicate run beyond the boundary search", {{2, 1}, {3, 7}, {4, 8}, {5, 9}}, {5, 6, 7, 8}, 1, {1, 7, 8, 9}},
        {"repeated sentence end", {{2, 3}, {3, 6}}, {5, 3}, 20, {6}},
        {"nothing in common", {{2, 6}, {3, 7}}, {1, 2}, 20, {6, 7}},
        {"first window", {{2, 6}, {3, 7}}, {}, 20, {6, 7}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto manager = recognizer(test.script, test.boundarySearchFrames);
        auto state = TdtDecoderState::make(2);
        // Without previous timestamps there is no seam to restart at, so the window continues on
        // the caller's state and only the token ids can reveal a repeat.
        const auto result = window(*manager, test.previous, std::nullopt, 0, state);
        EXPECT_EQ(result.tokens, test.tokens);
        // The expected lists all hold at least one token, so this assertion also guarantees that
        // the back() below has an element to read.
        ASSERT_EQ(result.timestamps.size(), test.tokens.size()) << "timestamps stay aligned with the tokens";
        ASSERT_EQ(result.confidences.size(), test.tokens.size());
        EXPECT_EQ(result.timestamps.back(), test.script.back().frame) << "window-relative frames";
        EXPECT_EQ(result.droppedPreviousCount, 0u);
        // The state follows what was decoded, not what survived the merge.
        EXPECT_EQ(state.lastToken, test.script.back().id) << "the caller's state is carried without a restart";
    }
}

TEST_F(WindowTranscriptionTest, RestartsAtThePreviousLastWordAndReconcilesTheSeam) {
    // The previous window ended «the cat» at global frames 100 and 104; this window starts at
    // frame 90, so it restarts at window frame 14 - 5 = 9 and reports what comes before only as
    // suppressed.
    struct Case {
        const char* name;
        std::vector<ScriptedToken> script;
        std::vector<int> previous;
        std::vector<int> tokens;
        std::vector<int> timestamps;
        // How many tokens the caller has to take off the end of what it already emitted, because
        // this window holds a better reading of them.
        std::size_t droppedPrevious;
    };
    // Adding 90 to a scripted frame gives its global one. In the first case "the" at frame 8 lies
    // before the restart at 9 and is suppressed, and "cat" at 15 is global 105, one frame from the
    // 104 already emitted, so only "sat" is new. In the second, "cat" at global 103 replaces the
    // cut "ca" at 104, which costs one previous token. In the third, "on" at global 130 repeats
    // nothing.
    const std::vector<Case> cases{
        {"the last word decoded again", {{8, 10}, {15, 11}, {30, 12}}, {10, 11}, {12}, {30}, 0},
        {"a cut word decoded in full", {{13, 11}, {30, 12}}, {10, 13}, {11, 12}, {13, 30}, 1},
        {"a new word", {{40, 14}}, {10, 11}, {14}, {40}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto manager = recognizer(test.script);
        auto state = TdtDecoderState::make(2);
        // A leftover that no script contains, which a restarted window must not decode from.
        state.lastToken = 42;
        const auto result = window(*manager, test.previous, std::vector<int>{100, 104}, 90, state);
        EXPECT_EQ(result.tokens, test.tokens);
        EXPECT_EQ(result.timestamps, test.timestamps);
        EXPECT_EQ(result.droppedPreviousCount, test.droppedPrevious);
        EXPECT_EQ(state.lastToken, test.script.back().id) << "the window ran on a fresh state";
    }
}

TEST_F(WindowTranscriptionTest, AOneTokenWordReadAgainIsNotDoubled) {
    // The stream so far is the one word «cat» at global frame 104; this window reads it again
    // there, then «sat».
    const auto manager = recognizer({{14, 11}, {30, 12}});
    // A lone word leaves no earlier word to anchor a restart on, so the word-level seam drops
    // nothing here. The repeat has to be found by id and time: frame 14 is global 104, exactly
    // where the word was emitted.
    auto state = TdtDecoderState::make(2);
    const auto result = window(*manager, {11}, std::vector<int>{104}, 90, state);
    EXPECT_EQ(result.tokens, std::vector<int>{12});
    EXPECT_EQ(result.timestamps, std::vector<int>{30});
    // Read at another time, the same word is said again and stays.
    const auto later = recognizer({{40, 11}});
    // Frame 40 is global 130, 26 frames after the first "cat", too far away to be the same
    // utterance of the word.
    auto fresh = TdtDecoderState::make(2);
    EXPECT_EQ(window(*later, {11}, std::vector<int>{104}, 90, fresh).tokens, std::vector<int>{11});
}

class RecognizerHelpersTest : public ::testing::Test {
protected:
    // The helpers under test need only the version and the vocabulary, so no model files are
    // written or loaded. Id 7 is a bare word marker, id 8 an empty piece, and 99 is left out to
    // serve as the unknown id.
    RecognizerHelpersTest() {
        AsrModels models;
        models.version = AsrModelVersion::v2;
        models.vocabulary = {{1, "\u2581Hello"}, {2, ","}, {3, "\u2581world"}, {4, "\u2581don"},
                             {5, "'"},           {6, "t"}, {7, "\u2581"},      {8, ""}};
        manager = std::make_shared<AsrManager>(ASRConfig::defaultConfig(), models);
    }
    std::shared_ptr<AsrManager> manager;
    testsupport::ScopedEnvironment environment;
};

TEST_F(RecognizerHelpersTest, JoinsPiecesIntoText) {
    // Each word marker becomes a space and the one at the start of the text is trimmed; pieces
    // without a marker attach to what precedes them.
    EXPECT_EQ(manager->convertTokensToText({1, 2, 3}), "Hello, world");
    EXPECT_EQ(manager->convertTokensToText({4, 5, 6}), "don't");
    EXPECT_EQ(manager->convertTokensToText({7, 99, 8, 1}), "Hello") << "unknown ids and empty pieces add nothing";
    EXPECT_EQ(manager->convertTokensToText({}), "");
    // One leading marker or space before the mark is ignored, but two are not, and a letter before
    // the mark rules the piece out, so ids 3 and 5 are missing from the set.
    EXPECT_EQ(ASRConstants::punctuationTokenIds(
                  {{1, "\u2581."}, {2, " ?"}, {3, "\u2581\u2581."}, {4, "\u3002"}, {5, "a."}, {6, "!"}}),
              (std::unordered_set<int>{1, 2, 4, 6}));
}

TEST_F(RecognizerHelpersTest, TokenTimingsFollowFramesDurationsAndTheEmissionDelay) {
    struct Case {
        std::optional<std::string> delay;
        double start;
    };
    // The token is at frame 10 and a frame lasts 0.08 s. Unset means a delay of one frame: (10 -
    // 1) × 0.08 = 0.72. "letters" doesn't parse and falls back to that, "-2" moves the start later
    // to 12 × 0.08 = 0.96, and "+3" moves it back to 7 × 0.08 = 0.56.
    for (const auto& test : {Case{std::nullopt, 0.72}, Case{"0", 0.8}, Case{"letters", 0.72}, Case{"-2", 0.96},
                             Case{"+3", 0.56}}) {
        if (test.delay) {
            environment.set("TDT_EMISSION_DELAY_FRAMES", *test.delay);
        } else {
            environment.unset("TDT_EMISSION_DELAY_FRAMES");
        }
        const auto timings = manager->createTokenTimings({1}, {10}, {0.5f}, {});
        ASSERT_EQ(timings.size(), 1u);
        EXPECT_NEAR(timings[0].startTime, test.start, 1e-9) << test.delay.value_or("unset");
    }
    // The expectations from here on count on the default delay of one frame.
    environment.unset("TDT_EMISSION_DELAY_FRAMES");

    // The input is out of order on purpose: sorted by frame, the ids come out as 1, 99, 3. The
    // delay would put frame 0 at -0.08 s, so it is clamped to 0. Token 99 runs from 4 × 0.08 =
    // 0.32 to the start of the next, 19 × 0.08 = 1.52, and the last token, with nothing after it,
    // gets one frame.
    const auto sorted = manager->createTokenTimings({3, 1, 99}, {20, 0, 5}, {0.3f, 0.1f, 0.2f}, {});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].token, " Hello");
    EXPECT_DOUBLE_EQ(sorted[0].startTime, 0.0) << "never negative";
    EXPECT_EQ(sorted[1].token, "token_99");
    EXPECT_NEAR(sorted[1].startTime, 0.32, 1e-9);
    EXPECT_NEAR(sorted[1].endTime, 1.52, 1e-9) << "without durations a token lasts until the next one";
    EXPECT_NEAR(sorted[2].endTime, 1.52 + 0.08, 1e-9);

    // Ending at the next token's start would leave no length here, so one frame is the minimum.
    const auto sameFrame = manager->createTokenTimings({1, 2}, {5, 5}, {1, 1}, {});
    EXPECT_NEAR(sameFrame[0].endTime, sameFrame[0].startTime + 0.08, 1e-9);
    // A given duration wins over the next token's start: three frames end at 0.56, past the 0.40
    // where the second token begins. A duration of 0 still yields one frame.
    const auto withDurations = manager->createTokenTimings({1, 2}, {5, 6}, {1, 1}, {3, 0});
    EXPECT_NEAR(withDurations[0].endTime, 0.32 + 0.24, 1e-9);
    EXPECT_NEAR(withDurations[1].endTime, 0.40 + 0.08, 1e-9);
    // Two tokens with one timestamp can't be paired, so the result is empty rather than partial.
    EXPECT_TRUE(manager->createTokenTimings({1, 2}, {5}, {1, 1}, {}).empty());
}

TEST_F(RecognizerHelpersTest, UtteranceConfidenceIsTheClampedMean) {
    // The true flag forces the floor of 0.1, however high the confidences are.
    EXPECT_FLOAT_EQ(manager->calculateConfidence(2, true, {0.9f, 0.9f}), 0.1f);
    // A confidence count that differs from the token count gives the neutral 0.5, as does an empty
    // list.
    EXPECT_FLOAT_EQ(manager->calculateConfidence(3, false, {0.9f, 0.9f}), 0.5f);
    EXPECT_FLOAT_EQ(manager->calculateConfidence(3, false, {}), 0.5f);
    EXPECT_FLOAT_EQ(manager->calculateConfidence(3, false, {0.05f, 0.05f, 0.05f}), 0.1f);
    EXPECT_FLOAT_EQ(manager->calculateConfidence(2, false, {0.6f, 0.8f}), 0.7f);
}

TEST(WindowPolicyTest, SpeechEnergyConfidencePaddingAndPolicies) {
    const auto constant = [](std::size_t count, float level) { return std::vector<float>(count, level); };
    // At least 32,000 samples, two seconds at 16 kHz, must be present in both the buffer and the
    // given length; loudness can't make up for a single missing sample.
    EXPECT_TRUE(hasSpeechEnergy(constant(32000, 0.004f), 32000));
    EXPECT_FALSE(hasSpeechEnergy(constant(31999, 0.9f), 40000));
    EXPECT_FALSE(hasSpeechEnergy(constant(64000, 0.9f), 31999)) << "only the first `length` samples count";
    EXPECT_FALSE(hasSpeechEnergy(constant(32000, 0.0029f), 32000));

    TdtHypothesis hypothesis;
    hypothesis.ySequence = {1};
    hypothesis.tokenConfidences = {1.0f};
    EXPECT_FALSE(isConfidentHypothesis(hypothesis)) << "one token is never enough";
    hypothesis.ySequence = {1, 2};
    hypothesis.tokenConfidences = {0.7f, 0.7f};
    EXPECT_TRUE(isConfidentHypothesis(hypothesis));
    // The mean is 0.695, just short of the 0.7 that passed above, even though one token lies well
    // over it.
    hypothesis.tokenConfidences = {0.6f, 0.79f};
    EXPECT_FALSE(isConfidentHypothesis(hypothesis));

    // 4,800 samples are 3.75 frames and round up to 4 × 1,280 = 5,120; a whole number of frames
    // stays as it is.
    EXPECT_EQ(padToEncoderFrames(constant(4800, 1), true).second, 5120);
    EXPECT_EQ(padToEncoderFrames(constant(5120, 1), true).second, 5120);
    EXPECT_EQ(padToEncoderFrames(constant(4800, 1), false).second, 4800);
    // 187 frames are 239,360 samples. One sample more would round up to 188 × 1,280 = 240,640,
    // which no longer fits the 240,000-sample window.
    EXPECT_EQ(padToEncoderFrames(constant(239361, 1), true).second, 239361) << "past 187 frames nothing is padded";
    EXPECT_EQ(padToEncoderFrames(constant(1000, 1), true).first.size(), 1280u);

    std::vector<std::string> descriptions;
    // The order is part of the expectation: single changes are tried before their combinations
    // with the trimmed tail.
    for (const auto policy : lengthPolicyRetryOrder()) descriptions.push_back(policy.description());
    EXPECT_THAT(descriptions, ElementsAre("encoderFull", "preprocessorFull", "trimmedTail", "encoderFull+trimmedTail",
                                          "preprocessorFull+trimmedTail"));
    EXPECT_EQ(WindowLengthPolicy{}.description(), "actual");
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(16000), 4800);
    // 240,000 / 1,280 is 187.5, and the partial frame counts as a whole one.
    EXPECT_EQ(ASRConstants::calculateEncoderFrames(240000), 188);
}

} // namespace
} // namespace halvenmoor
