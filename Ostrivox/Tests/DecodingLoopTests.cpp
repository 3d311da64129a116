// The decoding loop on the tiny scripted decoder: prompt steps, the first-token test, end of text,
// a model timestamp replacing the prompt's, the masks and alignment rows it leaves, early stop
// through the callback, and an empty sample length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox {
namespace {

using Tokens = std::vector<std::int64_t>;

/// A loaded scripted decoder with the fixture tokenizer, and an encoder output of its size.
struct ScriptedDecoder {
    ScriptedDecoder(const std::shared_ptr<WhisperTokenizerWrapper>& words, Tokens script, std::int64_t positions = 224) {
        auto options = testsupport::WhisperModelSetOptions::small();
        options.kvCacheMaxSequenceLength = positions;
        options.scriptedTokens = std::move(script);
        sizes = options;
        testsupport::writeWhisperDecoderModel(folder / "TextDecoder.mlmodelc", options);
        decoder.setTokenizer(words);
        decoder.loadModel(folder / "TextDecoder.mlmodelc", platform::MLComputeUnits::cpuOnly, false);
        embeds = quorbel::makeMultiArray({1, options.embedSize, 1, options.encoderFrames},
                                         platform::MLMultiArrayDataType::float16, quorbel::Float16::fromFloat(1.0f));
    }

    DecodingResult decode(const Tokens& prompt, const DecodingOptions& options, const DecodingCallback& callback = {}) {
        state = decoder.prepareDecoderInputs(prompt);
        GreedyTokenSampler sampler(quorbel::Float16{}, decoder.tokenizer()->specialTokens().endToken, options);
        return decoder.decodeText(embeds, state, sampler, options, callback);
    }
    DecodingInputs& inputs() { return dynamic_cast<DecodingInputs&>(*state); }

    testsupport::TemporaryDirectory folder{"ostrivox-loop"};
    testsupport::WhisperModelSetOptions sizes;
    TextDecoder decoder;
    MultiArrayRef embeds;
    std::shared_ptr<DecodingInputsType> state;
};

TEST(DecodingLoop, PromptStepsSampledTokensAndStopTests) {
    const auto words = testing::makeWhisperTokenizer();
    const SpecialTokens& special = words->specialTokens();
    const std::int64_t hello = words->encode(" Hello").front();
    const std::int64_t world = words->encode(" world").front();
    const std::int64_t english = *words->convertTokenToId("<|en|>");
    const Tokens prompt{special.startOfTranscriptToken, english, special.transcribeToken, special.noTimestampsToken};
    // The scripted logit's log-probability over 51,865 ids: 10 − ln(e^10 + 51,864).
    const float scriptedLogProb = 10.0f - std::log(std::exp(10.0f) + 51864.0f);

    struct Case {
        const char* name;
        Tokens script;           // the token the model favours at cache length 0, 1, …
        std::optional<float> firstTokenThreshold;
        Tokens expected;         // the result's tokens
        std::optional<std::string> fallbackReason;
    };
    const std::vector<Case> cases{
        {"two words then end", {7, 8, 9, hello, world, special.endToken}, -1.5f,
         {prompt[0], prompt[1], prompt[2], prompt[3], hello, world, special.endToken}, std::nullopt},
        {"first token too unlikely", {7, 8, 9, hello, world, special.endToken}, -1.0f,
         {prompt[0], prompt[1], prompt[2], prompt[3], special.endToken}, "firstTokenLogProbThreshold"},
        {"end of text at the first-token step", {7, 8, 9, special.endToken}, -1.5f,
         {prompt[0], prompt[1], prompt[2], prompt[3], special.endToken}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDecoder run(words, c.script);
        DecodingOptions options;
        options.withoutTimestamps = true;
        options.firstTokenLogProbThreshold = c.firstTokenThreshold;
        options.logProbThreshold.reset();
        testing::LoggedLines lines;
        const DecodingResult result = run.decode(prompt, options);
        EXPECT_EQ(result.tokens, c.expected);
        ASSERT_EQ(result.tokenLogProbs.size(), result.tokens.size());
        EXPECT_EQ(result.tokenLogProbs.back().at(special.endToken), 0.0f);
        EXPECT_EQ(result.language, "en");
        EXPECT_EQ(result.fallback.has_value(), c.fallbackReason.has_value());
        if (c.fallbackReason) {
            EXPECT_EQ(result.fallback->fallbackReason, *c.fallbackReason);
        }
        EXPECT_TRUE(result.fallback.has_value() || result.avgLogProb > -1.0f);
        if (result.tokens.size() > 5) {
            EXPECT_NEAR(result.tokenLogProbs[4].at(hello), scriptedLogProb, 1e-2);
            EXPECT_EQ(result.text, "<|startoftranscript|><|en|><|transcribe|><|notimestamps|> Hello world<|endoftext|>");
        }
        // The prompt's four steps were forced; their sampled tokens were dropped.
        const auto logged = lines.lines();
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const std::string& line) { return line.rfind("Forcing prompt tokenIndex: ", 0) == 0; }),
                  4);
        EXPECT_NE(std::find(logged.begin(), logged.end(), "Running main loop for a maximum of 223 iterations"), logged.end());
    }

    // The masks and alignment rows after the first case: steps 0 … 4 were cached (step 5 chose the
    // end of text and stopped before its cache update).
    ScriptedDecoder run(words, {7, 8, 9, hello, world, special.endToken});
    DecodingOptions options;
    options.withoutTimestamps = true;
    const auto result = run.decode(prompt, options);
    auto& inputs = run.inputs();
    EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(5), 1);
    EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(4), 0);
    EXPECT_EQ(inputs.kvCacheUpdateMask()->value<int>(6), 0);
    for (std::size_t i = 0; i <= 5; ++i) EXPECT_EQ(inputs.decoderKeyPaddingMask()->value<float>(i), 0.0f) << i;
    EXPECT_EQ(inputs.decoderKeyPaddingMask()->value<float>(6), -10000.0f);
    EXPECT_EQ(inputs.keyCache()->value<float>(4), 5.0f);  // column 4 holds step 4's marker
    EXPECT_EQ(inputs.valueCache()->value<float>(4), -5.0f);
    EXPECT_EQ(inputs.keyCache()->value<float>(5), 0.0f);
    const auto frames = static_cast<std::size_t>(run.sizes.encoderFrames);
    EXPECT_EQ(inputs.alignmentWeights()->value<float>(5 * frames), 5.0f);  // row t + 1 for step 4
    ASSERT_TRUE(result.cache.has_value());
    EXPECT_EQ(result.cache->keyCache, inputs.keyCache());
    EXPECT_EQ(result.cache->alignmentWeights, inputs.alignmentWeights());
    ASSERT_TRUE(result.timings.has_value());
    EXPECT_EQ(result.timings->totalDecodingLoops, 6);
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 5);
    EXPECT_LT(result.timings->firstTokenTime, 1e12);
}

TEST(DecodingLoop, ModelTimestampReplacesThePromptsAndLanguageComesFromOptions) {
    const auto words = testing::makeWhisperTokenizer();
    const SpecialTokens& special = words->specialTokens();
    const std::int64_t stamp = special.timeTokenBegin;
    // Step 0 (a prefill step) favours <|0.10|>, which replaces the prompt's <|0.00|> at step 1.
    ScriptedDecoder run(words, {stamp + 5, special.endToken});
    DecodingOptions options;
    options.withoutTimestamps = true;
    options.language = "de";
    testing::LoggedLines lines;
    const auto result = run.decode({special.startOfTranscriptToken, stamp}, options);
    EXPECT_EQ(result.tokens, (Tokens{special.startOfTranscriptToken, stamp + 5, special.endToken}));
    EXPECT_EQ(result.language, "de");
    EXPECT_EQ(result.languageProbs, (std::map<std::string, float>{{"de", 0.0f}}));
    const auto logged = lines.lines();
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                           [](const std::string& line) { return line.rfind("Skipping prompt tokenIndex: 1, token: ", 0) == 0; }),
              logged.end());

    // A one-token prompt and sample length 0: no step runs; the finalized prompt comes back.
    options.sampleLength = 0;
    options.language.reset();
    const auto empty = run.decode({special.startOfTranscriptToken}, options);
    EXPECT_EQ(empty.tokens, (Tokens{special.startOfTranscriptToken, special.endToken}));
    EXPECT_EQ(empty.language, "en");
    EXPECT_EQ(empty.timings->firstTokenTime, DBL_MAX);
    EXPECT_EQ(empty.timings->totalDecodingLoops, 0);

    // Errors before any step.
    const auto errorOf = [&](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const WhisperError& error) {
            return error.what();
        }
        return "no error";
    };
    GreedyTokenSampler sampler(quorbel::Float16{}, special.endToken, options);
    const auto state = run.decoder.prepareDecoderInputs({});
    EXPECT_EQ(errorOf([&] { run.decoder.decodeText(run.embeds, state, sampler, options); }), "Initial prompt must not be empty");
    state->initialPrompt() = {special.startOfTranscriptToken};
    options.sampleLength = 5;
    EXPECT_EQ(errorOf([&] { run.decoder.decodeText(nullptr, state, sampler, options); }), "Input must be MLMultiArray");
    TextDecoder bare;
    EXPECT_EQ(errorOf([&] { bare.decodeText(run.embeds, state, sampler, options); }), "Tokenizer is unavailable");
}

TEST(DecodingLoop, ACallbackAnsweringFalseStopsTheWindow) {
    const auto words = testing::makeWhisperTokenizer();
    const SpecialTokens& special = words->specialTokens();
    const std::int64_t hello = words->encode(" Hello").front();
    const std::int64_t world = words->encode(" world").front();
    Tokens script{7};
    for (int i = 0; i < 300; ++i) script.push_back(i % 2 == 0 ? hello : world);
    ScriptedDecoder run(words, script, 16);
    DecodingOptions options;
    options.withoutTimestamps = true;
    std::atomic<int> calls{0};
    std::atomic<bool> stopAsked{false};
    testing::LoggedLines lines;
    const auto result = run.decode({special.startOfTranscriptToken}, options, [&](const TranscriptionProgress& progress) {
        EXPECT_EQ(progress.windowId, 0);
        EXPECT_FALSE(progress.temperature.has_value());
        const bool stop = progress.tokens.size() >= 11;
        if (stop) stopAsked = true;
        ++calls;  // last: the test may end once every record has been counted
        return std::optional<bool>(!stop);
    });
    // The stop takes effect at a later step's flag check; the result is a normal one.
    EXPECT_GE(result.tokens.size(), 12u);
    EXPECT_EQ(result.tokens.back(), special.endToken);
    // Never more steps than the cache has positions: when the stop request comes late (a loaded
    // machine), the window ends at the cache's 16 tokens, and the sampler adds the end token.
    EXPECT_LE(result.tokens.size(), 17u);
    // Every callback queued by the loop runs, and a stop request after the loop ends changes nothing.
    // One record per cached step; wait until every one has reached the callback (it holds
    // references to this test's locals).
    const int records = static_cast<int>(result.timings->totalKVUpdateRuns);
    for (int wait = 0; wait < 6000 && calls.load() < records; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(calls.load(), records);
    EXPECT_TRUE(stopAsked);
    EXPECT_GE(calls.load(), 10);
}

} // namespace
} // namespace ostrivox
