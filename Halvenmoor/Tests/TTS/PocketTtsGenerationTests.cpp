/*
 * Runs PocketTTS speech generation on tiny stage models and checks frame counts, end of speech,
 * seeded noise, cache exhaustion and streaming. The fixture builds the tokenizer, constants and
 * shared models once per suite, and each case makes its own flow-LM step model, whose end of
 * speech is scripted as a cache position. Single-chunk tests collect frames through a callback and
 * turn a thrown error into text, while streaming tests pull frames from a generator's stream.
 * Expected counts follow from the position where conditioning ends, so the helper that counts a
 * text's tokens underlies most of the arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsGeneration.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsStreamingGenerator.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_generation_tests {

using halvenmoor::PocketTtsVoiceData;
using halvenmoor::SeededRNG;
namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace models = halvenmoor::testing::pockettts;
namespace pack = halvenmoor::testing::pockettts;

// Limit passed to each wait on a stream, so a stuck worker cannot block the test run for good.
constexpr auto hangGuard = std::chrono::seconds(120);

// Runs the body and gives back the error's detail, or "no error" when it returns normally. Only
// PocketTTSError is caught; another exception type passes through and fails the test.
std::string generationFailure(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.detail();
    }
    return "no error";
}

// A pack with a trained tokenizer and tiny stage models; the flow-LM model is made per case, as
// its end of speech is scripted by cache position.
class PocketTtsGeneration : public ::testing::Test {
protected:
    // When tokenizer training fails this returns early and leaves constants_ null, which SetUp
    // reads as the sign of a failed setup. The constants have to be written into the pack folder
    // before the loader reads them back.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        const auto tokenizer = pack::trainTinyTokenizer(folder_->path() / "spm");
        if (tokenizer.empty()) return;
        pack::writeTinyConstants(folder_->path() / "pack", tokenizer);
        constants_ = std::make_shared<const halvenmoor::PocketTtsConstantsBundle>(
            halvenmoor::PocketTtsConstantsLoader::load(folder_->path() / "pack"));
        cond_ = models::makeCondStepModel(folder_->path());
        flow_ = models::makeFlowDecoderModel(folder_->path());
        mimi_ = models::makeMimiDecoderModel(folder_->path());
    }
    // The models and constants are released before the folder is deleted, as their files were made
    // inside it.
    static void TearDownTestSuite() {
        cond_.reset();
        flow_.reset();
        mimi_.reset();
        constants_.reset();
        delete folder_;
    }
    // A fatal assertion here keeps the test body from running, so the tests may dereference
    // constants_ and the shared models without checking them.
    void SetUp() override { ASSERT_TRUE(constants_) << "spm_train failed (Debian's sentencepiece)"; }

    /// Positions the text's conditioning fills with an empty voice.
    static int tokensOf(const std::string& text) {
        // The prepared text is tokenized, not the raw one, since preparation may change it and the
        // count has to match what generation feeds in.
        const auto prepared = synth::prepareChunkText(text, false, halvenmoor::PocketTtsLanguage::english);
        return static_cast<int>(synth::chunkTokenIds(prepared.text, *constants_).size());
    }

    // The end of speech comes at an absolute cache position, so callers add the text's token count
    // to the wanted step. A position of 100000 lies far beyond the 512-position cache and is
    // therefore never reached. The speaking logit is what the model gives before that position.
    static synth::GenerationContext context(int eosPosition, double speakingLogit = -10, float temperature = 0.7F) {
        static int serial = 0;
        synth::GenerationContext context;
        context.constants = constants_;
        context.models.condModel = cond_;
        context.models.condPrefillModel = cond_;
        // The rising serial gives each step model its own folder, so models with different
        // scripted endings do not overwrite each other. The step model must exist before its layer
        // keys are discovered below.
        context.models.stepModel = models::makeFlowLMStepModel(folder_->path() / std::to_string(++serial), eosPosition,
                                                               models::tinyLayers, speakingLogit);
        context.models.flowModel = flow_;
        context.models.mimiModel = mimi_;
        context.models.condLayerKeys =
            halvenmoor::PocketTtsLayerKeys::discover(*cond_, models::tinyLayers, "cond_prefill", false);
        context.models.flowlmLayerKeys =
            halvenmoor::PocketTtsLayerKeys::discover(*context.models.stepModel, models::tinyLayers, "flowlm_step", true);
        context.models.mimiKeys = halvenmoor::PocketTtsMimiKeys::discover(*mimi_);
        context.bosEmb = synth::makeBosEmbeddingArray(constants_->bosEmbedding);
        context.temperature = temperature;
        return context;
    }

    // Generation advances the Mimi state, so each run needs a new one to be comparable with
    // another. The shapes come from the decoder model, the initial values from the pack.
    static synth::MimiState freshMimi() {
        return {synth::loadMimiInitialState(folder_->path() / "pack", halvenmoor::PocketTtsMimiKeys::discover(*mimi_).stateShapes)};
    }

    // The random generator is kept with the result so that a test can compare its state after the
    // run; the noise test relies on the seed 7.
    struct ChunkRun {
        std::vector<synth::AudioFrame> frames;
        std::string failure = "no error";
        SeededRNG rng{7};
    };

    // Generates one chunk as index 0 of 1. The callback stores each frame as it is delivered, so
    // frames made before a failure remain in the result beside its text. With the default empty
    // voice, conditioning starts at cache position 0.
    static ChunkRun runChunk(const std::string& text, const synth::GenerationContext& context,
                             const PocketTtsVoiceData& voice = {}) {
        ChunkRun run;
        auto mimi = freshMimi();
        run.failure = generationFailure([&] {
            synth::generateChunk({text, false}, 0, 1, voice, context, mimi, run.rng,
                                 [&](synth::AudioFrame frame) { run.frames.push_back(std::move(frame)); }, {});
        });
        return run;
    }

    static std::vector<int> frameIndices(const std::vector<synth::AudioFrame>& frames) {
        std::vector<int> indices;
        for (const auto& frame : frames) indices.push_back(frame.frameIndex);
        return indices;
    }

    static inline testsupport::TemporaryDirectory* folder_ = nullptr;
    static inline std::shared_ptr<const halvenmoor::PocketTtsConstantsBundle> constants_;
    static inline std::shared_ptr<platform::MLModel> cond_;
    static inline std::shared_ptr<platform::MLModel> flow_;
    static inline std::shared_ptr<platform::MLModel> mimi_;
};

// The expected frame indices, for example 0, 1, 2 for a count of 3. Comparing whole lists checks
// count, order and gaps at once.
std::vector<int> upTo(int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = i;
    return values;
}

TEST_F(PocketTtsGeneration, EndOfSpeechAndItsTail) {
    const std::string fiveWords = "hello world the sea shore";  // tail pad 1: T = 3
    const std::string threeWords = "hello sea shore";           // tail pad 3: T = 5
    struct EndCase {
        std::string text;
        int eosStep;
        int frames;
    };
    for (const auto& [text, eosStep, frames] :
         std::vector<EndCase>{{fiveWords, 0, 3}, {threeWords, 0, 5}, {fiveWords, 10, 13}}) {
        // Conditioning fills the text's token count of positions, so the end of speech falls on
        // step eosStep and the chunk has eosStep + T frames: step 10 with T = 3 gives 13 frames,
        // indices 0 to 12.
        const auto run = runChunk(text, context(tokensOf(text) + eosStep));
        EXPECT_EQ(run.failure, "no error") << text;
        EXPECT_EQ(frameIndices(run.frames), upTo(frames)) << text << " EOS at " << eosStep;
        for (const auto& frame : run.frames) {
            EXPECT_EQ(frame.samples.size(), 1920U);
            EXPECT_EQ(frame.chunkIndex, 0);
            EXPECT_EQ(frame.chunkCount, 1);
            EXPECT_FALSE(frame.utteranceIndex.has_value());
        }
    }
    // A logit of exactly −4 is not the end of speech: one word runs to its cap of 37 frames.
    const auto capped = runChunk("hello", context(100000, -4.0));
    // Stopping at the frame cap while the cache still has room is a normal end, not an error.
    EXPECT_EQ(capped.failure, "no error");
    EXPECT_EQ(capped.frames.size(), 37U);
}

TEST_F(PocketTtsGeneration, TheCacheRunningOutFailsAfterTheFramesMade) {
    const std::string tenWords = "one two three four five six seven eight nine ten";
    PocketTtsVoiceData voice;
    voice.cacheSnapshot.emplace();
    // Each layer claims to be filled up to 480 minus the text's tokens, so conditioning ends at
    // exactly 480 whatever the tokenizer makes of the text.
    for (int layer = 0; layer < models::tinyLayers; ++layer)
        voice.cacheSnapshot->layers.push_back({{}, 480 - tokensOf(tenWords)});
    const auto run = runChunk(tenWords, context(100000), voice);
    // From position 480 to the capacity of 512 there is room for 32 frames.
    EXPECT_EQ(run.frames.size(), 32U);
    EXPECT_EQ(run.failure,
              "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at position "
              "480, capacity 512");
    // Here the room is 512 − 480 = 32 frames, and an end of speech at step 20 with a tail of 3
    // needs only 23, so the larger cap of 150 does not matter.
    EXPECT_TRUE(synth::chunkEndedWell(false, 480, 150, 20, 3)) << "an end of speech within the budget ends well";
    // 362 + 150 = 512 uses the cache to its last position and counts as exhaustion; 361 + 150 =
    // 511, checked next, leaves one position and passes.
    EXPECT_FALSE(synth::chunkEndedWell(false, 362, 150, std::nullopt, 3)) << "a cap equal to the room counts as the cache";
    EXPECT_TRUE(synth::chunkEndedWell(false, 361, 150, std::nullopt, 3));
}

TEST_F(PocketTtsGeneration, NoiseIsSeededAndDrawnEvenAtTemperatureZero) {
    const std::string text = "hello world the sea shore";
    // An end of speech at step 4 plus the tail of 3 gives 7 frames. Both runs build a new context,
    // Mimi state and generator, so nothing carries over between them.
    const auto first = runChunk(text, context(tokensOf(text) + 4));
    const auto second = runChunk(text, context(tokensOf(text) + 4));
    EXPECT_EQ(first.frames, second.frames) << "same seed, voice and text: same frames";

    const auto cold = runChunk(text, context(tokensOf(text) + 4, -10, 0.0F));
    ASSERT_EQ(cold.frames.size(), 7U);
    // Replays 64 × 7 = 448 draws from the same seed. Comparing generator states catches a draw too
    // many as well as one too few, so temperature cannot shift the noise of what follows.
    SeededRNG expected(7);
    for (std::size_t i = 0; i < 64 * cold.frames.size(); ++i) expected.nextUnitFloat();
    EXPECT_EQ(cold.rng, expected) << "64 unit draws per frame";
    EXPECT_NE(cold.frames, first.frames);
    // Zero noise: the latent is the transformer output itself, the bos embedding's first value
    // (0.5) over the NaN-marked first input.
    EXPECT_EQ(cold.frames[0].samples[0], 0.5F);

    SeededRNG noise(3);
    const auto values = synth::flowNoise(noise, 0.0F);
    // The comparison also accepts −0.0, which a negative draw times zero would give.
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0F; }));
}

TEST_F(PocketTtsGeneration, StreamRunsChunksInOrderAndEndsWithTheirError) {
    const std::vector<synth::TextChunk> chunks{{"hello world the sea shore", false}, {"hello", false},
                                               {"she sells sea shells today", false}};
    // Each stream gets its own context, a fresh Mimi state and a generator seeded with 11, so two
    // streams over the same chunks start out identical.
    const auto makeStream = [&](std::vector<synth::TextChunk> list, int eosPosition, PocketTtsVoiceData voice = {}) {
        auto generator = std::make_shared<synth::StreamingGenerator>(context(eosPosition), std::move(voice),
                                                                     std::move(list), freshMimi(), SeededRNG(11));
        return synth::makeFrameStream(generator);
    };
    // Position 20 applies to each chunk separately, because a chunk's cache starts again from the
    // voice and not from where the previous chunk ended.
    auto stream = makeStream(chunks, 20);
    std::vector<synth::AudioFrame> frames;
    while (auto frame = stream.nextOrThrow(hangGuard)) frames.push_back(std::move(*frame));
    // Confirms that the stream is finished before the collected frames are judged as the full set.
    ASSERT_TRUE(stream.isDrained());
    ASSERT_FALSE(frames.empty());
    int expectedChunk = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        // A change of chunk index marks a new chunk. The count goes up by one per change, so a
        // skipped or repeated chunk no longer matches it.
        if (i > 0 && frame.chunkIndex != frames[i - 1].chunkIndex) {
            EXPECT_EQ(frame.frameIndex, 0) << "frame indices restart in each chunk";
            ++expectedChunk;
        }
        EXPECT_EQ(frame.chunkIndex, expectedChunk);
        EXPECT_EQ(frame.chunkCount, 3);
        EXPECT_FALSE(frame.utteranceIndex.has_value());
    }
    // Two changes mean that all three chunks ran; the checks in the loop alone would also pass for
    // a stream that stopped after the first.
    EXPECT_EQ(expectedChunk, 2);

    // The same again gives the same frames; the last chunk alone does not, as the noise and the
    // Mimi state carried on.
    auto again = makeStream(chunks, 20);
    std::vector<synth::AudioFrame> repeated;
    while (auto frame = again.nextOrThrow(hangGuard)) repeated.push_back(std::move(*frame));
    EXPECT_EQ(repeated, frames);

    // A chunk that runs out of cache ends the stream with the error after its frames.
    const std::string tenWords = "one two three four five six seven eight nine ten";
    PocketTtsVoiceData nearlyFull;
    nearlyFull.cacheSnapshot.emplace();
    for (int layer = 0; layer < models::tinyLayers; ++layer)
        nearlyFull.cacheSnapshot->layers.push_back({{}, 480 - tokensOf(tenWords)});
    // The failing chunk comes second, to show that frames of an earlier chunk still arrive. It
    // again conditions from the voice's position up to 480, hence the 32 frames.
    auto failing = makeStream({{"", false}, {tenWords, false}}, 100000, nearlyFull);
    // Declared outside the try block so that the count survives the exception.
    std::size_t delivered = 0;
    try {
        while (failing.nextOrThrow(hangGuard)) ++delivered;
        // Reached only when the stream ends without throwing.
        ADD_FAILURE() << "no error";
    } catch (const halvenmoor::PocketTTSError& error) {
        EXPECT_NE(std::string(error.what()).find("exhausted the KV cache"), std::string::npos) << error.what();
    }
    EXPECT_EQ(delivered, 25U + 32U) << "the first chunk's cap, then the failing chunk's 32 frames";
}

TEST_F(PocketTtsGeneration, AConsumerThatLeavesStopsTheWork) {
    // The capture outlives the inner block, so messages written while the stream shuts down are
    // included in the check.
    testsupport::CapturedLog log(platform::LogLevel::debug);
    {
        // With no end of speech in reach, each chunk would run to its cap, leaving plenty of work
        // to cancel.
        std::vector<synth::TextChunk> many(6, synth::TextChunk{"one two three four five six", false});
        auto generator = std::make_shared<synth::StreamingGenerator>(context(100000), PocketTtsVoiceData{}, many,
                                                                     freshMimi(), SeededRNG(1));
        auto stream = synth::makeFrameStream(generator);
        // Receiving one frame proves that the worker is running before the stream is dropped.
        ASSERT_TRUE(stream.next(hangGuard).has_value());
        // Dropping the stream cancels the worker and waits for it.
    }
    for (const auto& message : log.messages())
        EXPECT_EQ(message.find("Stream chunk 2/6"), std::string::npos) << "a later chunk started: " << message;
}

} // namespace pocket_generation_tests
