/*
 * Checks the Chatterbox speech code against fixed expected values: error texts, output budgets,
 * tensor copies, token sampling and text alignment. The sampling tests seed the generator with 0
 * and compare both the chosen token and the generator's final state, which fixes the number of
 * random draws along with the choice. The alignment tests feed rows with a single attention peak
 * to an analyzer that remembers earlier steps and edits the logits in place. The order of those
 * calls therefore matters, and a logits vector used again still carries the edits of the step
 * before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxAlignmentAnalyzer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace {

using halvenmoor::ChatterboxAlignmentAnalyzer;
using halvenmoor::ChatterboxError;
using halvenmoor::ChatterboxNanoOutputCapacity;
using halvenmoor::ChatterboxRandom;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

TEST(ChatterboxBasics, ErrorMessagesReadAsUsersSeeThem) {
    const std::pair<ChatterboxError, std::string> cases[] = {
        {ChatterboxError::malformedAsset("x"), "Chatterbox asset is malformed: x"},
        {ChatterboxError::processingFailed("models unavailable"), "Chatterbox synthesis failed: models unavailable"},
        {ChatterboxError::downloadFailed("d"), "Chatterbox download failed: d"},
        {ChatterboxError::modelNotFound("m"), "Chatterbox model not found: m"},
        {ChatterboxError::unsupportedLanguage("xx"),
         "Chatterbox language 'xx' is not supported by the text front end yet (needs language-specific text "
         "preprocessing). Supported: ar, da, de, el, en, es, fi, fr, hi, it, ms, nl, no, pl, pt, sv, sw, tr"},
        {ChatterboxError::textTooLong(221, 220),
         "Text tokenizes to 221 BPE tokens but the usable budget is 220 (the prefill window minus the voice's "
         "conditioning); split the text"},
        {ChatterboxError::generationTooLong(348, 347),
         "Generated 348 speech tokens but the usable budget is 347 \u2248 13.9 s of audio (the flow bucket minus the "
         "voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano only)"},
    };
    // The expected text is a std::string, so the contents are compared and not the pointers.
    for (const auto& [error, message] : cases) EXPECT_EQ(error.what(), message);
    // tokens() gives back the generated count, 348, and not the budget of 347.
    EXPECT_EQ(ChatterboxError::generationTooLong(348, 347).tokens(), 348);
}

TEST(ChatterboxBasics, CapacityBucketsAndBudget) {
    using halvenmoor::generationBudget;
    // The second argument is the voice's prompt length, which comes off the budget. 347 + 150 =
    // 497 and 847 + 150 = 997, the latter three below the extended flow bucket of 1000 checked
    // further down.
    EXPECT_EQ(generationBudget(ChatterboxNanoOutputCapacity::standard, 150), 347);
    EXPECT_EQ(generationBudget(ChatterboxNanoOutputCapacity::extended, 150), 847);
    // A prompt longer than the bucket would give 497 - 600 = -103; the budget stops at 0 instead.
    EXPECT_EQ(generationBudget(ChatterboxNanoOutputCapacity::standard, 600), 0);
    // Twice the 1000 flow tokens of the same capacity, so the two buckets have to change together.
    EXPECT_EQ(halvenmoor::melFrameBucket(ChatterboxNanoOutputCapacity::extended), 2000);
    EXPECT_EQ(halvenmoor::ChatterboxDimensions::nano(ChatterboxNanoOutputCapacity::extended).flowTokenBucket, 1000);
    EXPECT_EQ(halvenmoor::ChatterboxDimensions::multilingual().cacheValuesPerLayer(), 2097152);
    EXPECT_EQ(halvenmoor::ChatterboxDimensions::nano().cacheValuesPerLayer(), 1179648);
}

TEST(ChatterboxBasics, ReadFloatsFollowsStridesAndTypes) {
    // Rows with gaps: strides [4, 1] over a [2, 3] view skip one element per row.
    MLMultiArray gapped({2, 3}, MLMultiArrayDataType::float32, {4, 1});
    // Each slot holds its own offset, the gaps included, so a 3 or a 7 in the result would show
    // that a gap had been read. Row 1 starts at offset 4.
    for (std::size_t index = 0; index < 8; ++index) gapped.data<float>()[index] = static_cast<float>(index);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(gapped), (std::vector<float>{0, 1, 2, 4, 5, 6}));

    MLMultiArray half({2, 2}, MLMultiArrayDataType::float16);
    // All four values are exact in half precision, so the round trip can be compared without a
    // tolerance.
    const float values[] = {0.5f, -1.25f, 3.0f, 1000.0f};
    platform::dsp::convertToHalf(values, half.data<std::uint16_t>(), 4);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(half), (std::vector<float>{0.5f, -1.25f, 3.0f, 1000.0f}));

    // A zero dimension means no elements, which yields an empty vector and no error.
    EXPECT_TRUE(halvenmoor::chatterboxReadFloats(MLMultiArray({3, 0}, MLMultiArrayDataType::float32)).empty());

    struct Failure {
        MLMultiArray* array;
        std::string message;
    };
    // The elements within a row are two apart here. A wide outer stride is accepted, as above, but
    // the innermost one has to be 1.
    MLMultiArray strided({2, 3}, MLMultiArrayDataType::float32, {6, 2});
    MLMultiArray doubles({2}, MLMultiArrayDataType::float64);
    for (const auto& [array, message] : {Failure{&strided, "Chatterbox synthesis failed: innermost stride [6, 2] unsupported"},
                                         Failure{&doubles, "Chatterbox synthesis failed: unexpected MLMultiArray dataType 65600"}}) {
        try {
            halvenmoor::chatterboxReadFloats(*array);
            // Reached when nothing was thrown; the expected message tells which of the two arrays
            // was let through.
            ADD_FAILURE() << message;
        } catch (const ChatterboxError& error) {
            EXPECT_EQ(error.kind(), ChatterboxError::Kind::processingFailed);
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(ChatterboxBasics, WriteFloat16RefusesMoreThanTheArrayHolds) {
    MLMultiArray buffer({4}, MLMultiArrayDataType::float16);
    const std::vector<float> source{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    halvenmoor::chatterboxWriteFloat16(buffer, source.data(), 4);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(buffer), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_THROW(halvenmoor::chatterboxWriteFloat16(buffer, source.data(), 5), ChatterboxError);
    // Two values would fit easily into eight elements, so the refusal comes from the float32 type
    // and not from the size.
    MLMultiArray floats({8}, MLMultiArrayDataType::float32);
    EXPECT_THROW(halvenmoor::chatterboxWriteFloat16(floats, source.data(), 2), ChatterboxError);
    EXPECT_EQ(halvenmoor::chatterboxReadFloats(buffer), (std::vector<float>{1, 2, 3, 4}));
}

// SplitMix64 from state 0 gives 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F: uniform
// values of about 0.8833, 0.4315 and 0.0264.
TEST(ChatterboxSampling, GeneratorMatchesSplitMix64) {
    ChatterboxRandom random{0};
    // The shift keeps the top 53 bits, as many as a double's significand holds, and the factor
    // 2^-53 scales them into the range from 0 up to but not including 1.
    EXPECT_EQ(random.next(), static_cast<double>(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
    EXPECT_EQ(random.next(), static_cast<double>(0x6E789E6AA1B965F4ULL >> 11) * 0x1.0p-53);
    // Each draw adds the same constant to the state, modulo 2^64. Starting from 0, the state thus
    // tells how many draws were made, which the sampling tests below rely on.
    EXPECT_EQ(random.state, 2 * 0x9E3779B97F4A7C15ULL);
}

TEST(ChatterboxSampling, MultilingualChainDraws) {
    struct Case {
        const char* name;
        std::vector<float> logits;
        std::vector<std::int64_t> history;
        float temperature, penalty, minP, topP;
        std::vector<std::int64_t> tokens; // for three successive draws from seed 0
    };
    const float third = std::log(1.0f / 3.0f);
    // The draws 0.8833, 0.4315 and 0.0264 pick from cumulative weights. Four equal weights of 0.25
    // give tokens 3, 1 and 0. With min-p 0.4 the cut is 0.4 * 0.6 = 0.24, so 0.1 goes and the rest
    // becomes 0.667 and 0.333, giving 1, 0, 0. In the penalty case the first logit falls from 2 to
    // nearly 0, a weight of about 1 in a total of about 9.06, so it covers just the lowest 0.11
    // and only the third draw hits it.
    const Case cases[] = {
        {"all zero, four tokens, steps off", {0, 0, 0, 0}, {}, 1.0f, 1.0f, 0.0f, 1.0f, {3, 1, 0}},
        {"temperature 0 scales by a million", {0, 0.001f, 0.0005f, 0}, {}, 0.0f, 1.0f, 0.0f, 1.0f, {1, 1, 1}},
        {"top-p keeps the leading token", {std::log(0.6f), std::log(0.3f), std::log(0.1f)}, {}, 1.0f, 1.0f, 0.0f, 0.5f, {0, 0, 0}},
        {"min-p drops the tail, renormalises", {std::log(0.6f), std::log(0.3f), std::log(0.1f)}, {}, 1.0f, 1.0f, 0.4f, 1.0f, {1, 0, 0}},
        {"penalty divides a positive logit", {2, 2, third, third}, {0, 0}, 1.0f, 1000.0f, 0.0f, 1.0f, {1, 1, 0}},
    };
    for (const auto& item : cases) {
        ChatterboxRandom random{0};
        std::vector<std::int64_t> drawn;
        for (int draw = 0; draw < 3; ++draw) {
            // A fresh copy for each draw, so that changes the sampler makes to the logits cannot
            // carry over into the next one.
            auto logits = item.logits;
            drawn.push_back(halvenmoor::chatterboxSampleMultilingual(logits, item.history, random, item.temperature,
                                                                     item.penalty, item.minP, item.topP));
        }
        EXPECT_EQ(drawn, item.tokens) << item.name;
        EXPECT_EQ(random.state, 3 * 0x9E3779B97F4A7C15ULL) << item.name << ": one draw per token";
    }
}

TEST(ChatterboxSampling, NanoChainDraws) {
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> logits;
        std::vector<std::int64_t> history;
        std::int64_t topK;
        float temperature, topP, penalty;
        std::int64_t token; // first draw from seed 0 (u ≈ 0.8833)
    };
    // In the tie case tokens 1 and 2 share the weight equally, so 0.8833 falls on token 2. In the
    // penalty case top-k leaves tokens 0 and 1, and the penalty cuts token 1 from 3 to 0.003.
    // Token 0 then holds about 20.09 of 21.09, or 0.95, which covers 0.8833, while the removed
    // token 2 stays out although it is in the history.
    const Case cases[] = {
        {"all zero, top-k 0 is off", {0, 0, 0, 0}, {}, 0, 1.0f, 1.0f, 1.0f, 3},
        {"top-k at the logit count is off", {0, 0, 0, 0}, {}, 4, 1.0f, 1.0f, 1.0f, 3},
        {"top-k 1 keeps every tie of the largest", {1, 3, 3, 0}, {}, 1, 1.0f, 1.0f, 1.0f, 2},
        {"zero temperature leaves logits unscaled", {0, 0, 0, 0}, {}, 0, 0.0f, 1.0f, 1.0f, 3},
        {"penalty cannot bring back a removed token", {3, 3, 0, 0}, {1, 2}, 2, 1.0f, 1.0f, 1000.0f, 0},
        {"every weight zero gives token 0", {minusInfinity, minusInfinity}, {}, 0, 1.0f, 1.0f, 1.0f, 0},
    };
    for (const auto& item : cases) {
        ChatterboxRandom random{0};
        auto logits = item.logits;
        EXPECT_EQ(halvenmoor::chatterboxSampleNano(logits, item.history, item.topK, random, item.temperature, item.topP,
                                                   item.penalty),
                  item.token)
            << item.name;
        // One draw is used up in each case, even where all the weights are zero and the answer
        // does not depend on it.
        EXPECT_EQ(random.state, 0x9E3779B97F4A7C15ULL) << item.name;
    }
    // Top-p on the probabilities: 0.6, 0.3, 0.1 with top-p 0.5 leaves only the first.
    ChatterboxRandom random{0};
    // The largest probability is at index 1, so the kept token must be reported by its original
    // position and not by its rank.
    std::vector<float> logits{std::log(0.1f), std::log(0.6f), std::log(0.3f)};
    EXPECT_EQ(halvenmoor::chatterboxSampleNano(logits, {}, 0, random, 1.0f, 0.5f, 1.0f), 1);
    // The sampler marks removed tokens in the caller's own vector, so the logits cannot be used
    // again as the original scores.
    EXPECT_EQ(logits[0], minusInfinity);
    EXPECT_EQ(logits[2], minusInfinity);
}

// Rows over key positions: the text occupies keys 2 to 2 + S − 1.
std::vector<float> alignmentRowAt(std::int64_t textColumn, std::int64_t keys = 40, std::int64_t textStart = 2) {
    std::vector<float> row(static_cast<std::size_t>(keys), 0.0f);
    // Text column 3 lands on key 5 with the default start of 2. The start has to equal the
    // analyzer's first argument, and start plus column must stay below the number of keys.
    row[static_cast<std::size_t>(textStart + textColumn)] = 1.0f;
    return row;
}

TEST(ChatterboxAlignment, FirstStepMasksAllButColumnZero) {
    ChatterboxAlignmentAnalyzer analyzer(2, 12, 6562);
    std::vector<float> logits(8194, 0.0f);
    analyzer.step(logits, {alignmentRowAt(3), alignmentRowAt(3)}, 6561);
    EXPECT_EQ(analyzer.textPosition(), 0);
    // One alignment row is stored for each attention row passed in, and this step passed two.
    EXPECT_EQ(analyzer.alignment().size(), 2u);
    // The peak was put on column 3, but that column is still closed at the first step, so its
    // weight is wiped and the position stays at 0.
    EXPECT_EQ(analyzer.alignment()[0][3], 0.0f);
    // S = 10 and the column 0 is far from the end: the stop token is held back.
    EXPECT_EQ(logits[6562], -32768.0f);
}

TEST(ChatterboxAlignment, PositionFollowsSmallMovesOnly) {
    ChatterboxAlignmentAnalyzer analyzer(2, 22, 6562);
    std::vector<float> logits(8194, 0.0f);
    // A new token for each step keeps the repeated-token rule out of this check.
    std::int64_t token = 100;
    const auto step = [&](std::int64_t column) {
        analyzer.step(logits, {alignmentRowAt(column)}, token++);
        return analyzer.textPosition();
    };
    for (int index = 0; index < 14; ++index) step(0); // unmask columns 0 to 13
    EXPECT_EQ(step(6), 6);  // +6 is taken
    // The jump is measured from the last accepted position: 13 - 6 = 7 is too far, so the position
    // stays at 6 and the next move is counted from there.
    EXPECT_EQ(step(13), 6); // +7 is a discontinuity
    EXPECT_EQ(step(3), 3);  // −3 is taken
    EXPECT_FALSE(analyzer.complete());
}

TEST(ChatterboxAlignment, RepeatedTokenForcesStopAtTheThirdStep) {
    ChatterboxAlignmentAnalyzer analyzer(2, 6, 6562); // S = 4: no early-stop guard
    // Starting from 1 makes an untouched logit differ from both the forced value and the
    // suppressed one.
    std::vector<float> logits(8194, 1.0f);
    analyzer.step(logits, {alignmentRowAt(0), alignmentRowAt(0)}, 6561);
    analyzer.step(logits, {alignmentRowAt(0)}, 7);
    // The token 7 has been seen once so far, which is not yet a repetition, so the stop logit is
    // unchanged.
    EXPECT_EQ(logits[6562], 1.0f);
    analyzer.step(logits, {alignmentRowAt(0)}, 7);
    EXPECT_EQ(logits[6562], 32768.0f);
    // The other tokens are pushed down as the stop token is pushed up, which leaves stopping as
    // the one real choice.
    EXPECT_EQ(logits[0], -32768.0f);
}

TEST(ChatterboxAlignment, LongTailAfterCompletionForcesStop) {
    ChatterboxAlignmentAnalyzer analyzer(0, 8, 6562); // S = 8, complete from column 5
    std::int64_t token = 100;
    std::vector<float> logits(8194, 0.0f);
    // Each step opens one more column, so the peak can move on by one column per step without
    // being masked. The sixth step reaches column 5.
    for (std::int64_t column = 0; column <= 5; ++column) analyzer.step(logits, {alignmentRowAt(column, 20, 0)}, token++);
    EXPECT_TRUE(analyzer.complete());
    // Attention stays on the last text column: the tail sum reaches 5 after five rows.
    int steps = 0;
    for (; steps < 10; ++steps) {
        // Clears the edits of the step before, so the test below sees what this step alone did to
        // the stop logit.
        std::fill(logits.begin(), logits.end(), 0.0f);
        analyzer.step(logits, {alignmentRowAt(7, 20, 0)}, token++);
        // If the stop were never forced, the loop would end with steps at 10 and the check after
        // it would fail.
        if (logits[6562] == 32768.0f) break;
    }
    // The first of these rows still masks column 7; the next five add 1 each to its sum.
    EXPECT_EQ(steps, 5);
    // Completion is never cleared, even when attention moves back.
    analyzer.step(logits, {alignmentRowAt(4, 20, 0)}, token++);
    EXPECT_TRUE(analyzer.complete());
}

} // namespace
