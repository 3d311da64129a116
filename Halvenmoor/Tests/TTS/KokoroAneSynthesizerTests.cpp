// The seven-stage chain on tiny stand-in models (KokoroTinyStages.hpp) run by onnxruntime.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneSynthesizer.hpp"
#include "Halvenmoor/Tests/TTS/KokoroTinyStages.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneStage;
using halvenmoor::KokoroAneSynthesizer;
using halvenmoor::testing::KokoroTinyStageOptions;

/// The stand-ins loaded once per options; records which stages were asked for.
class TinyChain {
public:
    // Writes all seven bundles with the given options and loads each under its stage, so a test
    // that needs different behaviour builds a new chain.
    explicit TinyChain(const KokoroTinyStageOptions& options = {}) {
        halvenmoor::testing::writeKokoroTinyStages(folder_.path(), options);
        for (const auto stage : halvenmoor::allCases<KokoroAneStage>())
            models_[stage] = platform::MLModel::load(folder_ / std::string(halvenmoor::bundleName(stage)));
    }
    // Makes the callback through which the synthesizer fetches its models. The callback keeps a
    // pointer to this chain, so the chain must outlive it. A stage is noted before the check for
    // the missing one, so a refused stage also appears in `asked`. With no missing stage given,
    // the comparison is false for every stage.
    KokoroAneSynthesizer::ModelSource source(std::optional<KokoroAneStage> missing = std::nullopt) {
        return [this, missing](KokoroAneStage stage) {
            asked.push_back(stage);
            if (stage == missing) throw KokoroAneError::modelNotLoaded(std::string(halvenmoor::bundleName(stage)));
            return models_.at(stage);
        };
    }
    // Grows with every callback made from this chain and is not cleared between calls.
    std::vector<KokoroAneStage> asked;

private:
    // Declared before the models, so it is destroyed after them.
    testsupport::TemporaryDirectory folder_;
    std::map<KokoroAneStage, std::shared_ptr<platform::MLModel>> models_;
};

// Has the required length of 128 and serves as either half of the style where its values do not
// matter.
const std::vector<float> flatStyle(128, 0.0f);

// Returns the kind of the error the action throws. If it throws nothing, the test is marked as
// failed and the value returned is a mere filler; other exception types pass through.
KokoroAneError::Kind kindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KokoroAneError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no KokoroAneError";
    return KokoroAneError::Kind::audioConversionFailed;
}

// Checks rounding and clamping on plain numbers, without any model, and that one bad value spoils
// the whole list.
TEST(KokoroAneSynthesizer, DurationsRoundHalfAwayFromZeroWithinOneToTwoThousand) {
    // 0.2 rounds to 0 and is raised to 1, as is -3. The halves 0.5, 1.5 and 2.5 go to 1, 2 and 3;
    // rounding to even would give 2 for the last one. 2600 is cut to 2000.
    EXPECT_EQ(KokoroAneSynthesizer::roundedDurations({0.2f, 0.5f, 1.5f, 2.5f, -3.0f, 2600.0f}),
              (std::vector<std::int32_t>{1, 1, 2, 3, 1, 2000}));
    EXPECT_TRUE(KokoroAneSynthesizer::roundedDurations({}).empty());
    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        try {
            // The bad value stands between two good ones, so a check of the ends alone would miss
            // it.
            KokoroAneSynthesizer::roundedDurations({1.0f, bad, 3.0f});
            FAIL() << "a non-finite duration passed";
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::nonFiniteModelOutput);
            // Only the start of the message is compared, as more text follows it.
            EXPECT_EQ(std::string(error.what()).rfind("KokoroAne stage 'postAlbert' returned non-finite values in 'duration'. ", 0), 0u);
        }
    }
}

// Runs all seven stages once at normal and once at double speed, and works the result out from the
// five ids.
TEST(KokoroAneSynthesizer, RunsTheChainAndReportsDurationsFramesAndTimings) {
    TinyChain chain;
    std::vector<float> timbre(128, 0.02f);
    // Five ids, the boundary zeros included; each counts as a token with a duration of its own.
    const std::vector<std::int32_t> ids{0, 8, 5, 12, 0};
    const auto result = KokoroAneSynthesizer::synthesize(ids, flatStyle, timbre, 1.0f, chain.source());
    EXPECT_EQ(result.inputIds, ids);
    EXPECT_EQ(result.encoderTokens, 5);
    EXPECT_EQ(result.predictedDurations, (std::vector<std::int32_t>(5, 2)));
    // Five tokens of two frames make 10 frames, and at four samples a frame 40 samples.
    EXPECT_EQ(result.acousticFrames, 10);
    ASSERT_EQ(result.samples.size(), 40u);
    // The tiny models carry the timbre value through to the sound: (0.5 + 0.02) / 2 = 0.26. A
    // style lost on the way would move the result by more than the tolerance.
    for (const auto sample : result.samples) EXPECT_NEAR(sample, (0.5f + 0.02f) / 2, 2e-3);
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_GT(result.timings.tail, 0.0);
    // A total above the tail's own time shows that other stages were timed too.
    EXPECT_GT(result.timings.totalMs(), result.timings.tail);
    // The synthesizer works from ids, so it has no text or phonemes to report.
    EXPECT_FALSE(result.normalizedText.has_value());
    EXPECT_TRUE(result.phonemes.empty());

    // The speed reaches postAlbert: twice as fast, one frame a token.
    const auto fast = KokoroAneSynthesizer::synthesize(ids, flatStyle, timbre, 2.0f, chain.source());
    EXPECT_EQ(fast.predictedDurations, (std::vector<std::int32_t>(5, 1)));
    // Five tokens * one frame * four samples.
    EXPECT_EQ(fast.samples.size(), 20u);
}

// Wrong style lengths must be refused before a model is even asked for.
TEST(KokoroAneSynthesizer, StyleLengthsAreCheckedBeforeAnyModel) {
    TinyChain chain;
    // In the first case both lengths are wrong and the message names style_s, so that half is
    // checked first.
    const std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> cases{
        {{127, 10}, "KokoroAne voice pack is invalid: style_s must be length 128, got 127"},
        {{129, 128}, "KokoroAne voice pack is invalid: style_s must be length 128, got 129"},
        {{128, 0}, "KokoroAne voice pack is invalid: style_timbre must be length 128, got 0"},
    };
    for (const auto& [lengths, message] : cases) {
        try {
            KokoroAneSynthesizer::synthesize({0, 1, 0}, std::vector<float>(lengths.first), std::vector<float>(lengths.second),
                                             1.0f, chain.source());
            FAIL() << message;
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // The same chain served all three cases, so an empty list covers each of them.
    EXPECT_TRUE(chain.asked.empty());
}

// Feeds chosen durations into the chain and checks the limit on their sum, which applies on top of
// the limit for each single value.
TEST(KokoroAneSynthesizer, DurationOutputsThatBreakTheLimits) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // An unset failure means the call must succeed. `frames` is the expected sum after rounding;
    // it is also the number quoted in the message when the cap is exceeded.
    struct Case {
        std::vector<double> durations;
        std::optional<KokoroAneError::Kind> failure;
        int frames;
    };
    // The first case adds up to 1 + 1 + 2 + 3 + 1 + 2000 = 2008, so it is too long although every
    // value was clamped. A sum of exactly 2000 still passes and 2001 does not. No durations at all
    // is a success with no frames and no samples.
    const std::vector<Case> cases{
        {{0.2, 0.5, 1.5, 2.5, -3.0, 2600.0}, KokoroAneError::Kind::acousticFramesExceedCap, 2008},
        {{1000, 1000}, std::nullopt, 2000},
        {{1000, 1001}, KokoroAneError::Kind::acousticFramesExceedCap, 2001},
        {{2, nan, 2}, KokoroAneError::Kind::nonFiniteModelOutput, 0},
        {{}, std::nullopt, 0},
    };
    for (const auto& item : cases) {
        KokoroTinyStageOptions options;
        // The scripted list replaces the model's own durations and need not match the three ids
        // passed below.
        options.scriptedDurations = item.durations;
        TinyChain chain(options);
        try {
            const auto result = KokoroAneSynthesizer::synthesize({0, 3, 0}, flatStyle, flatStyle, 1.0f, chain.source());
            EXPECT_FALSE(item.failure) << item.frames;
            EXPECT_EQ(result.acousticFrames, item.frames);
            EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(4 * item.frames));
        } catch (const KokoroAneError& error) {
            ASSERT_TRUE(item.failure) << error.what();
            // Reached only when a failure was expected; the ASSERT above ends the test otherwise,
            // so the optional is not read while empty.
            EXPECT_EQ(error.kind(), *item.failure);
            if (error.kind() == KokoroAneError::Kind::acousticFramesExceedCap) {
                EXPECT_EQ(std::string(error.what()), "KokoroAne PostAlbert produced T_a=" + std::to_string(item.frames) +
                                                         " frames > MAX_FRAMES=2000. Chunk the input.");
            }
            // Nothing runs after postAlbert.
            EXPECT_EQ(chain.asked.back(), KokoroAneStage::postAlbert);
        }
    }
}

// Covers a model that cannot be supplied and a model whose output has the wrong name.
TEST(KokoroAneSynthesizer, MissingModelsAndOutputs) {
    TinyChain chain;
    EXPECT_EQ(kindOf([&] { KokoroAneSynthesizer::synthesize({0, 1, 0}, flatStyle, flatStyle, 1.0f, chain.source(KokoroAneStage::vocoder)); }),
              KokoroAneError::Kind::modelNotLoaded);
    // Models are fetched one at a time as the chain gets to them. The count includes the vocoder,
    // because the source notes a stage before it throws.
    EXPECT_EQ(chain.asked.size(), 6u); // five stages ran, then the vocoder was missing

    KokoroTinyStageOptions renamed;
    // The tail still runs, but its result is no longer called "audio". The synthesizer looks
    // outputs up by name and has to report the absent one.
    renamed.tailOutput = "waveform";
    TinyChain noAudio(renamed);
    try {
        KokoroAneSynthesizer::synthesize({0, 1, 0}, flatStyle, flatStyle, 1.0f, noAudio.source());
        FAIL() << "a tail without audio passed";
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::unexpectedOutputShape);
        EXPECT_EQ(std::string(error.what()),
                  "KokoroAne stage 'tail' returned unexpected shape (expected MLMultiArray for 'audio', got nil).");
    }
}

// Checks that an error raised while a model runs is wrapped with the name of its stage, and that
// cancelling midway ends the call.
TEST(KokoroAneSynthesizer, PredictionFailuresAndCancellation) {
    TinyChain chain;
    // An albert that reshapes the ids to seven values fails at run time on three ids.
    testsupport::TemporaryDirectory folder;
    // Loading succeeds, since the length of the input is left open as "T". The mismatch shows up
    // when three values have to fill seven places.
    const auto wrongAlbert = testsupport::OnnxModelBuilder()
                                 .addInput("input_ids", testsupport::OnnxElementType::int32, {1, "T"})
                                 .addInitializer("seven", testsupport::OnnxElementType::int64, {1}, {7})
                                 .addNode("Reshape", {"input_ids", "seven"}, {"bert_dur"})
                                 .addOutput("bert_dur", testsupport::OnnxElementType::int32, {7})
                                 .writeBundle(folder / "KokoroAlbert.mlmodelc");
    const auto wrong = platform::MLModel::load(wrongAlbert);
    const auto source = chain.source();
    try {
        // Replaces albert alone and leaves the other stages to the chain's own source.
        KokoroAneSynthesizer::synthesize({0, 1, 0}, flatStyle, flatStyle, 1.0f, [&](KokoroAneStage stage) {
            return stage == KokoroAneStage::albert ? wrong : source(stage);
        });
        FAIL() << "albert ran with the wrong input type";
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::predictionFailed);
        // The text after this prefix describes the underlying failure and is not compared.
        EXPECT_EQ(std::string(error.what()).rfind("KokoroAne stage 'albert' failed: ", 0), 0u);
    }

    // Cancelled while prosody is asked for: the call stops with the cancellation error.
    platform::CancellationSource cancellation;
    EXPECT_THROW(KokoroAneSynthesizer::synthesize({0, 1, 0}, flatStyle, flatStyle, 1.0f,
                                                  [&](KokoroAneStage stage) {
                                                      // Cancelling from inside the callback hits a fixed
                                                      // point in the chain without needing a second
                                                      // thread. The callback still returns a valid model,
                                                      // so the exception can come only from the
                                                      // synthesizer's look at the token.
                                                      if (stage == KokoroAneStage::prosody) cancellation.cancel();
                                                      return source(stage);
                                                  },
                                                  cancellation.token()),
                 platform::CancellationError);
}

// Checks the helpers that copy arrays into a plain layout, using views whose memory order differs
// from their logical order.
TEST(KokoroAneSynthesizer, RepackingHonoursStridesAndTypes) {
    using platform::MLMultiArray;
    using Type = platform::MLMultiArrayDataType;
    // A [2, 3] float32 view over a transposed buffer: element (i, j) lies at j * 2 + i.
    std::vector<float> buffer{1, 4, 2, 5, 3, 6};
    // With strides of 1 and 2, element (0, 1) is read at index 2 and gives 2, and (1, 0) at index
    // 1 gives 4. The rows are therefore 1, 2, 3 and 4, 5, 6, although the memory holds 1, 4, 2, 5,
    // 3, 6.
    MLMultiArray transposed(buffer.data(), {2, 3}, Type::float32, {1, 2}, nullptr);
    EXPECT_FALSE(KokoroAneSynthesizer::isRowMajorContiguous(transposed));
    // Changes the layout and the element type in one pass. The numbers 1 to 6 are exact in half
    // precision, so the comparison below can be exact as well.
    const auto half = KokoroAneSynthesizer::repack(transposed, Type::float16);
    EXPECT_TRUE(KokoroAneSynthesizer::isRowMajorContiguous(*half));
    EXPECT_EQ(KokoroAneSynthesizer::floatValues(*half), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // floatValues() follows the strides by itself; plain memory order would give 1, 4, 2, 5, 3, 6.
    EXPECT_EQ(KokoroAneSynthesizer::floatValues(transposed), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // Dimensions of size 1 are skipped whatever their stride.
    std::vector<float> row{7, 8, 9};
    // The first index can only be 0, so its stride of 99 adds nothing to an offset, and the three
    // values lie next to each other.
    MLMultiArray oddStride(row.data(), {1, 3}, Type::float32, {99, 1}, nullptr);
    EXPECT_TRUE(KokoroAneSynthesizer::isRowMajorContiguous(oddStride));
    const auto copied = KokoroAneSynthesizer::repack(oddStride, Type::float32);
    EXPECT_EQ(KokoroAneSynthesizer::floatValues(*copied), row);
    const auto aligned = KokoroAneSynthesizer::makeAlignedArray({2, 5}, Type::int32);
    // The start of the data must fall on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned->dataPointer()) % 64, 0u);
    // Ten int32 values need 40 bytes; the buffer may be larger, so the check is a lower bound.
    EXPECT_GE(aligned->byteCount(), 40u);
}

} // namespace
