/*
 * Exercises the records that configure a decoding run, judge its outcome and hold its model
 * inputs. Options are checked for defaults, derived values, conversion of clip times to sample
 * ranges, and strict JSON reading. The fallback test runs a table of scores through the rules to
 * fix their order and their boundaries. The last two tests fill the input arrays as a used window
 * would, call reset, and check both what is restored and what is left alone.
 */
#include "Ostrivox/Models/DecodingOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/DecodingResult.hpp"
#include "Platform/Foundation/Json.hpp"

namespace ostrivox {
namespace {

TEST(DecodingOptions, DefaultsAndDerivedArguments) {
    const DecodingOptions defaults;
    EXPECT_EQ(defaults.task, DecodingTask::transcribe);
    EXPECT_FLOAT_EQ(defaults.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(defaults.temperatureFallbackCount, 5);
    EXPECT_EQ(defaults.sampleLength, 224);
    EXPECT_EQ(defaults.topK, 5);
    EXPECT_TRUE(defaults.usePrefillPrompt);
    EXPECT_FALSE(defaults.detectLanguage);
    EXPECT_TRUE(defaults.suppressTokens.empty());
    EXPECT_EQ(defaults.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(defaults.logProbThreshold, -1.0f);
    EXPECT_EQ(defaults.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(defaults.noSpeechThreshold, 0.6f);
    EXPECT_EQ(defaults.concurrentWorkerCount, 16);
    EXPECT_EQ(defaults.chunkingStrategy, std::nullopt);
    EXPECT_EQ(makeDecodingOptions({}), defaults);

    // Language detection defaults to the opposite of the prefill setting, and an explicit value in
    // the second argument wins over that.
    EXPECT_TRUE(makeDecodingOptions({.usePrefillPrompt = false}).detectLanguage);
    EXPECT_FALSE(makeDecodingOptions({.usePrefillPrompt = false}, {.detectLanguage = false}).detectLanguage);
    // Zero is a real value here; it must not be taken as "not given" and replaced by the default
    // of 16.
    EXPECT_EQ(makeDecodingOptions({}, {.concurrentWorkerCount = 0}).concurrentWorkerCount, 0);
    EXPECT_EQ(makeDecodingOptions({}, {.suppressTokens = std::vector<std::int64_t>{1, 2}}).suppressTokens,
              (std::vector<std::int64_t>{1, 2}));
}

TEST(DecodingOptions, SeekClips) {
    using Clips = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Times are scaled by 16,000 and taken in pairs; an unpaired last start runs to the end of the
    // content. So 0.5, 1.25 and 3.0 give 8000 to 20000, then 48000 to 160000. With no times at
    // all, one clip covers everything.
    const struct {
        std::vector<float> timestamps;
        Clips clips;
    } cases[] = {
        {{}, {{0, 160000}}},
        {{1.5f}, {{24000, 160000}}},
        {{0.5f, 1.25f, 3.0f}, {{8000, 20000}, {48000, 160000}}},
        {{1.00003f}, {{16000, 160000}}},
        {{2.0f, 1.0f}, {{32000, 16000}}},              // not sorted
        {{0.0f, 20.0f}, {{0, 320000}}},                 // not clamped
        {{0.00003125f}, {{1, 160000}}},                 // half a sample rounds away from zero
        {{-0.00003125f, 1.0f}, {{-1, 16000}}},
        {{nan, inf}, {{0, 160000}}},                    // what does not fit takes the nearer edge
        {{1e30f, -inf}, {{160000, 0}}},
    };
    // The content is 160000 samples, or 10 s. A finite end of 20 s still gives 320000, past the
    // content, while infinity gives 160000 and NaN gives 0.
    for (const auto& c : cases) {
        DecodingOptions options;
        options.clipTimestamps = c.timestamps;
        EXPECT_EQ(options.seekClips(160000), c.clips) << ::testing::PrintToString(c.timestamps);
    }
}

TEST(DecodingOptions, JsonReadsBackAndOmitsAbsentFields) {
    const DecodingOptions defaults;
    const auto json = toJson(defaults);
    EXPECT_EQ(json.size(), 21u);  // 17 fields always, and the four thresholds
    // Absent optional fields are left out altogether rather than written as null.
    for (const char* key : {"language", "maxWindowSeek", "chunkingStrategy", "promptTokens", "maxInitialTimestamp"})
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_EQ(json["task"], nlohmann::json({{"transcribe", nlohmann::json::object()}}));
    // The float must be written in its short decimal form; widened directly to double it would
    // print as 0.20000000298023224.
    EXPECT_EQ(json["temperatureIncrementOnFallback"].dump(), "0.2");
    EXPECT_EQ(decodingOptionsFromJson(nlohmann::json::parse(json.dump())), defaults);

    // Several values here are easily confused with "not set". The empty prefix list must come back
    // as a list, and the cleared compression threshold must stay cleared, so a missing key may not
    // bring back the default of 2.4.
    DecodingOptions full;
    full.task = DecodingTask::translate;
    full.language = "de";
    full.maxInitialTimestamp = 1.0f;
    full.maxWindowSeek = 240000;
    full.clipTimestamps = {0.5f, 12.25f};
    full.promptTokens = std::vector<std::int64_t>{50361, 400};
    full.prefixTokens = std::vector<std::int64_t>{};
    full.suppressTokens = {220, 50257};
    full.compressionRatioThreshold = std::nullopt;
    full.chunkingStrategy = ChunkingStrategy::vad;
    full.concurrentWorkerCount = 0;
    const auto fullJson = toJson(full);
    EXPECT_EQ(fullJson["chunkingStrategy"], "vad");
    EXPECT_FALSE(fullJson.contains("compressionRatioThreshold"));
    EXPECT_EQ(decodingOptionsFromJson(nlohmann::json::parse(fullJson.dump())), full);

    // Non-optional fields must be present even when a default exists, including a list that is
    // empty by default.
    auto withoutTopK = json;
    withoutTopK.erase("topK");
    EXPECT_THROW(decodingOptionsFromJson(withoutTopK), platform::JsonError);
    auto withoutSuppressed = json;
    withoutSuppressed.erase("suppressTokens");
    EXPECT_THROW(decodingOptionsFromJson(withoutSuppressed), platform::JsonError);
    // For an optional field null means the same as a missing key, and unknown keys are ignored.
    auto nullLanguage = json;
    nullLanguage["language"] = nullptr;
    nullLanguage["somethingElse"] = 1;
    EXPECT_EQ(decodingOptionsFromJson(nullLanguage).language, std::nullopt);
    // Reading does not coerce types: 0 is not a boolean, 5.5 is not an integer, true is not a
    // number, a lone number is not a list, and enum names are case-sensitive.
    const std::pair<const char*, nlohmann::json> wrong[] = {{"verbose", 0}, {"topK", 5.5}, {"topK", "5"}, {"temperature", true},
                                                            {"chunkingStrategy", "VAD"}, {"clipTimestamps", 1.0}};
    for (const auto& [key, value] : wrong) {
        auto broken = json;
        broken[key] = value;
        EXPECT_THROW(decodingOptionsFromJson(broken), platform::JsonError) << key << " " << value;
    }
    // JSON has no NaN, so writing throws; nlohmann::json on its own would print null and lose the
    // value without notice.
    DecodingOptions nonFinite;
    nonFinite.clipTimestamps = {std::numeric_limits<float>::quiet_NaN()};
    EXPECT_THROW(toJson(nonFinite), platform::JsonError);
}

TEST(DecodingTask, JsonFormsAndRawValues) {
    // The contents of the inner object and any unrelated key are ignored, though the payload must
    // still be an object, as the check on 1 below shows.
    EXPECT_EQ(decodingTaskFromJson(nlohmann::json::parse(R"({"translate": {"x": 1}, "other": 2})")), DecodingTask::translate);
    for (const char* text : {R"({"transcribe": {}, "translate": {}})", "{}", R"({"other": {}})"}) {
        try {
            decodingTaskFromJson(nlohmann::json::parse(text));
            ADD_FAILURE() << text;
        } catch (const platform::JsonError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(decodingTaskFromJson(nlohmann::json::parse(R"({"transcribe": 1})")), platform::JsonError);
    EXPECT_EQ(description(DecodingTask::translate), "translate");
    // Unlike the JSON readers, a lookup by raw value reports an unknown name with an empty
    // optional instead of throwing.
    EXPECT_EQ(fromRawValue<ChunkingStrategy>(std::string("vad")), ChunkingStrategy::vad);
    EXPECT_EQ(fromRawValue<ChunkingStrategy>(std::string("VAD")), std::nullopt);
    EXPECT_EQ(chunkingStrategyFromJson(toJson(ChunkingStrategy::none)), ChunkingStrategy::none);
}

TEST(DecodingFallback, RuleOrderAndStrictComparisons) {
    DecodingOptions options;  // no-speech 0.6, compression 2.4, log-prob -1.0
    DecodingOptions unset;
    unset.noSpeechThreshold = unset.compressionRatioThreshold = unset.logProbThreshold = std::nullopt;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first rule that applies decides, in the order first token, silence, compression,
    // log-probability. The first three rows share the same bad compression and log-probability,
    // and each row removes the cause that won before it. Silence is the one verdict whose flag is
    // false.
    const struct {
        const DecodingOptions& options;
        bool firstTooLow;
        float noSpeech, compression, avgLogProb;
        std::optional<DecodingFallback> verdict;
    } cases[] = {
        {options, true, 0.9f, 3.0f, -2.0f, DecodingFallback{true, "firstTokenLogProbThreshold"}},
        {options, false, 0.9f, 3.0f, -2.0f, DecodingFallback{false, "silence"}},
        {options, false, 0.6f, 3.0f, -2.0f, DecodingFallback{true, "compressionRatioThreshold"}},
        {options, false, 0.1f, 2.4f, -2.0f, DecodingFallback{true, "logProbThreshold"}},
        {options, false, 0.1f, 2.4f, -1.0f, std::nullopt},
        {options, false, nan, nan, nan, std::nullopt},
        {unset, false, 0.9f, 9.0f, -9.0f, std::nullopt},
    };
    // Scores equal to a limit do not trigger: 0.6, 2.4 and -1.0 all pass. NaN fails every
    // comparison and so gives no verdict, and a cleared threshold switches its rule off.
    for (const auto& c : cases)
        EXPECT_EQ(DecodingFallback::evaluate(c.options, c.firstTooLow, c.noSpeech, c.compression, c.avgLogProb), c.verdict)
            << c.noSpeech << " " << c.compression << " " << c.avgLogProb;
    EXPECT_EQ(DecodingResult::emptyResults().text, "");
    EXPECT_EQ(DecodingResult::emptyResults().fallback, std::nullopt);
}

TEST(DecodingInputs, ResetRestoresTheStartWithoutTouchingTheRest) {
    using platform::MLMultiArray;
    using Type = platform::MLMultiArrayDataType;
    // The arrays are longer than the 224 positions reset below, leaving room at position 240 for
    // marks that show whether it writes too far.
    const std::int64_t embed = 4, length = 256, window = 3;
    auto keyCache = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, embed, 1, length}, Type::float16);
    auto alignment = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{length, window}, Type::float16);
    auto updateMask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, length}, Type::int32);
    auto paddingMask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, length}, Type::float16);
    DecodingInputs inputs({50258, 50259}, std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, Type::int32),
                          std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, Type::int32), keyCache,
                          std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, embed, 1, length}, Type::float16), alignment,
                          updateMask, paddingMask);
    // A window that filled positions 0 to 30, and marks beyond the context that must survive.
    inputs.cacheLength()->setValue<std::int64_t>(0, 31);
    inputs.inputIds()->setValue<std::int64_t>(0, 440);
    keyCache->setValue<float>(5, 0.5f);
    alignment->setValue<float>(7, 0.25f);
    for (std::size_t position = 0; position < 31; ++position) paddingMask->setValue<float>(position, 0);
    updateMask->setValue<std::int64_t>(30, 1);
    updateMask->setValue<std::int64_t>(240, 1);
    paddingMask->setValue<float>(240, 7.0f);

    // Afterwards position 0 is the only one in range marked for update and left unmasked, ready
    // for the first step; positions 1 to 223 go back to 0 and -10000.
    inputs.reset(224);
    EXPECT_EQ(inputs.cacheLength()->value<std::int64_t>(0), 0);
    EXPECT_EQ(updateMask->value<std::int64_t>(0), 1);
    EXPECT_EQ(paddingMask->value<float>(0), 0.0f);
    for (std::size_t position = 1; position < 224; ++position) {
        // ASSERT stops at the first wrong position, so a broken reset does not print hundreds of
        // failures.
        ASSERT_EQ(updateMask->value<std::int64_t>(position), 0) << position;
        ASSERT_EQ(paddingMask->value<float>(position), -10000.0f) << position;
    }
    // −10000 is stored exactly, as the bit pattern 0xF0E2.
    EXPECT_EQ(paddingMask->data<std::uint16_t>()[1], 0xF0E2);
    EXPECT_EQ(updateMask->value<std::int64_t>(240), 1);
    EXPECT_EQ(paddingMask->value<float>(240), 7.0f);
    // The input id, caches and alignment rows keep their old contents, so code that runs after a
    // reset must not expect them to be zero.
    EXPECT_EQ(inputs.inputIds()->value<std::int64_t>(0), 440);
    EXPECT_EQ(keyCache->value<float>(5), 0.5f);
    EXPECT_EQ(alignment->value<float>(7), 0.25f);
    EXPECT_EQ(inputs.initialPrompt(), (std::vector<std::int64_t>{50258, 50259}));

    // With a limit of 1 only position 0 is in range: the length still returns to 0, but the mark
    // at position 1 survives.
    inputs.cacheLength()->setValue<std::int64_t>(0, 5);
    updateMask->setValue<std::int64_t>(1, 1);
    inputs.reset(1);
    EXPECT_EQ(inputs.cacheLength()->value<std::int64_t>(0), 0);
    EXPECT_EQ(updateMask->value<std::int64_t>(1), 1);
}

TEST(DecodingInputs, ResetOfASmallerDecoderStopsAtItsOwnPositions) {
    using platform::MLMultiArray;
    using Type = platform::MLMultiArrayDataType;
    const std::int64_t positions = 32;
    const auto array = [](std::vector<std::int64_t> shape, Type type) { return std::make_shared<MLMultiArray>(shape, type); };
    auto updateMask = array({1, positions}, Type::int32);
    auto paddingMask = array({1, positions}, Type::float16);
    DecodingInputs inputs({50258}, array({1}, Type::int32), array({1}, Type::int32), array({1, 4, 1, positions}, Type::float16),
                          array({1, 4, 1, positions}, Type::float16), array({positions, 3}, Type::float16), updateMask,
                          paddingMask);
    // A mark on the last position shows that the reset reaches the end of a shorter array.
    updateMask->setValue<std::int64_t>(31, 1);
    // The requested 224 exceeds the 32 positions the arrays hold, so the reset has to stop at the
    // array length; going by the argument alone would write out of bounds.
    inputs.reset(224);
    EXPECT_EQ(updateMask->value<std::int64_t>(0), 1);
    EXPECT_EQ(updateMask->value<std::int64_t>(31), 0);
    EXPECT_EQ(paddingMask->value<float>(31), -10000.0f);
}

} // namespace
} // namespace ostrivox
