// The NeuTTS generation loop: the seeded top-k sampler bit for bit, the output conversion, the
// cache transfer, and prefill, stateful decode and codec on tiny ONNX models.

#include "Halvenmoor/TTS/NeuTts/NeuTtsSynthesizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/NeuTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/NeuTtsTestRepository.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace tiny = halvenmoor::testing::neutts;
using halvenmoor::NeuTtsSynthesisError;
using halvenmoor::NeuTtsSynthesizer;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using NeuTtsIds = std::vector<std::int64_t>;

// The SplitMix64 increment. Each draw adds it to the state once, so a seed of n times this value
// starts n draws into the sequence of seed 0.
constexpr std::uint64_t neuTtsGolden = 0x9E3779B97F4A7C15ull;
constexpr float neuTtsInfinity = std::numeric_limits<float>::infinity();
constexpr float neuTtsNaN = std::numeric_limits<float>::quiet_NaN();

// Reverses x ^ (x >> shift). The top shift bits of value are already right, and each round makes
// at least shift more of them right. For the shifts 27, 30 and 31 used here that means three
// rounds, which cover all 64 bits. A shift of 0 would divide by zero.
std::uint64_t neuTtsUndoXorShift(std::uint64_t value, int shift) {
    std::uint64_t result = value;
    for (int round = 0; round < 64 / shift + 1; ++round) result = value ^ (result >> shift);
    return result;
}

// Newton's method modulo 2^64. An odd number is its own inverse in the lowest 3 bits, and each
// round doubles the correct bits: 6, 12, 24, 48, 96. Six rounds are therefore enough. An even
// number has no such inverse.
std::uint64_t neuTtsOddInverse(std::uint64_t odd) {
    std::uint64_t inverse = odd;
    for (int round = 0; round < 6; ++round) inverse *= 2 - odd * inverse;
    return inverse;
}

/// The seed whose first SplitMix64 step mixes to `mixed`: the finaliser run backwards, so a test
/// can pick the uniform number a draw sees.
std::uint64_t neuTtsSeedMixingTo(std::uint64_t mixed) {
    // The generator's steps are undone last to first: the shift by 31, the second multiplication,
    // the shift by 27, the first multiplication, the shift by 30. The increment goes last, because
    // the generator adds it before mixing. Unsigned wrap-around is intended throughout.
    auto z = neuTtsUndoXorShift(mixed, 31);
    z = neuTtsUndoXorShift(z * neuTtsOddInverse(0x94D049BB133111EBull), 27);
    z = neuTtsUndoXorShift(z * neuTtsOddInverse(0xBF58476D1CE4E5B9ull), 30);
    return z - neuTtsGolden;
}

// Error has to be named by the caller, since it cannot be deduced. Only that type is caught, so a
// different exception fails the test instead of passing as a wrong message.
template <class Error, class Body> std::string neuTtsMessageOf(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

// Each case fixes both the id returned and the generator state afterwards, so a change in the
// order of slots, in rounding or in the number of draws shows up here.
TEST(NeuTtsSampler, DrawsBitExactlyFromTheSeededGenerator) {
    // Published SplitMix64 outputs from state 0: 0xE220A8397B1DCDAF (uniform 0.88331),
    // 0x6E789E6AA1B965F4 (0.43153), 0x06C45D188009454F (0.02643).
    const struct {
        const char* name;
        // For logits 1, 3, 2 with top-k 2 the slots hold id 2 and then id 1, with weights of about
        // 0.27 and 0.73. A draw of 0.432 goes past the first slot and gives id 1; a draw of 0.026
        // stays in it and gives id 2.
        std::vector<float> logits;
        // May exceed the number of candidates. With logits 2, 7, top-k 3 and id 1 suppressed, one
        // slot is filled and id 0 is the only possible answer.
        std::int64_t topK;
        std::optional<std::int64_t> suppressed;
        // The logits 3 and 2.9999 are almost even at temperature 1, so 0.883 picks the second. At
        // 1e-6 their gap grows to about 100, the second weight all but vanishes and the first is
        // taken.
        float temperature;
        // Seed 0 sees 0.883. One increment as the seed sees the second output, 0.432, and two
        // increments the third, 0.026.
        std::uint64_t seed;
        std::int64_t expected;
        // False only where infinity minus infinity makes the weight sum not a number. The sampler
        // then returns before it touches the generator.
        bool draws;
    } cases[] = {
        {"top-k 1 takes the lowest of equal maxima and still draws", {0.5f, 2, 2, -1}, 1, std::nullopt, 1, 42, 1, true},
        {"0.883 lands in the second half of an even pair", {1, 1}, 2, std::nullopt, 1, 0, 1, true},
        {"0.432 lands in the first half", {1, 1}, 2, std::nullopt, 1, neuTtsGolden, 0, true},
        {"slots are walked unsorted: [id 2 (0.27), id 1 (0.73)], 0.432", {1, 3, 2}, 2, std::nullopt, 1, neuTtsGolden, 1, true},
        {"slots are walked unsorted, 0.026 takes slot 0", {1, 3, 2}, 2, std::nullopt, 1, 2 * neuTtsGolden, 2, true},
        {"the suppressed id is skipped", {5, 9, 1}, 1, 1, 1, 7, 0, true},
        {"temperature 1 spreads a near tie", {3, 2.9999f}, 2, std::nullopt, 1, 0, 1, true},
        {"temperature 0 acts as 1e-6", {3, 2.9999f}, 2, std::nullopt, 0, 0, 0, true},
        {"a negative temperature acts as 1e-6", {3, 2.9999f}, 2, std::nullopt, -2, 0, 0, true},
        {"a logit that is not a number never enters", {neuTtsNaN, 1, neuTtsNaN}, 1, std::nullopt, 1, 3, 1, true},
        {"a weight sum that is not a number returns slot 0 without a draw", {1, neuTtsInfinity}, 2, std::nullopt, 1, 9, 0, false},
        // r = 1.0f: five weights of 0.2f leave r above zero, so the walk falls back to the last slot.
        {"the fallback takes the last slot", {0, 0, 0, 0, 0}, 5, std::nullopt, 1, neuTtsSeedMixingTo(~0ull), 4, true},
        {"a top-k above the vocabulary falls back to the last filled slot", {0, 0, 0, 0, 0}, 9, std::nullopt, 1,
         neuTtsSeedMixingTo(~0ull), 4, true},
        {"a top-k above the vocabulary draws only filled slots", {2, 7}, 3, 1, 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because sample advances the state it is given and the case's own seed is needed
        // for the comparison.
        std::uint64_t rng = c.seed;
        EXPECT_EQ(NeuTtsSynthesizer::sample(c.logits, c.topK, c.suppressed, rng, c.temperature), c.expected);
        // One draw moves the state by exactly one increment, even at top-k 1 where the outcome is
        // already settled. The random sequence thus stays in step whatever the top-k.
        EXPECT_EQ(rng, c.draws ? c.seed + neuTtsGolden : c.seed);
    }
    // The crafted seed really yields the largest uniform number.
    std::uint64_t crafted = neuTtsSeedMixingTo(~0ull);
    // Checks the backward helpers against the real generator. If they were wrong, the two fallback
    // cases would no longer see a draw of 1.0.
    EXPECT_EQ(halvenmoor::StyleTTS2NoiseSource::splitMix64(crafted), ~0ull);
}

TEST(NeuTtsSampler, RefusesTopKBelowOneAndLogitsWithNothingToDraw) {
    const struct {
        const char* name;
        std::vector<float> logits;
        std::int64_t topK;
        std::optional<std::int64_t> suppressed;
        // Selects the expected error: invalid_argument for a top-k below 1, domain_error when no
        // logit is left to draw. Minus infinity is left out of the slots just as a value that is
        // not a number is.
        bool badTopK;
    } cases[] = {
        {"top-k 0", {1, 2}, 0, std::nullopt, true},
        {"negative top-k", {1, 2}, -3, std::nullopt, true},
        {"no logits", {}, 4, std::nullopt, false},
        {"only the suppressed id", {5}, 2, 0, false},
        {"not a number and minus infinity", {neuTtsNaN, -neuTtsInfinity}, 2, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t rng = 77;
        if (c.badTopK) {
            EXPECT_EQ(neuTtsMessageOf<std::invalid_argument>([&] { NeuTtsSynthesizer::sample(c.logits, c.topK, c.suppressed, rng, 1); }),
                      "NeuTTS topK must be at least 1 (got " + std::to_string(c.topK) + ")");
        } else {
            EXPECT_THROW(NeuTtsSynthesizer::sample(c.logits, c.topK, c.suppressed, rng, 1), std::domain_error);
        }
        // Both refusals come before the draw, so a failed call does not shift the sequence for the
        // next one.
        EXPECT_EQ(rng, 77u) << "the generator keeps its state";
    }
}

// Elements are set by their logical index. Passing fewer values than the shape holds is allowed,
// and the refusal checks pass none because only the shape and type matter there.
std::shared_ptr<MLMultiArray> neuTtsArray(std::vector<std::int64_t> shape, MLMultiArrayDataType type, const std::vector<double>& values) {
    auto array = std::make_shared<MLMultiArray>(std::move(shape), type);
    for (std::size_t index = 0; index < values.size(); ++index) array->setValue(index, values[index]);
    return array;
}

TEST(NeuTtsSynthesizerConversion, ReadsHalfAndSingleFloatsAndNamesOtherTypes) {
    // These four values fit a half float exactly, so the comparison needs no tolerance.
    EXPECT_EQ(NeuTtsSynthesizer::floats(*neuTtsArray({2, 2}, MLMultiArrayDataType::float16, {0.5, -1.25, 3, 1000})),
              (std::vector<float>{0.5f, -1.25f, 3, 1000}));
    EXPECT_EQ(NeuTtsSynthesizer::floats(*neuTtsArray({3}, MLMultiArrayDataType::float32, {0.1, -2, 7})),
              (std::vector<float>{0.1f, -2, 7}));
    // With strides 4 and 1 the second row starts at element 4, leaving a gap after the first. The
    // result must follow the strides and give 1 to 4, not the raw memory.
    MLMultiArray padded({2, 2}, MLMultiArrayDataType::float32, {4, 1});
    for (std::size_t index = 0; index < 4; ++index) padded.setValue(index, static_cast<double>(index + 1));
    EXPECT_EQ(NeuTtsSynthesizer::floats(padded), (std::vector<float>{1, 2, 3, 4}));
    for (const auto type : {MLMultiArrayDataType::float64, MLMultiArrayDataType::int32}) {
        EXPECT_EQ(neuTtsMessageOf<NeuTtsSynthesisError>([&] { NeuTtsSynthesizer::floats(MLMultiArray({2}, type)); }),
                  "Model output 'unexpected dataType " + std::to_string(platform::rawValue(type)) +
                      "' missing or has unexpected type");
    }
}

/// Tiny models loaded from a temporary repository folder.
class NeuTtsLoopTest : public ::testing::Test {
protected:
    // Lives as long as the test, so the model files stay on disk while the loaded models are in
    // use. A later case in the same test writes over the earlier one's files.
    testsupport::TemporaryDirectory folder;

    // Fills the set by hand and leaves the tokenizer unset. That is enough for generate and
    // decodeCodec; tests that call synthesize go through NeuTtsModels::load instead.
    halvenmoor::NeuTtsModels load(const tiny::NeuTtsTinyModels& spec) const {
        namespace Names = halvenmoor::ModelNames::NeuTts;
        const auto repo = folder.path() / "neutts-2e";
        tiny::writeNeuTtsTinyModels(repo, spec);
        halvenmoor::NeuTtsModels models;
        models.prefill = platform::MLModel::load(repo / Names::prefillFile);
        models.decode = platform::MLModel::load(repo / Names::decodeFile);
        models.codec = platform::MLModel::load(repo / Names::codecFile);
        models.repoDir = repo;
        models.dimensions = spec.dimensions;
        return models;
    }

    /// The tokens a correct loop draws from the tiny models with top-k 1.
    static NeuTtsIds expectedTokens(const tiny::NeuTtsTinyModels& spec, const NeuTtsIds& prompt, std::int64_t endOfSpeech) {
        const auto promptLength = static_cast<std::int64_t>(prompt.size());
        NeuTtsIds tokens;
        // Stands for the prefill: the first token is scored from the whole prompt, before any
        // decode step.
        auto scored = tiny::firstNeuTtsTinyToken(spec, prompt);
        // Each draw uses up one position, and the last is 2046. A prompt of 3 ids therefore allows
        // at most 2047 - 3 = 2044 draws.
        for (auto position = promptLength; position < 2047; ++position) {
            const bool held = tokens.size() < 50;
            auto token = spec.favouredToken.value_or(scored);
            // During the first 50 draws the end token is suppressed and the next best is taken.
            // That is the scored token if a different one was favoured. Otherwise the remaining
            // logits tie and top-k 1 takes the lowest id: 0, or 1 when 0 is itself the end token.
            if (held && token == endOfSpeech) token = scored != endOfSpeech && spec.favouredToken ? scored : (endOfSpeech == 0 ? 1 : 0);
            tokens.push_back(token);
            // The check follows the push, so the end token is part of the result and counts as a
            // draw.
            if (token == endOfSpeech) break;
            scored = tiny::nextNeuTtsTinyToken(spec, token, position, promptLength);
        }
        return tokens;
    }
};

TEST_F(NeuTtsLoopTest, PrefillThenStatefulDecodeUntilEndOfSpeechOrTheLastCacheSlot) {
    const NeuTtsIds prompt{5, 9, 11};
    tiny::NeuTtsTinyModels favouringEnd;
    favouringEnd.favouredToken = 24;
    tiny::NeuTtsTinyModels halfLogits;
    halfLogits.logitsType = testsupport::OnnxElementType::float16;
    const struct {
        const char* name;
        tiny::NeuTtsTinyModels spec;
        std::int64_t endOfSpeech;
        // Written out by hand so that the loop and expectedTokens cannot be wrong in the same way
        // unnoticed. A favoured end token gives 50 held draws plus itself, 51 in all.
        std::size_t draws;
    } cases[] = {
        // Drawn as the third token and held back (0 instead), then drawn for good as the 53rd.
        {"stops at the end of speech", {}, 24, 53},
        {"an end of speech the model favours waits for 50 other draws", favouringEnd, 24, 51},
        {"half-float logits", halfLogits, 24, 53},
        {"an end of speech never drawn runs to position 2046", {}, 64, 2047 - prompt.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NeuTtsSynthesizer synthesizer(load(c.spec));
        // Top-k 1 leaves a single candidate, so the seed 5 has no influence on the tokens.
        const auto generation = synthesizer.generate(prompt, c.endOfSpeech, 1.0f, 1, 5);
        EXPECT_EQ(generation.tokens, expectedTokens(c.spec, prompt, c.endOfSpeech));
        ASSERT_EQ(generation.tokens.size(), c.draws);
        // If the end token was never drawn, find returns the end of the list. The distance is then
        // the full 2044 and the check still holds.
        const auto firstEnd = std::find(generation.tokens.begin(), generation.tokens.end(), c.endOfSpeech);
        EXPECT_GE(firstEnd - generation.tokens.begin(), 50) << "the first 50 draws never end the speech";
        EXPECT_GE(generation.prefillSeconds, 0.0);
        EXPECT_GE(generation.decodeSeconds, 0.0);
    }
}

TEST_F(NeuTtsLoopTest, CacheTransferWritesEachLayerBlockAsHalfFloats) {
    const auto models = load({});
    const auto d = models.dimensions;
    // Each flat cache holds its layers one after another, kvBufferElements at a time.
    const auto count = d.layerCount * d.kvBufferElements;
    std::vector<double> keyValues(static_cast<std::size_t>(count));
    std::vector<double> valueValues(keyValues.size());
    // No element repeats within a cache, and the half added to the keys keeps them apart from the
    // values, so swapped layers or buffers are noticed. Half floats hold index + 0.5 exactly only
    // below 1024, so the exact comparison needs count to stay within 1024.
    for (std::size_t index = 0; index < keyValues.size(); ++index) {
        keyValues[index] = static_cast<double>(index) + 0.5;
        valueValues[index] = -static_cast<double>(index);
    }
    // Keys come as a flat float32 array and values as half floats with a leading dimension of 1,
    // so both accepted types and both shapes are covered.
    const auto keys = neuTtsArray({count}, MLMultiArrayDataType::float32, keyValues);
    const auto values = neuTtsArray({1, count}, MLMultiArrayDataType::float16, valueValues);
    auto state = models.decode->makeState();
    NeuTtsSynthesizer::loadPrefillCache(*state, *keys, *values, d);
    const auto perLayer = static_cast<std::size_t>(d.kvBufferElements);
    for (std::int64_t layer = 0; layer < d.layerCount; ++layer) {
        const auto layerKeys = NeuTtsSynthesizer::floats(*state->multiArray("kv_k_" + std::to_string(layer)));
        const auto layerValues = NeuTtsSynthesizer::floats(*state->multiArray("kv_v_" + std::to_string(layer)));
        for (std::size_t index = 0; index < perLayer; ++index) {
            // The position of the same element in the flat cache. For layer 1 it starts at
            // perLayer, right after the block of layer 0.
            const auto element = static_cast<std::size_t>(layer) * perLayer + index;
            EXPECT_EQ(layerKeys[index], static_cast<float>(keyValues[element]));
            EXPECT_EQ(layerValues[index], static_cast<float>(valueValues[element]));
        }
    }

    // More layers than the state and the caches hold, or caches of another type, are refused.
    auto more = d;
    // The dimensions now claim a third layer, while the caches and the decode state still hold
    // two.
    ++more.layerCount;
    EXPECT_THROW(NeuTtsSynthesizer::loadPrefillCache(*state, *keys, *values, more), NeuTtsSynthesisError);
    // These caches have room for the extra layer, so the transfer gets as far as the state, where
    // kv_k_2 is the first buffer that does not exist.
    const auto longer = neuTtsArray({count + d.kvBufferElements}, MLMultiArrayDataType::float32, {});
    EXPECT_EQ(neuTtsMessageOf<NeuTtsSynthesisError>([&] { NeuTtsSynthesizer::loadPrefillCache(*state, *longer, *longer, more); }),
              "Model output 'decode state kv_k_2' missing or has unexpected type");
    // The size is right and only the element type is wrong, so the refusal can come only from the
    // type.
    const auto doubles = neuTtsArray({count}, MLMultiArrayDataType::float64, {});
    EXPECT_THROW(NeuTtsSynthesizer::loadPrefillCache(*state, *doubles, *values, d), NeuTtsSynthesisError);
}

TEST_F(NeuTtsLoopTest, MissingOrMistypedOutputsAreNamed) {
    tiny::NeuTtsTinyModels doubleLogits;
    doubleLogits.logitsType = testsupport::OnnxElementType::float64;
    const struct {
        // The output left out of the tiny models. Empty means that none is left out and the logits
        // have the wrong type instead.
        std::string missing;
        // The three prefill outputs are reported under one joint name, whichever is absent. The
        // decode step's logits and the codec's audio are named alone.
        std::string message;
    } cases[] = {
        {"logits_last", "logits_last/kv_k/kv_v"},
        {"kv_k", "logits_last/kv_k/kv_v"},
        {"kv_v", "logits_last/kv_k/kv_v"},
        {"logits", "logits"},
        {"audio", "audio"},
        {"", "unexpected dataType 65600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " " + c.missing);
        auto spec = c.missing.empty() ? doubleLogits : tiny::NeuTtsTinyModels{};
        spec.missingOutput = c.missing;
        const NeuTtsSynthesizer synthesizer(load(spec));
        const auto message = neuTtsMessageOf<NeuTtsSynthesisError>([&] {
            // Only decodeCodec reads the audio output, so generate would never notice that it is
            // absent.
            if (c.missing == "audio")
                synthesizer.decodeCodec({1, 2});
            else
                synthesizer.generate({3, 4}, 24, 1.0f, 1, 0);
        });
        EXPECT_EQ(message, "Model output '" + c.message + "' missing or has unexpected type");
    }
}

TEST_F(NeuTtsLoopTest, CodecTakesAtMost2000Codes) {
    const NeuTtsSynthesizer synthesizer(load({}));
    NeuTtsIds codes(2500);
    // The largest code is 2499 * 26 = 64974, so the remainder never wraps and all codes differ. A
    // shifted or reordered result cannot match by chance.
    for (std::size_t index = 0; index < codes.size(); ++index) codes[index] = static_cast<std::int64_t>(index * 26 % 65536);
    const auto samples = synthesizer.decodeCodec(codes);
    // The tiny codec returns one sample per code, holding the code itself. The comparison below
    // thus shows that the first 2000 codes are kept and the rest cut.
    ASSERT_EQ(samples.size(), 2000u);
    for (std::size_t index = 0; index < samples.size(); ++index) ASSERT_EQ(samples[index], static_cast<float>(codes[index]));
    // A short input gives a result of its own length, with no filler up to 2000.
    EXPECT_EQ(synthesizer.decodeCodec({65535}), std::vector<float>{65535});
    EXPECT_THROW(synthesizer.decodeCodec({}), NeuTtsSynthesisError);
}

TEST_F(NeuTtsLoopTest, RefusesTopKBelowOneAndValuesBeyondThirtyTwoBits) {
    const NeuTtsSynthesizer synthesizer(load({}));
    // The first values outside 32 bits on either side: 2147483648 and -2147483649. The message
    // gives the value and its index, counted from 0.
    const auto tooLarge = std::int64_t{1} << 31;
    const auto tooSmall = -(std::int64_t{1} << 31) - 1;
    EXPECT_EQ(neuTtsMessageOf<std::invalid_argument>([&] { synthesizer.generate({1, 2}, 24, 1.0f, 0, 0); }),
              "NeuTTS topK must be at least 1 (got 0)");
    EXPECT_EQ(neuTtsMessageOf<std::invalid_argument>([&] { synthesizer.generate({1, tooLarge}, 24, 1.0f, 1, 0); }),
              "NeuTTS prompt id 2147483648 at index 1 does not fit a 32-bit model input");
    EXPECT_EQ(neuTtsMessageOf<std::invalid_argument>([&] { synthesizer.decodeCodec({7, 8, tooSmall}); }),
              "NeuTTS code -2147483649 at index 2 does not fit a 32-bit model input");
    // The window limit holds for ids passed straight to generate too, not only for prompts made by
    // NeuTtsPrompt::build.
    EXPECT_THROW(synthesizer.generate(NeuTtsIds(769, 1), 24, 1.0f, 1, 0), halvenmoor::NeuTtsPromptError);
    EXPECT_EQ(synthesizer.generate(NeuTtsIds(768, 1), 64, 1.0f, 1, 0).tokens.size(), 2047u - 768u)
        << "a full window leaves 1279 draws";
}

/// A whole request on the test repository's tokenizer and speakers: prompt, generation, codes.
TEST_F(NeuTtsLoopTest, SynthesisSpeaksTheDrawnSpeechCodes) {
    tiny::NeuTtsTinyModels wandering;
    // Speech ids 2000 to 2063 can be drawn, that is codes 0 to 63, along with the text and marker
    // ids below them.
    wandering.vocabularySize = neutts_test::speechZeroId + 64;
    tiny::NeuTtsTinyModels oneCode = wandering;
    oneCode.favouredToken = neutts_test::speechZeroId + 5;
    const struct {
        const char* name;
        tiny::NeuTtsTinyModels spec;
        std::string_view emotion;
    } cases[] = {
        {"tokens wandering over text, markers and speech ids", wandering, "neutral"},
        {"more codes than the codec takes", oneCode, "sad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repo = folder.path() / "neutts-2e";
        // Together with the tiny models this makes a complete repository, so the load below takes
        // everything from the folder.
        neutts_test::writeTextFiles(repo);
        tiny::writeNeuTtsTinyModels(repo, c.spec);
        const NeuTtsSynthesizer synthesizer(halvenmoor::NeuTtsModels::load(folder.path(), nullptr, c.spec.dimensions));
        const auto& tokenizer = *synthesizer.models().tokenizer;
        const auto reference = neutts_test::speakerReference(1);
        const auto prompt = halvenmoor::NeuTtsPrompt::build(tokenizer, "Hi there", reference.codes, reference.text, c.emotion);
        // The expected result is worked out beside the synthesizer, along the same path: build the
        // prompt, predict the tokens, keep the speech codes.
        const auto tokens = expectedTokens(c.spec, prompt, neutts_test::speechGenerationEndId);
        const auto codes = halvenmoor::NeuTtsPrompt::speechCodes(tokens, tokenizer);
        // Without any code synthesize would throw, and the checks that follow would have nothing
        // to compare.
        ASSERT_FALSE(codes.empty());

        const auto result = synthesizer.synthesize("Hi there", halvenmoor::NeuTtsConstants::speakers[1], c.emotion, 1.0f, 1, 99);
        // Counts every token drawn, including text, markers and the end token. The code count
        // below takes in only the speech ids.
        EXPECT_EQ(result.generatedTokens, static_cast<std::int64_t>(tokens.size()));
        EXPECT_EQ(result.codeCount, static_cast<std::int64_t>(codes.size()));
        // The reported code count is taken before the codec's limit, so it may exceed the number
        // of samples.
        const auto decoded = std::min<std::size_t>(codes.size(), 2000);
        EXPECT_EQ(result.samples, std::vector<float>(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(decoded)));
        EXPECT_GE(result.codecSeconds, 0.0);
        // A model that favours code 5 never draws the end token and fills every position. The
        // count stays above 2000 only while the prompt has at most 46 ids, since 2047 - 46 = 2001.
        if (c.spec.favouredToken) {
            EXPECT_GT(result.codeCount, 2000) << "every draw is code 5";
        }
    }
}

TEST_F(NeuTtsLoopTest, SynthesisRefusals) {
    const auto repo = folder.path() / "neutts-2e";
    neutts_test::writeTextFiles(repo);
    tiny::NeuTtsTinyModels textOnly;
    textOnly.vocabularySize = 1100; // no speech id can be drawn
    // The end token is held back for 50 draws, during which other ids below 1100 are taken, and
    // then ends the speech. No id reaches 2000, so there are no codes.
    textOnly.favouredToken = neutts_test::speechGenerationEndId;
    tiny::writeNeuTtsTinyModels(repo, textOnly);
    const NeuTtsSynthesizer synthesizer(halvenmoor::NeuTtsModels::load(folder.path(), nullptr, textOnly.dimensions));
    const auto speaker = halvenmoor::NeuTtsConstants::speakers[0];
    // Speaker names match by case: "Amber" is refused although the file is amber.json, and the
    // message lists the names in the order of the constant.
    EXPECT_EQ(neuTtsMessageOf<halvenmoor::NeuTtsPromptError>([&] { synthesizer.synthesize("Hi", "Amber", "neutral", 1, 50, 0); }),
              "Unknown speaker 'Amber'. Available: " + std::string(halvenmoor::NeuTtsConstants::speakers[0]) + ", " +
                  std::string(halvenmoor::NeuTtsConstants::speakers[1]) + ", " +
                  std::string(halvenmoor::NeuTtsConstants::speakers[2]) + ", " +
                  std::string(halvenmoor::NeuTtsConstants::speakers[3]));
    EXPECT_THROW(synthesizer.synthesize("Hi", speaker, "Neutral", 1, 50, 0), halvenmoor::NeuTtsPromptError);
    EXPECT_EQ(neuTtsMessageOf<NeuTtsSynthesisError>([&] { synthesizer.synthesize("Hi", speaker, "neutral", 1, 1, 0); }),
              "The language model produced no speech tokens");
    // topK is refused before the speaker's file is looked at.
    std::filesystem::remove(halvenmoor::NeuTtsPrompt::speakerFile(repo, speaker));
    // If the speaker's file were read first, its absence would raise a different error and this
    // check would fail.
    EXPECT_THROW(synthesizer.synthesize("Hi", speaker, "neutral", 1, 0, 0), std::invalid_argument);
}

} // namespace
