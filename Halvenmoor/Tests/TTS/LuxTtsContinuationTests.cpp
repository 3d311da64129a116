// The LuxTTS span engine: planning, balanced spans, pause counting, redraws and joins, with a
// scripted pass in place of the models.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Tests/TTS/LuxTtsTestSupport.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsContinuation.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"

namespace halvenmoor {
namespace {

using C = LuxTtsContinuation;
using testing::luxErrorOf;

// 48 kHz audio of alternating speech and silence, lengths in 10 ms windows (speech first).
std::vector<float> luxBursts(const std::vector<int>& windows) {
    // A window is 480 samples, 10 ms at 48 kHz. Parts at even positions are a sine at half scale
    // and parts at odd positions are exact zeros, so `{10, 8, 10}` means 100 ms of speech, 80 ms
    // of silence and 100 ms of speech. The sine takes its phase from the running sample count.
    std::vector<float> samples;
    for (std::size_t part = 0; part < windows.size(); ++part)
        for (int i = 0; i < windows[part] * 480; ++i)
            samples.push_back(part % 2 == 0 ? 0.5f * std::sin(0.07f * static_cast<float>(samples.size())) : 0.0f);
    return samples;
}

// What one pass was asked to do. The tests check which tokens, seed and speed reached it; of the
// prompt audio only the length is kept.
struct LuxScriptedCall {
    std::vector<std::int64_t> promptTokens;
    std::vector<std::int64_t> textTokens;
    std::size_t promptSamples;
    std::uint64_t seed;
    float speed;
};

// Takes the place of the models: it notes the request and returns audio chosen by seed alone. A
// test can therefore decide which draw has pauses, and the engine's choices can be read back from
// `calls`.
class LuxScriptedPass : public LuxTtsPass {
public:
    /// The audio of each call, by its seed.
    std::function<std::vector<float>(std::uint64_t seed)> audio = [](std::uint64_t) { return luxBursts({40}); };
    // Mutable because `synthesize` is const in the interface, yet each call has to be recorded.
    mutable std::vector<LuxScriptedCall> calls;

    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                     const std::vector<std::int64_t>& textTokenIds, const std::vector<float>& promptSamples,
                                     std::uint64_t seed, float speed) const override {
        calls.push_back({promptTokenIds, textTokenIds, promptSamples.size(), seed, speed});
        LuxTtsSynthesisResult result;
        result.samples = audio(seed);
        // The same rounding as the mel frame count, so a prompt of 60 * 256 samples reports 60
        // frames.
        result.promptFrames = static_cast<int>((promptSamples.size() + 128) / 256);
        // A fixed ten frames per token, unrelated to the length of the returned audio. Totals over
        // several spans can then be worked out from token counts alone.
        result.generatedFrames = 10 * static_cast<int>(textTokenIds.size());
        result.featuresLength = result.promptFrames + result.generatedFrames;
        return result;
    }
};

// The engine receives this map with the request. Comma (4) and full stop (5) are the ids the tests
// below treat as pauses, and the space (3) joins them as a separator.
const std::unordered_map<std::string, std::int64_t> luxVocabulary{{"_", 0}, {"a", 1}, {"b", 2}, {" ", 3}, {",", 4}, {".", 5}};

// Text is all token 1 and prompt all token 2, so a recorded call shows which of the two it was
// given. Neither is a separator or a pause, which means that any pause in the audio counts as
// spurious unless a test changes the request. Speed, redraws and pause positions keep their
// defaults.
C::Request luxRequest(std::size_t textTokens, std::size_t promptTokens, std::size_t promptSamples) {
    C::Request request;
    request.textTokenIds.assign(textTokens, 1);
    request.promptTokenIds.assign(promptTokens, 2);
    request.promptSamples.assign(promptSamples, 0.2f);
    request.seed = 100;
    request.vocabulary = luxVocabulary;
    return request;
}

// Runs the engine on a request. The 24 kHz converter and the logger are built once and shared by
// all calls; the default token is not cancelled.
LuxTtsSynthesisResult luxRun(const C::Request& request, const LuxScriptedPass& pass,
                             const platform::CancellationToken& token = {}) {
    static const AudioConverter converter(24000.0);
    static const AppLogger logger("LuxTtsManager");
    return C::synthesizeSpans(request, pass, converter, logger, token);
}

TEST(LuxTtsContinuation, SpanLimitsAndBalancedSpans) {
    // Doubling the first argument for the same 40 tokens lowers the limit from 102 to 78, and
    // halving the speed halves that to 39, since both mean more frames per token. The last case
    // has few frames but 250 prompt tokens, and there the limit drops to 5.
    EXPECT_EQ(C::spanTokenLimit(120, 40, 1.0), 102);
    EXPECT_EQ(C::spanTokenLimit(240, 40, 1.0), 78);
    EXPECT_EQ(C::spanTokenLimit(240, 40, 0.5), 39);
    EXPECT_EQ(C::spanTokenLimit(10, 250, 1.0), 5);

    // Ten tokens with at most four per span need three spans. The even cuts at 3.33 and 6.67 round
    // to 3 and 7, giving 3, 4 and 3 rather than 4, 4 and 2.
    std::vector<std::int64_t> ten(10, 1);
    std::vector<std::size_t> sizes;
    for (const auto& span : C::balancedSpans(ten, 4, {})) sizes.push_back(span.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 4, 3}));

    // Two spans are needed and the even cut would be at 100. The separator at index 97 draws the
    // cut to just behind it, leaving 98 tokens before and exactly the permitted 102 after. Any
    // earlier cut would break the limit.
    std::vector<std::int64_t> long200(200, 1);
    long200[97] = 3;
    sizes.clear();
    for (const auto& span : C::balancedSpans(long200, 102, {3})) sizes.push_back(span.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{98, 102}));
    EXPECT_TRUE(C::balancedSpans({}, 4, {}).empty());
}

TEST(LuxTtsContinuation, PausesTheTextAllows) {
    // A pause at the very end of the text is not counted, as no speech follows it; `endsAtPause`
    // reports it instead. In `withStop` only the comma counts, and the closing full stop is found
    // even behind a trailing space. Spaces alone are not a pause.
    const std::set<std::int64_t> pauses{4, 5}, separators{3, 4, 5};
    const std::vector<std::int64_t> withStop{1, 1, 4, 3, 1, 5, 3};
    const std::vector<std::int64_t> withoutStop{1, 1, 4, 3, 1, 3};
    EXPECT_EQ(C::textPauseCount(withStop, pauses, separators), 1);
    EXPECT_TRUE(C::endsAtPause(withStop, pauses, separators));
    EXPECT_EQ(C::textPauseCount(withoutStop, pauses, separators), 1);
    EXPECT_FALSE(C::endsAtPause(withoutStop, pauses, separators));
    EXPECT_FALSE(C::endsAtPause({3, 3}, pauses, separators));

    // Positions are fractions of the text length in characters. The first text has ten, with
    // brackets at 2 and 4 and a run of dots that counts once, at 7. The second has five although
    // it takes more bytes, so its marks fall at 0, 2 and 4.
    EXPECT_EQ(C::pausePositions("a (b) c..."), (std::vector<double>{0.2, 0.4, 0.7}));
    EXPECT_EQ(C::pausePositions("«é» …"), (std::vector<double>{0.0, 0.4, 0.8}));
    // The fractions are applied to the total of the span sizes: 0.5 of 40 is 20, inside the first
    // 30, and 0.9 is 36, inside the second span. A total of zero gives no span a pause, rather
    // than placing one.
    EXPECT_EQ(C::distributePausePositions({30, 10}, {0.5, 0.9}), (std::vector<int>{1, 1}));
    EXPECT_EQ(C::distributePausePositions({0, 0}, {0.5}), (std::vector<int>{0, 0}));
}

TEST(LuxTtsContinuation, SpeechRunsAndPauses) {
    // The rows fix two thresholds. A gap counts as a pause from 80 ms on, and a burst counts as
    // speech from 50 ms on. When the 40 ms burst is dropped, the silences on both sides merge into
    // one gap, so the third row has a single pause.
    const struct {
        std::vector<int> windows;
        std::size_t runs;
        int pauses;
    } cases[] = {
        {{10, 8, 10}, 2, 1},        // 80 ms apart: a pause
        {{10, 7, 10}, 2, 0},        // 70 ms: not one
        {{10, 20, 4, 20, 10}, 2, 1}, // a 40 ms burst is no speech
        {{10, 9, 5, 9, 10}, 3, 2},
    };
    for (const auto& item : cases) {
        const auto speech = C::speechRuns(luxBursts(item.windows), 48000);
        EXPECT_EQ(speech.windowSize, 480);
        EXPECT_EQ(speech.runs.size(), item.runs);
        EXPECT_EQ(C::pauseCount(speech, 48000), item.pauses);
    }
    EXPECT_TRUE(C::speechRuns(std::vector<float>(4800, 0.0f), 48000).runs.empty());
    // Runs are pairs of window indices with the end excluded: the second starts at 10 + 8 = 18 and
    // ends before 28.
    EXPECT_EQ(C::speechRuns(luxBursts({10, 8, 10}), 48000).runs, (std::vector<std::pair<int, int>>{{0, 10}, {18, 28}}));
}

TEST(LuxTtsContinuation, JoinsAndPromptFitting) {
    std::vector<float> output(500, 1.0f);
    // The overlap cannot be longer than either side, so the requested 1440 shrinks to the 500
    // samples present. The result is 500 + 1000 - 500 samples long. The fade runs over 499 steps,
    // so that its first sample is all old audio and its last all new.
    C::appendCrossfaded(std::vector<float>(1000, 0.0f), output, 1440);
    ASSERT_EQ(output.size(), 1000u);
    EXPECT_FLOAT_EQ(output[0], 1.0f);
    EXPECT_FLOAT_EQ(output[499], 0.0f);
    EXPECT_NEAR(output[250], 1.0f - 250.0f / 499.0f, 1e-6f);
    // An overlap of one sample has no ramp to run, as the step count would be zero. The two
    // samples are averaged instead: (2 + 4) / 2 = 3.
    std::vector<float> single{2.0f};
    C::appendCrossfaded({4.0f, 5.0f}, single, 1);
    EXPECT_EQ(single, (std::vector<float>{3.0f, 5.0f}));
    // With nothing to fade from, the new audio is taken over unchanged.
    std::vector<float> empty;
    C::appendCrossfaded({1.0f}, empty, 10);
    EXPECT_EQ(empty, std::vector<float>{1.0f});

    // The prompt is brought to exactly 256 samples per frame: cut from 1000 to 512 for two frames,
    // then filled with zeros up to 768 for three.
    std::vector<float> prompt(1000, 1.0f);
    C::fitPromptSamples(prompt, 2);
    EXPECT_EQ(prompt.size(), 512u);
    C::fitPromptSamples(prompt, 3);
    EXPECT_EQ(prompt.size(), 768u);
    EXPECT_EQ(prompt[767], 0.0f);
}

TEST(LuxTtsContinuation, PlanKeepsShortTextInOnePassAndSplitsLongText) {
    // 60 prompt frames for 20 tokens: 102 tokens estimate 306 frames (bucket 555) and stay whole.
    LuxScriptedPass pass;
    // The text is exactly at the limit for this prompt, so it goes out as a single pass. The 1020
    // generated frames are the scripted ten per token, not the engine's estimate.
    const auto whole = luxRun(luxRequest(102, 20, 60 * 256), pass);
    ASSERT_EQ(pass.calls.size(), 1u);
    EXPECT_EQ(pass.calls[0].textTokens.size(), 102u);
    EXPECT_EQ(whole.generatedFrames, 1020);

    LuxScriptedPass split;
    // One token more than the limit is enough to force a split.
    auto request = luxRequest(103, 20, 60 * 256);
    request.speed = 1.5f;
    const auto result = luxRun(request, split);
    ASSERT_EQ(split.calls.size(), 2u);
    EXPECT_EQ(split.calls[0].textTokens.size() + split.calls[1].textTokens.size(), 103u);
    // The next span starts 64 seeds further on. Redraws count up by one from a span's own seed, so
    // the gap keeps them apart from the next span's draws.
    EXPECT_EQ(split.calls[0].seed, 100u);
    EXPECT_EQ(split.calls[1].seed, 164u);
    // Only the first pass applies the requested speed. The second takes its pace from the first
    // span's audio and tokens, so applying 1.5 again would speed it up twice.
    EXPECT_EQ(split.calls[0].speed, 1.5f);
    EXPECT_EQ(split.calls[1].speed, 1.0f);
    // The second span continues from the first: its tokens, and its audio at 24 kHz cut to the
    // first span's generated frames.
    EXPECT_EQ(split.calls[1].promptTokens, split.calls[0].textTokens);
    // The length follows the frames the first pass reported, ten per token. The scripted 400 ms is
    // only 9600 samples at 24 kHz, so the rest of this prompt is filled with zeros.
    EXPECT_EQ(split.calls[1].promptSamples, split.calls[0].textTokens.size() * 10 * 256);
    // The prompt frames are those of the caller's own prompt, from the first pass; the audio
    // carried between spans is not added. Generated frames are summed, 1030 in all, and 60 + 1030
    // gives the features length.
    EXPECT_EQ(result.promptFrames, 60);
    EXPECT_EQ(result.generatedFrames, 1030);
    EXPECT_EQ(result.featuresLength, 1090);
    EXPECT_EQ(result.sampleRate, 48000);
    // Two 400 ms passes joined by a 1440-sample crossfade; the first span stops mid-phrase, so
    // its audio ends 30 ms after its speech, which fills it.
    EXPECT_EQ(result.samples.size(), 2u * 19200u - 1440u);

    // Text without tokens is not an error: it yields an empty result.
    EXPECT_TRUE(luxRun(luxRequest(0, 20, 60 * 256), pass).samples.empty());
}

TEST(LuxTtsContinuation, APromptThatCannotPaceSpansFailsBeforeAnyPass) {
    LuxScriptedPass pass;
    // 150 frames for 10 tokens is 15 frames per token, above the plausible 12. Spans of 31 tokens
    // would still be over the minimum of 8, so it is the pace that fails the request.
    const auto error = luxErrorOf([&] { luxRun(luxRequest(300, 10, 150 * 256), pass); });
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::inputTooLong);
    EXPECT_EQ(error.detail(), "prompt yields 15.0 mel frames per token (plausible ≤ 12) at speed 1.0, leaving spans of 31 "
                              "tokens (minimum 8); trim prompt silence or check that the transcript matches the clip");
    // The slower speed shrinks the span size from 31 to 28, while the reported 15.0 stays the same
    // because it describes the prompt alone.
    auto slower = luxRequest(300, 10, 150 * 256);
    slower.speed = 0.9f;
    EXPECT_EQ(luxErrorOf([&] { luxRun(slower, pass); }).detail(),
              "prompt yields 15.0 mel frames per token (plausible ≤ 12) at speed 0.9, leaving spans of 28 tokens "
              "(minimum 8); trim prompt silence or check that the transcript matches the clip");
    // Both requests are refused while planning, before any costly work is done.
    EXPECT_TRUE(pass.calls.empty());
}

TEST(LuxTtsContinuation, SpuriousPausesAreRedrawnWithinTheLimit) {
    // Seed 100 and 101 give two spurious pauses, 102 gives one, later seeds none.
    const auto script = [](std::uint64_t seed) {
        // The lengths differ on purpose: 50, 32 and 30 windows. The size of the result then shows
        // which draw was kept.
        if (seed <= 101) return luxBursts({10, 10, 10, 10, 10});
        if (seed == 102) return luxBursts({10, 10, 12});
        return luxBursts({30});
    };
    // Without `maxRedraws` the engine keeps the first draw and only reports its two pauses.
    LuxScriptedPass off;
    off.audio = script;
    auto request = luxRequest(20, 20, 60 * 256);
    auto result = luxRun(request, off);
    EXPECT_EQ(off.calls.size(), 1u);
    EXPECT_EQ(result.redraws, 0);
    EXPECT_EQ(result.residualPauses, 2);

    LuxScriptedPass repaired;
    repaired.audio = script;
    // Draws 100 and 101 have two pauses, 102 has one and 103 none. The search stops there after
    // three redraws, although five were permitted.
    request.maxRedraws = 5;
    result = luxRun(request, repaired);
    ASSERT_EQ(repaired.calls.size(), 4u); // the clean redraw ends the search
    EXPECT_EQ(repaired.calls[3].seed, 103u);
    EXPECT_EQ(result.redraws, 3);
    EXPECT_EQ(result.residualPauses, 0);
    EXPECT_EQ(result.samples.size(), 30u * 480u);

    LuxScriptedPass stuck;
    // Each redraw is as bad as the first draw, with two pauses, but 53 windows long instead of 50.
    // The whole budget of three is spent, and the length shows that a tie does not replace the
    // earlier draw.
    stuck.audio = [](std::uint64_t seed) { return seed == 100 ? luxBursts({10, 10, 10, 10, 10}) : luxBursts({10, 10, 11, 10, 12}); };
    request.maxRedraws = 3;
    result = luxRun(request, stuck);
    ASSERT_EQ(stuck.calls.size(), 4u);
    EXPECT_EQ(stuck.calls[1].seed, 101u);
    EXPECT_EQ(stuck.calls[3].seed, 103u);
    EXPECT_EQ(result.redraws, 3);
    EXPECT_EQ(result.residualPauses, 2);
    EXPECT_EQ(result.samples.size(), 50u * 480u); // the earliest of equally bad passes

    // A comma in the text and an extra allowed position allow two pauses.
    LuxScriptedPass allowed;
    allowed.audio = script;
    // The comma stands inside the text, so it allows one pause, and the position 0.5 allows
    // another. The first draw has two, which leaves none spurious, and no redraw is made although
    // the budget is still three.
    request.textTokenIds[5] = 4;
    request.pausePositions = {0.5};
    result = luxRun(request, allowed);
    EXPECT_EQ(allowed.calls.size(), 1u);
    EXPECT_EQ(result.residualPauses, 0);
}

TEST(LuxTtsContinuation, CancellationStopsBeforeThePass) {
    LuxScriptedPass pass;
    const auto source = std::make_unique<platform::CancellationSource>();
    // The source is cancelled before the run starts, so the engine has to look at the token before
    // its first pass and not just between passes.
    source->cancel();
    const auto token = source->token();
    EXPECT_THROW(luxRun(luxRequest(20, 20, 60 * 256), pass, token), platform::CancellationError);
    EXPECT_TRUE(pass.calls.empty());
}

} // namespace
} // namespace halvenmoor
