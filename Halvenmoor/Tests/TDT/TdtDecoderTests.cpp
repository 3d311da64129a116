// The greedy transducer loop driven by tiny decoder and joint models whose answers are scripted
// by frame and decoder run: blanks, durations, the per-frame symbol cap, the token cap, the
// window's start and end rules, suppression, the tail pass of a last window, and the state
// carried from one call to the next.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoder.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>

using halvenmoor::ASRConfig;
using halvenmoor::ASRError;
using halvenmoor::Language;
using halvenmoor::TdtConfig;
using halvenmoor::TdtDecoderState;
using halvenmoor::TdtDecoderV2;
using halvenmoor::TdtDecoderV3;
using halvenmoor::TdtHypothesis;
using platform::MLModel;
using tdttest::JointScript;
using tdttest::JointShape;
using tdttest::JointStep;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Id that the scripted joint returns for "no token"; it must match the blank id in the
// configuration handed to the decoder.
constexpr int blank = 8;

JointStep blankStep(int bin = 1) { return JointStep{blank, 0.5f, bin}; }
JointStep tokenStep(int token, int bin = 1, float probability = 0.9f) { return JointStep{token, probability, bin}; }

// The duration bins are 0 to 4 in order, so a scripted bin index is also the number of frames to
// advance. The caps default high enough that a test has to lower them to see them act.
TdtConfig tdtConfig(int maxSymbolsPerStep = 10, int maxTokensPerChunk = 150, int blankId = blank) {
    return TdtConfig{true, maxSymbolsPerStep, {0, 1, 2, 3, 4}, blankId, 20, maxTokensPerChunk, 5};
}

// The hidden size of 4 has to agree with the encoder frames that decode() builds, otherwise the
// decoder rejects them.
ASRConfig asrConfig(const TdtConfig& tdt, std::int64_t hiddenSize = 4) {
    return ASRConfig(16000, tdt, hiddenSize, 4, true, 480000, std::nullopt, false, true, 1.5);
}

// Arguments of one decode call, with defaults for a plain window in the middle of a stream. Tests
// name just the fields they change. An absent actualFrames or sequenceLength falls back to frames,
// so a test can claim fewer valid frames than the array holds.
struct Window {
    int frames = 10;
    std::optional<int> actualFrames = {};
    int contextFrameAdjustment = 0;
    bool isLastChunk = false;
    int globalFrameOffset = 0;
    std::optional<Language> language = {};
    const std::unordered_map<int, std::string>* vocabulary = nullptr;
    std::optional<std::unordered_set<int>> punctuation = {};
    std::optional<int> emissionStartFrame = {};
    std::optional<int> startFrame = {};
    bool timeMajor = false;
    std::optional<int> sequenceLength = {};
};

class TdtDecoderTest : public testing::Test {
protected:
    // Has to run before decode(), which dereferences the joint model; that pointer starts out
    // null.
    void script(const JointScript& script, JointShape shape = {}) {
        joint = tdttest::makeJointModel(folder.path(), script, shape);
    }

    // Builds a new decoder on every call, so whatever carries over from one window to the next can
    // only come through the caller's state.
    TdtHypothesis decode(TdtDecoderState& state, const Window& window, const TdtConfig& tdt = tdtConfig(),
                         const platform::CancellationToken& cancellation = {}) const {
        const TdtDecoderV3 decoderV3(asrConfig(tdt));
        return decoderV3.decode(tdttest::encoderFrames(window.frames, 4, window.timeMajor),
                                window.sequenceLength.value_or(window.frames),
                                window.actualFrames.value_or(window.frames), *decoder, *joint, state,
                                window.contextFrameAdjustment, window.isLastChunk, window.globalFrameOffset,
                                window.language, window.vocabulary, window.punctuation, window.emissionStartFrame,
                                window.startFrame, cancellation);
    }

    // The test decoder model adds one to its hidden state per run, so the first value tells how
    // often the decoder ran since the state was made.
    static float hiddenRuns(const TdtDecoderState& state) { return state.hiddenState->value<float>(0); }

    // Declared ahead of the models because the decoder's initializer writes into this folder.
    // Members are destroyed in reverse order, so the models are released before the folder.
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<MLModel> decoder = tdttest::makeDecoderModel(folder.path());
    std::shared_ptr<MLModel> joint;
};

TEST_F(TdtDecoderTest, BlanksAdvanceByAtLeastOneFrameWithoutRunningTheDecoderAgain) {
    // Bin 0 is a duration of zero; without a minimum step of one frame the loop would stay at
    // frame 0 forever.
    script([](int, int) { return blankStep(0); });
    auto state = TdtDecoderState::make(2);

    const auto hypothesis = decode(state, Window{.frames = 10});

    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_FALSE(hypothesis.lastToken.has_value());
    // The time jump is the final position relative to the window length: 10 - 10 = 0.
    EXPECT_EQ(state.timeJump, 0);
    EXPECT_FALSE(state.lastToken.has_value());
    ASSERT_TRUE(state.predictorOutput);
    EXPECT_EQ(state.predictorOutput->value<float>(0), blank) << "primed with the blank id";
    EXPECT_EQ(hiddenRuns(state), 1) << "only the priming run; blanks re-evaluate the joint alone";
    EXPECT_EQ(state.cellState->value<float>(state.cellState->count() - 1), 1);
}

TEST_F(TdtDecoderTest, EmittedTokensCarryGlobalFramesDurationsAndClampedConfidences) {
    // The path is frame 0, +2 to frame 2, +1 to frame 3, +4 to frame 7, where a blank of 3 frames
    // ends the window at 10. The run number in each condition makes the script answer only if the
    // decoder ran once after the preceding token.
    script([](int frame, int run) {
        if (frame == 0 && run == 1) return tokenStep(3, 2, 0.75f);
        if (frame == 2 && run == 2) return tokenStep(5, 1, 1.7f);
        if (frame == 3 && run == 3) return tokenStep(6, 4, std::nanf(""));
        if (frame == 7) return blankStep(3);
        return blankStep();
    });
    struct Layout {
        tdttest::DecoderLayout decoder;
        bool encoderTimeMajor;
    };
    // Swaps the axis order of the decoder output and of the encoder frames; both layouts must give
    // identical results.
    for (const Layout layout : {Layout{tdttest::DecoderLayout::hiddenInAxis1, false},
                                Layout{tdttest::DecoderLayout::hiddenInAxis2, true}}) {
        decoder = tdttest::makeDecoderModel(folder.path(), 2, layout.decoder);
        auto state = TdtDecoderState::make(2);

        const auto hypothesis = decode(state, Window{.frames = 10, .globalFrameOffset = 100,
                                                     .timeMajor = layout.encoderTimeMajor});

        EXPECT_THAT(hypothesis.ySequence, ElementsAre(3, 5, 6));
        // Timestamps are the window frame where the token was found plus the global offset of 100.
        EXPECT_THAT(hypothesis.timestamps, ElementsAre(100, 102, 103));
        EXPECT_THAT(hypothesis.tokenDurations, ElementsAre(2, 1, 4));
        // Confidences are limited to 0–1: 1.7 becomes 1 and NaN becomes 0. The score is the sum of
        // the limited values, 0.75 + 1 + 0, so a NaN can't spread into it.
        EXPECT_THAT(hypothesis.tokenConfidences, ElementsAre(0.75f, 1.0f, 0.0f));
        EXPECT_FLOAT_EQ(hypothesis.score, 1.75f);
        EXPECT_EQ(hypothesis.lastToken, 6);
        EXPECT_EQ(state.lastToken, 6);
        EXPECT_EQ(state.timeJump, 0);
        ASSERT_TRUE(state.predictorOutput);
        EXPECT_EQ(state.predictorOutput->value<float>(0), 6);
        // One priming run plus one for each of the three tokens.
        EXPECT_EQ(hiddenRuns(state), 4);
        ASSERT_TRUE(hypothesis.decState.has_value());
        // The hypothesis hands back the same array the state holds, not a copy.
        EXPECT_EQ(hypothesis.decState->hiddenState, state.hiddenState);
        EXPECT_FALSE(hypothesis.decState->timeJump.has_value()) << "the time jump the call started with";
    }
}

TEST_F(TdtDecoderTest, TokenWhoseDurationReachesTheWindowEndIsLeftForTheNextWindow) {
    // The token at frame 4 lasts 2 frames, which moves the position to 6, the window length. The
    // loop ends before the token is recorded, so neither the hypothesis nor the last token of the
    // state changes. A token ending one frame earlier would be kept.
    script([](int frame, int run) { return frame == 4 && run == 1 ? tokenStep(2, 2) : blankStep(); });
    auto state = TdtDecoderState::make(2);

    const auto hypothesis = decode(state, Window{.frames = 6});

    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_FALSE(state.lastToken.has_value());
    EXPECT_EQ(state.timeJump, 0);
}

TEST_F(TdtDecoderTest, ZeroDurationsAndTheSymbolCapDecideWhereTheNextEvaluationHappens) {
    script([](int frame, int) {
        if (frame == 1) return tokenStep(2, 0);
        if (frame == 2) return tokenStep(6, 1);
        if (frame == 3) return tokenStep(7, 1);
        return blankStep();
    });
    struct Case {
        int maxSymbolsPerStep;
        std::vector<int> tokens;
        std::vector<int> timestamps;
        std::vector<int> durations;
    };
    // With a cap of 10, frame 1 gives token 2 twice, then frames 2 and 3 are reached in turn. With
    // a cap of 2, the second token moves to frame 2 and the cap pushes on to 3, so token 6 is
    // never seen. With a cap of 1, token 2 is pushed from frame 1 to 2, and token 6 moves to 3 and
    // is pushed to 4, past token 7.
    const Case cases[] = {
        {10, {2, 2, 6, 7}, {1, 1, 2, 3}, {0, 1, 1, 1}}, // the second zero-duration token moves on by one
        {2, {2, 2, 7}, {1, 1, 3}, {0, 1, 1}},          // the cap forces one frame further
        {1, {2, 6}, {1, 2}, {0, 1}},                   // every emission is pushed one frame further
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.maxSymbolsPerStep);
        auto state = TdtDecoderState::make(2);
        const auto hypothesis = decode(state, Window{.frames = 6}, tdtConfig(item.maxSymbolsPerStep));
        EXPECT_THAT(hypothesis.ySequence, ElementsAreArray(item.tokens));
        EXPECT_THAT(hypothesis.timestamps, ElementsAreArray(item.timestamps));
        EXPECT_THAT(hypothesis.tokenDurations, ElementsAreArray(item.durations));
    }
}

TEST_F(TdtDecoderTest, TokenCapStopsTheMainLoopButNotTheTailPass) {
    script([](int, int) { return tokenStep(2, 1); });

    auto middle = TdtDecoderState::make(2);
    const auto cut = decode(middle, Window{.frames = 10}, tdtConfig(10, 3));
    EXPECT_THAT(cut.timestamps, ElementsAre(0, 1, 2)) << "the fourth token is dropped";
    // A negative jump points back into this window: the fourth token was found at frame 3, hence
    // -7.
    EXPECT_EQ(middle.timeJump, 3 - 10) << "the next window starts where the dropped token was found";

    auto last = TdtDecoderState::make(2);
    const auto tail = decode(last, Window{.frames = 10, .isLastChunk = true}, tdtConfig(10, 3));
    // The main loop stops after three tokens, then the tail pass adds ten more, as many as the
    // symbol cap of 10 used here. Seven of them fall on frames 3 to 9, and the rest stay at 9
    // because a timestamp can't pass the last frame.
    EXPECT_THAT(tail.timestamps, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9));
    // A last window leaves no position or cached prediction behind for a following one.
    EXPECT_FALSE(last.timeJump.has_value());
    EXPECT_FALSE(last.predictorOutput);
}

TEST_F(TdtDecoderTest, TokensBeforeTheEmissionStartAreSuppressedButStillAdvanceTheDecoder) {
    // The second token is scripted for run 2. It appears only if the suppressed token was also fed
    // to the decoder; otherwise frame 12 would still see run 1 and answer with a blank.
    script([](int frame, int run) {
        if (frame == 5 && run == 1) return tokenStep(3);
        if (frame == 12 && run == 2) return tokenStep(4, 1, 0.6f);
        return blankStep();
    });
    auto state = TdtDecoderState::make(2);

    // The emission start is a global frame: 30 + 5 = 35 lies before 40 and is suppressed, 30 + 12
    // = 42 is emitted. The suppressed confidence stays out of the score.
    const auto hypothesis = decode(state, Window{.frames = 20, .globalFrameOffset = 30, .emissionStartFrame = 40});

    EXPECT_THAT(hypothesis.suppressedTokens, ElementsAre(3));
    EXPECT_THAT(hypothesis.suppressedTimestamps, ElementsAre(35));
    EXPECT_THAT(hypothesis.ySequence, ElementsAre(4));
    EXPECT_THAT(hypothesis.timestamps, ElementsAre(42));
    EXPECT_FLOAT_EQ(hypothesis.score, 0.6f);
    EXPECT_EQ(state.lastToken, 4);
}

TEST_F(TdtDecoderTest, TailPassOfALastWindowEmitsAtTheLastFrameAndClosesTheState) {
    // Eight frames of real audio in ten encoder frames: the tail pass looks at frame 8 first.
    script([](int frame, int run) { return frame == 8 && run == 1 ? tokenStep(4, 2, 0.6f) : blankStep(); });
    auto state = TdtDecoderState::make(2);

    const auto hypothesis =
        decode(state, Window{.frames = 10, .actualFrames = 8, .isLastChunk = true, .globalFrameOffset = 50});

    EXPECT_THAT(hypothesis.ySequence, ElementsAre(4));
    // The token is found at frame 8, but its timestamp is held to the last real frame, 7, which
    // gives 50 + 7 = 57.
    EXPECT_THAT(hypothesis.timestamps, ElementsAre(57));
    EXPECT_THAT(hypothesis.tokenDurations, ElementsAre(2));
    // The last token survives the closing, unlike the cached prediction and the time jump.
    EXPECT_EQ(state.lastToken, 4);
    EXPECT_FALSE(state.predictorOutput);
    EXPECT_FALSE(state.timeJump.has_value());
}

TEST_F(TdtDecoderTest, StartFrameFollowsTheArgumentsAndTheCarriedTimeJump) {
    // The first evaluation names its own frame: token 100 + frame.
    script([](int frame, int run) { return run == 1 ? tokenStep(100 + frame) : blankStep(); });
    struct Case {
        std::optional<int> startFrame = {};
        int contextFrameAdjustment;
        std::optional<int> timeJump;
        std::optional<int> firstFrame;
    };
    // Without an explicit start, the position is adjustment plus carried jump: 2 + 4 = 6, and 1 -
    // 3 = -2 is raised to 0. An absent jump counts as 0, giving 3. A carried jump of exactly 0
    // with no adjustment is a case of its own and starts at frame 25. An explicit start of 0
    // overrides a jump of 7. A start of 30 is past the last frame of a 30-frame window, so nothing
    // is decoded.
    const Case cases[] = {
        {std::nullopt, 0, 0, 25}, {std::nullopt, 1, -3, 0}, {0, 0, 7, 0},
        {std::nullopt, 3, std::nullopt, 3}, {std::nullopt, 2, 4, 6}, {std::nullopt, 0, 30, std::nullopt},
    };
    for (const Case& item : cases) {
        // Here -99 only marks an absent time jump in the failure trace.
        SCOPED_TRACE(testing::Message() << item.contextFrameAdjustment << " " << item.timeJump.value_or(-99));
        auto state = TdtDecoderState::make(2);
        state.timeJump = item.timeJump;
        const auto hypothesis = decode(
            state, Window{.frames = 30, .contextFrameAdjustment = item.contextFrameAdjustment, .startFrame = item.startFrame});
        if (item.firstFrame) {
            ASSERT_FALSE(hypothesis.ySequence.empty());
            EXPECT_EQ(hypothesis.ySequence.front(), 100 + *item.firstFrame);
        } else {
            EXPECT_TRUE(hypothesis.ySequence.empty());
            EXPECT_EQ(state.timeJump, item.timeJump) << "a window that starts past its end keeps the state";
            EXPECT_FALSE(state.predictorOutput);
        }
    }
}

TEST_F(TdtDecoderTest, StateCarriesIntoTheNextCallAndPunctuationDropsTheCachedOutput) {
    struct Case {
        int lastTokenOfFirstWindow;
        std::optional<std::unordered_set<int>> punctuation = {};
        bool rerunsDecoder;
    };
    const Case cases[] = {
        {5, std::unordered_set<int>{5}, true},
        {3, std::unordered_set<int>{5}, false},
        {7883, std::nullopt, true}, // the default punctuation ids
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.lastTokenOfFirstWindow);
        // Window one finds the token at frame 2. Window two answers at frame 0 by the decoder's
        // run count: 2 when the cached prediction is reused, 3 when the decoder re-runs first.
        script([&item](int frame, int run) {
            if (frame == 2 && run == 1) return tokenStep(item.lastTokenOfFirstWindow);
            if (frame == 0 && run == 2) return tokenStep(6);
            if (frame == 0 && run == 3) return tokenStep(7);
            return blankStep();
        });
        auto state = TdtDecoderState::make(2);
        // Keeps the pointer, so the end of the test can tell an update in place from a replaced
        // array.
        const auto hiddenArray = state.hiddenState;

        decode(state, Window{.frames = 4, .punctuation = item.punctuation});
        EXPECT_EQ(state.lastToken, item.lastTokenOfFirstWindow);
        // After a punctuation token the cached prediction is dropped, which forces the next call
        // to run the decoder on that token again before it looks at any frame.
        EXPECT_EQ(static_cast<bool>(state.predictorOutput), !item.rerunsDecoder);
        EXPECT_EQ(hiddenRuns(state), 2);

        const TdtDecoderState alias = state; // shares the recurrent arrays
        // The explicit start at 0 lets the second window ask the joint at the frame its script
        // answers on, whatever time jump was carried over.
        const auto second = decode(state, Window{.frames = 4, .punctuation = item.punctuation, .startFrame = 0});
        ASSERT_FALSE(second.ySequence.empty());
        EXPECT_EQ(second.ySequence.front(), item.rerunsDecoder ? 7 : 6);
        // The first window leaves 2 runs. A reused prediction adds one run for the new token,
        // giving 3; a rerun beforehand makes it 4.
        EXPECT_EQ(hiddenRuns(state), item.rerunsDecoder ? 4 : 3);
        EXPECT_EQ(state.hiddenState, hiddenArray) << "the state keeps its arrays across calls";
        EXPECT_EQ(hiddenRuns(alias), hiddenRuns(state)) << "a plain copy sees the update";
    }
}

TEST_F(TdtDecoderTest, DeepCopyEvolvesOnItsOwn) {
    script([](int frame, int run) { return frame == 1 && run == 1 ? tokenStep(3) : blankStep(); });
    auto original = TdtDecoderState::make(2);
    decode(original, Window{.frames = 4});
    ASSERT_TRUE(original.predictorOutput);

    auto copy = TdtDecoderState::copying(original);
    // The recurrent arrays must be new objects with equal contents, since a decode call writes
    // into them.
    EXPECT_NE(copy.hiddenState, original.hiddenState);
    EXPECT_NE(copy.cellState, original.cellState);
    EXPECT_EQ(copy.hiddenState->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    EXPECT_EQ(hiddenRuns(copy), hiddenRuns(original));
    EXPECT_EQ(copy.lastToken, original.lastToken);
    EXPECT_EQ(copy.timeJump, original.timeJump);
    EXPECT_FALSE(copy.predictorOutput) << "the copy recomputes its prediction output";

    decode(copy, Window{.frames = 4, .startFrame = 0});
    // Decoding the copy raises its own count from 2 to 3 and must leave the original at 2.
    EXPECT_EQ(hiddenRuns(original), 2);
    EXPECT_EQ(hiddenRuns(copy), 3) << "the copy re-ran the decoder on its last token";
}

TEST_F(TdtDecoderTest, WindowsOfFewerThanTwoFramesLeaveTheStateAlone) {
    // A token at every frame would show up in the result if even one frame were evaluated.
    script([](int, int) { return tokenStep(3); });
    for (const int length : {0, 1}) {
        auto state = TdtDecoderState::make(1);
        state.timeJump = 4;
        const auto hypothesis = decode(state, Window{.frames = 6, .sequenceLength = length});
        EXPECT_TRUE(hypothesis.ySequence.empty());
        EXPECT_EQ(hypothesis.score, 0);
        ASSERT_TRUE(hypothesis.decState.has_value());
        EXPECT_EQ(hypothesis.decState->hiddenState, state.hiddenState);
        EXPECT_EQ(state.timeJump, 4);
        EXPECT_FALSE(state.predictorOutput);
        // Not even the priming run happens: the call returns before touching the decoder model,
        // and the carried time jump of 4 is kept.
        EXPECT_EQ(hiddenRuns(state), 0);
    }
}

TEST_F(TdtDecoderTest, LanguageHintKeepsTokensInsideTheLanguagesScript) {
    // Ids 1 and 2 are Cyrillic, the others Latin. The blank has no entry, although it can appear
    // among the candidates.
    const std::unordered_map<int, std::string> vocabulary{
        {0, "\u2581the"}, {1, "\u2581\u043f\u0440\u0438"}, {2, "\u0432\u0435\u0442"}, {7, "\u2581oui"}, {506, "\u2581le"},
        {1502, "\u2581la"}};
    struct Case {
        std::optional<Language> language = {};
        JointStep step;
        int expectedToken;
        float expectedConfidence;
    };
    // The replacement's confidence is a softmax over all listed candidates, with the logits taken
    // relative to the top one. For Russian these are 5, 1 and 3, so token 1 gets e^-2 / (1 + e^-4
    // + e^-2) ≈ 0.117. Rejected candidates and the blank stay in the denominator.
    const float russianProbability = std::exp(-2.0f) / (1.0f + std::exp(-4.0f) + std::exp(-2.0f));
    const float frenchProbability = std::exp(-1.0f) / (1.0f + std::exp(-3.0f) + std::exp(-1.0f) + std::exp(-2.0f));
    // In the Russian case id 2 is listed before id 1, yet id 1 wins with logit 3 against 1, so the
    // logit decides and not the list order. Without a language, the joint's own token and
    // probability stand. The French case replaces 506 although its text is Latin, and id 7 with
    // logit 4 beats 1502 with logit 3.
    const Case cases[] = {
        {Language::russian, JointStep{0, 0.9f, 1, {0, 2, 1}, {5, 1, 3}}, 1, russianProbability},
        {std::nullopt, JointStep{0, 0.9f, 1, {0, 2, 1}, {5, 1, 3}}, 0, 0.9f},
        {Language::english, JointStep{1, 0.9f, 1, {1, 0, 2}, {5, 4, 3}}, 0, std::exp(-1.0f) / (1 + std::exp(-1.0f) + std::exp(-2.0f))},
        {Language::french, JointStep{506, 0.9f, 1, {506, blank, 7, 1502}, {5, 2, 4, 3}}, 7, frenchProbability},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.expectedToken);
        script([&item](int frame, int run) { return frame == 1 && run == 1 ? item.step : blankStep(); },
               JointShape{.topK = static_cast<int>(item.step.topKIds.size())});
        auto state = TdtDecoderState::make(2);
        const auto hypothesis =
            decode(state, Window{.frames = 4, .language = item.language, .vocabulary = &vocabulary});
        EXPECT_THAT(hypothesis.ySequence, ElementsAre(item.expectedToken));
        ASSERT_EQ(hypothesis.tokenConfidences.size(), 1u);
        EXPECT_NEAR(hypothesis.tokenConfidences[0], item.expectedConfidence, 1e-6);
    }
}

TEST_F(TdtDecoderTest, VersionTwoDecoderUsesBlank1024AndIgnoresTheBlankOfItsSettings) {
    // The settings passed in name 8 as blank; the decoder replaces only that value and keeps the
    // token cap and hidden size.
    const TdtDecoderV2 decoderV2(asrConfig(tdtConfig()));
    EXPECT_EQ(decoderV2.config().tdtConfig().blankId, 1024);
    EXPECT_EQ(decoderV2.config().tdtConfig().maxTokensPerChunk, 150);
    EXPECT_EQ(decoderV2.config().encoderHiddenSize(), 4);

    script([](int frame, int run) { return frame == 1 && run == 1 ? tokenStep(blank) : JointStep{1024, 0.5f, 1}; });
    auto state = TdtDecoderState::make(2);
    const auto hypothesis = decoderV2.decode(tdttest::encoderFrames(5), 5, 5, *decoder, *joint, state, 0, false, 0,
                                             std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THAT(hypothesis.ySequence, ElementsAre(blank)) << "8 is an ordinary token for version 2";
    EXPECT_EQ(state.predictorOutput->value<float>(0), blank);
}

TEST_F(TdtDecoderTest, OneDecoderServesParallelWindowsEachWithItsOwnState) {
    // Tokens come at every third frame, since a duration of 2 is followed by a blank of 1. The run
    // limit bounds how many tokens the script can give.
    script([](int frame, int run) { return frame % 3 == 0 && run < 20 ? tokenStep(frame, 2) : blankStep(); });
    const TdtDecoderV3 shared(asrConfig(tdtConfig()));
    const auto frames = tdttest::encoderFrames(40);
    // The frames, models and decoder are shared by reference; only the state is created per call,
    // and that is what keeps parallel calls independent.
    const auto decodeOnce = [&] {
        auto state = TdtDecoderState::make(2);
        return shared.decode(frames, 40, 40, *decoder, *joint, state, 0, true, 0, std::nullopt, nullptr, std::nullopt,
                             std::nullopt, std::nullopt).ySequence;
    };
    const auto expected = decodeOnce();
    ASSERT_FALSE(expected.empty());
    std::vector<std::future<std::vector<int>>> windows;
    for (int i = 0; i < 4; ++i) {
        // The async policy forces real threads. With the default policy the calls could be
        // deferred and run one after another inside get().
        windows.push_back(std::async(std::launch::async, decodeOnce));
    }
    for (auto& window : windows) {
        EXPECT_EQ(window.get(), expected);
    }
}

TEST_F(TdtDecoderTest, FailuresAreReportedWithTheirCause) {
    // There are five bins, 0 to 4, so index 7 has no duration. Blanks lead to frame 2, where the
    // error is raised.
    script([](int frame, int) { return frame == 2 ? tokenStep(3, 7) : blankStep(); });
    auto state = TdtDecoderState::make(2);
    try {
        decode(state, Window{.frames = 5});
        FAIL() << "a duration bin outside the bins";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "ASR processing failed: Duration bin index out of range: 7");
    }

    auto other = TdtDecoderState::make(2);
    platform::CancellationSource source;
    // Cancelled before decoding starts, so the call must throw instead of returning a partial
    // hypothesis.
    source.cancel();
    EXPECT_THROW(decode(other, Window{.frames = 5}, tdtConfig(), source.token()), platform::CancellationError);

    // Expects 8 values per frame while the frames carry 4. The joint script still holds the
    // invalid bin, so this message also shows that the shape is checked before any frame reaches
    // it.
    const TdtDecoderV3 wide(asrConfig(tdtConfig(), 8));
    try {
        wide.decode(tdttest::encoderFrames(5), 5, 5, *decoder, *joint, other, 0, false, 0, std::nullopt, nullptr,
                    std::nullopt, std::nullopt, std::nullopt);
        FAIL() << "an encoder output of another hidden size";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Encoder hidden size mismatch: [1, 4, 5], expected 8");
    }
}

} // namespace
