// The multilingual Nemotron recognizer's chunk decode: every decode path reproduces one token
// script, the look-ahead encoder pass, the speculative blank skip and the edge cases of a chunk.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronMultilingualTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using halvenmoor::StreamingNemotronMultilingualAsrManager;
using nemotronmltest::blank;
using nemotronmltest::ModelSet;

constexpr std::int64_t blankFrame = nemotronmltest::blank; // a blank frame in a script

/// Three chunks: a language tag, then "hello world new yorks".
const std::vector<nemotronmltest::ChunkScript>& decodeScript() {
    // Each entry is what one encoder frame emits, four frames to a chunk. Id 6 is the language
    // tag, and the six non-blank entries are spread so that chunks begin and end both with blanks
    // and with tokens.
    static const std::vector<nemotronmltest::ChunkScript> script{{6, blankFrame, 0, blankFrame}, {blankFrame, 1, 2, blankFrame}, {3, blankFrame, blankFrame, 4}};
    return script;
}

// Only the start is listed, since every token in the script lasts one frame and has full
// confidence.
struct ExpectedToken {
    std::int64_t id;
    double start;
};

const std::vector<ExpectedToken>& expectedTimings() {
    // A start is the frame number over the whole stream times 0.08 s: id 1 is at frame 1 of the
    // second chunk, so 4 + 1 = 5 gives 0.40. The tag 6 is missing because it gets no timing.
    static const std::vector<ExpectedToken> expected{{0, 0.16}, {1, 0.40}, {2, 0.48}, {3, 0.64}, {4, 0.88}};
    return expected;
}

// Silence is enough, because the test models take their tokens from the script and not from the
// sound.
std::vector<float> quietChunk() { return std::vector<float>(nemotronmltest::chunkSamples, 0.0F); }

/// Loud noise over every band.
std::vector<float> loudChunk() {
    std::vector<float> samples(nemotronmltest::chunkSamples);
    // A fixed seed gives the same noise on every run, and the unsigned multiplication wraps in a
    // defined way. The shift keeps the upper 24 bits, so dividing by 2^24 and subtracting 0.5
    // gives samples from -0.5 up to just below 0.5.
    std::uint32_t state = 2024;
    for (auto& sample : samples) {
        state = state * 1664525U + 1013904223U;
        sample = static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 0.5);
    }
    return samples;
}

/// Clears the switches the decode reads; tests set the ones they need.
struct DecodeEnvironment {
    testsupport::ScopedEnvironment environment;
    DecodeEnvironment() {
        // These are cleared in the constructor, so a value from the surrounding shell cannot pick
        // another decode path, and whatever a test sets afterwards on the same object takes
        // effect.
        for (const char* name : {"HALVENMOOR_ENABLE_SMART_SPECULATIVE", "HALVENMOOR_DISABLE_TOKEN_PREALLOC",
                                 "HALVENMOOR_DISABLE_TRIPLE_STAGE", "HALVENMOOR_ENCODER_CU", "HALVENMOOR_DECODER_CU",
                                 "HALVENMOOR_JOINT_CU", "HALVENMOOR_DECODERJOINT_CU", "HALVENMOOR_JOINT_BATCHED_CU"})
            environment.unset(name);
    }
};

// A snapshot of what the manager reports, taken because the manager and its model folder are gone
// when decodeWith returns.
struct DecodeRun {
    std::vector<int> ids;
    std::vector<halvenmoor::TokenTiming> timings;
    std::vector<std::string> partials;
    // The manager's running total read after each chunk, so two equal entries mean that the chunks
    // between them added no encoder time of their own.
    std::vector<std::uint64_t> encNanosAfterChunk;
    std::optional<std::string> language;
    std::int64_t windowsTotal = 0;
    std::int64_t windowsAllBlank = 0;
    std::int64_t windowsHit = 0;
    std::int64_t frameBase = 0;
};

/// Loads the set and feeds `chunks` quiet chunks, each with the next as its look-ahead.
DecodeRun decodeWith(const ModelSet& set, std::size_t chunks = 3,
                     const std::vector<nemotronmltest::ChunkScript>& script = decodeScript()) {
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), set, script);
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    DecodeRun run;
    // Registered before the first chunk, so the list holds every partial text of the run in order.
    manager.setPartialCallback([&](const std::string& text) { run.partials.push_back(text); });
    const auto chunk = quietChunk();
    for (std::size_t i = 0; i < chunks; ++i) {
        std::optional<std::span<const float>> lookahead;
        // The last chunk has no successor and gets no look-ahead. Writing i + 1 < chunks avoids
        // subtracting from an unsigned count. The span only views the buffer, which stays alive
        // through the loop.
        if (i + 1 < chunks) lookahead = std::span<const float>(chunk);
        manager.processChunk(chunk, lookahead);
        run.encNanosAfterChunk.push_back(manager.encNanos());
    }
    run.ids = manager.accumulatedTokenIds();
    run.timings = manager.tokenTimings();
    run.language = manager.detectedLanguage();
    run.windowsTotal = manager.specWindowsTotal();
    run.windowsAllBlank = manager.specWindowsAllBlank();
    run.windowsHit = manager.specWindowsHitNonBlank();
    run.frameBase = manager.absoluteFrameBase();
    // Checked in the helper so that every run proves it, including runs whose chunks are blank or
    // have no frames at all.
    EXPECT_EQ(manager.processedChunks(), static_cast<std::int64_t>(chunks));
    EXPECT_EQ(manager.chunkCount(), static_cast<std::int64_t>(chunks));
    return run;
}

void expectScriptDecoded(const DecodeRun& run) {
    // The ids include the language tag, so there are six of them against five timings.
    EXPECT_EQ(run.ids, (std::vector<int>{6, 0, 1, 2, 3, 4}));
    // Stops this helper before the loop can index past either list. The calling test carries on,
    // because an assertion returns only from the function it stands in.
    ASSERT_EQ(run.timings.size(), expectedTimings().size());
    for (std::size_t i = 0; i < run.timings.size(); ++i) {
        EXPECT_EQ(run.timings[i].tokenId, expectedTimings()[i].id);
        EXPECT_NEAR(run.timings[i].startTime, expectedTimings()[i].start, 1e-9);
        EXPECT_NEAR(run.timings[i].endTime - run.timings[i].startTime, 0.08, 1e-9);
        EXPECT_EQ(run.timings[i].confidence, 1.0F);
        EXPECT_EQ(run.timings[i].token, nemotronmltest::pieces[expectedTimings()[i].id]);
    }
    EXPECT_EQ(run.language, "en");
    // One partial comes per chunk that emitted something, and it repeats the whole text so far.
    // The first chunk emits both the tag and a word but reports once, without the tag.
    EXPECT_EQ(run.partials, (std::vector<std::string>{"hello", "hello world new", "hello world new yorks"}));
    EXPECT_EQ(run.frameBase, 12);
}

TEST(NemotronMultilingualDecode, EveryPathDecodesTheSameScriptWithAndWithoutLookahead) {
    struct Case {
        const char* name;
        ModelSet set;
        bool speculative;
    };
    // The members set in each row decide which models are written to the folder, and so which path
    // the manager can take. The batch sizes 4, 3 and 8 make a window that fits the four-frame
    // chunk, one that leaves a remainder and one longer than the chunk.
    const std::vector<Case> cases{
        {"bare", {.decoder = true, .joint = true}, false},
        {"bare, strided decoder output", {.decoder = true, .joint = true, .twoColumnDecoder = true}, false},
        {"B1", {.decoderJoint = true}, false},
        {"B2", {.argmax = true}, false},
        {"B3+B1", {.noEncProj = true}, false},
        {"B3+B1 beside B2", {.argmax = true, .noEncProj = true, .projection = true}, false},
        {"speculative, B3+B1 drain", {.decoder = true, .joint = true, .noEncProj = true, .batchedK = 4}, true},
        {"speculative, bare drain, fp16 logits", {.decoder = true, .joint = true, .batchedK = 3, .float16Batched = true},
         true},
        {"speculative, B2 drain", {.decoder = true, .joint = true, .argmax = true, .batchedK = 8}, true},
    };
    for (const bool prefetch : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (prefetch ? ", prefetch" : ", no prefetch"));
            DecodeEnvironment environment;
            // The value "0" still disables the look-ahead pass: being set is what counts here, as
            // the growing encoder times below confirm.
            if (!prefetch) environment.environment.set("HALVENMOOR_DISABLE_TRIPLE_STAGE", "0");
            const auto run = decodeWith(c.set);
            expectScriptDecoded(run);
            // The encoder runs once per chunk: with the look-ahead only the first chunk runs its own.
            ASSERT_EQ(run.encNanosAfterChunk.size(), 3U);
            EXPECT_GT(run.encNanosAfterChunk[0], 0U);
            if (prefetch) {
                // The total only grows, so equality between the first and last entries covers the
                // second chunk as well.
                EXPECT_EQ(run.encNanosAfterChunk[2], run.encNanosAfterChunk[0]);
            } else {
                EXPECT_GT(run.encNanosAfterChunk[1], run.encNanosAfterChunk[0]);
                EXPECT_GT(run.encNanosAfterChunk[2], run.encNanosAfterChunk[1]);
            }
            if (c.speculative) {
                // A window ends at its first token and the next begins after that frame, so each
                // of the six token frames gives one hit whatever the batch size. In the first
                // chunk the hits are at frames 0 and 2.
                EXPECT_EQ(run.windowsHit, 6);
                EXPECT_EQ(run.windowsTotal, run.windowsHit + run.windowsAllBlank);
            } else {
                EXPECT_EQ(run.windowsTotal, 0);
            }
        }
    }
}

TEST(NemotronMultilingualDecode, SpeculativeSwitchAndTokenBuffersFollowTheEnvironment) {
    // This set has all that the speculative pass needs, so a window count of zero can come only
    // from the switch.
    const ModelSet set{.decoder = true, .joint = true, .noEncProj = true, .batchedK = 4};
    for (const char* value : {"No", "FALSE", "0"}) {
        DecodeEnvironment environment;
        environment.environment.set("HALVENMOOR_ENABLE_SMART_SPECULATIVE", value);
        const auto run = decodeWith(set);
        expectScriptDecoded(run);
        EXPECT_EQ(run.windowsTotal, 0) << value;
    }
    // The text is not trimmed, so " no" does not count as "no", and "off" is not an off word.
    // Unset means on as well, which the speculative rows of the previous test rely on.
    for (const char* value : {" no", "off", "1"}) {
        DecodeEnvironment environment;
        environment.environment.set("HALVENMOOR_ENABLE_SMART_SPECULATIVE", value);
        EXPECT_GT(decodeWith(set).windowsTotal, 0) << value;
    }
    // Fresh token arrays decode exactly like the reused ones.
    DecodeEnvironment environment;
    // As with the look-ahead switch, "0" disables the reuse just by being set.
    environment.environment.set("HALVENMOOR_DISABLE_TOKEN_PREALLOC", "0");
    expectScriptDecoded(decodeWith({.decoderJoint = true}));
}

TEST(NemotronMultilingualDecode, EdgeCasesOfAChunk) {
    DecodeEnvironment environment;
    // All blank: nothing emitted, no callback; the speculative pass skips whole windows.
    for (const std::int64_t k : {std::int64_t{0}, std::int64_t{3}}) {
        // With k at 0 no batched model is used and the plain pass decodes, so the loop holds both
        // passes to the same result.
        const auto run = decodeWith({.decoder = true, .joint = true, .batchedK = k}, 2, {{blankFrame, blankFrame, blankFrame, blankFrame}});
        EXPECT_TRUE(run.ids.empty());
        EXPECT_TRUE(run.partials.empty());
        EXPECT_EQ(run.windowsAllBlank, k == 0 ? 0 : 4); // ⌈4 / 3⌉ windows per chunk
        // Blank frames still move the base, two chunks of four each; otherwise later tokens would
        // be timed too early.
        EXPECT_EQ(run.frameBase, 8);
    }
    // A lone language tag: listed, untimed, names the language; the text leaves it out.
    for (const std::int64_t k : {std::int64_t{0}, std::int64_t{4}}) {
        const auto run = decodeWith({.decoder = true, .joint = true, .batchedK = k}, 1, {{blankFrame, 7, blankFrame, blankFrame}});
        EXPECT_EQ(run.ids, (std::vector<int>{7}));
        EXPECT_TRUE(run.timings.empty());
        EXPECT_EQ(run.language, "de");
        // The callback fires because a token was emitted, even though the text is empty. That
        // differs from the all-blank chunk above, which gives no callback.
        EXPECT_EQ(run.partials, (std::vector<std::string>{""}));
    }
    // A frame that keeps emitting stops at ten tokens, whichever pass decodes it.
    for (const std::int64_t k : {std::int64_t{0}, std::int64_t{4}}) {
        const auto run = decodeWith({.decoder = true, .joint = true, .batchedK = k, .stubborn = true}, 1, {{0, blankFrame, blankFrame, blankFrame}});
        // Ten copies of id 0, not the two values 10 and 0. Without the limit a model that never
        // returns blank would hold the decoder on one frame forever.
        EXPECT_EQ(run.ids, std::vector<int>(10, 0));
        // All ten come from frame 0, so repeated tokens within a frame do not advance the time.
        for (const auto& timing : run.timings) EXPECT_EQ(timing.startTime, 0.0);
    }
    // No frames: nothing decoded, the chunk still counts.
    for (const std::int64_t k : {std::int64_t{0}, std::int64_t{4}}) {
        const auto run = decodeWith({.decoder = true, .joint = true, .batchedK = k, .zeroFrames = true}, 2);
        EXPECT_TRUE(run.ids.empty());
        EXPECT_EQ(run.frameBase, 0);
        EXPECT_EQ(run.windowsTotal, 0);
    }
}

TEST(NemotronMultilingualDecode, AFailedLookaheadNeverFailsADeliveredChunk) {
    DecodeEnvironment environment;
    testsupport::TemporaryDirectory folder;
    // This set makes the encoder pass fail on the loud chunk but not on the quiet one, so a test
    // can choose which of the two passes breaks.
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true, .failOnLoudMel = true}, decodeScript());
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    halvenmoor::testing::LogCapture log;
    const auto quiet = quietChunk();
    const auto loud = loudChunk();
    manager.processChunk(quiet, std::span<const float>(loud));
    EXPECT_EQ(manager.accumulatedTokenIds(), (std::vector<int>{6, 0}));
    EXPECT_EQ(manager.processedChunks(), 1);
    EXPECT_EQ(manager.absoluteFrameBase(), 4);
    const auto messages = log.messages("NemotronMultilingualStreaming");
    // Only the start of the message is matched, since the text after it may vary. Exactly one
    // entry is expected for the one failed pass.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Look-ahead encoder pass failed", 0) == 0; }),
              1);
    // The next chunk runs its own encoder and decodes the second block exactly once.
    const auto encodedBefore = manager.encNanos();
    manager.processChunk(quiet, std::nullopt);
    EXPECT_GT(manager.encNanos(), encodedBefore);
    EXPECT_EQ(manager.accumulatedTokenIds(), (std::vector<int>{6, 0, 1, 2}));
    // The encoder failing on the chunk itself fails the chunk and changes no decoder state.
    const auto state = manager.decoderState();
    EXPECT_THROW(manager.processChunk(loud, std::span<const float>(quiet)), platform::MLModelError);
    EXPECT_EQ(manager.decoderState().lastToken, state.lastToken);
    EXPECT_EQ(manager.processedChunks(), 2);
}

TEST(NemotronMultilingualDecode, FramesWiderOrNarrowerThanTheBuffersGetFreshArrays) {
    DecodeEnvironment environment;
    // Both the single-frame path and the batched windows fill frame buffers, so each is run with
    // the mismatched width.
    for (const bool speculative : {false, true}) {
        testsupport::TemporaryDirectory folder;
        nemotronmltest::writeModelSet(folder.path(),
                                      speculative ? ModelSet{.decoder = true, .joint = true, .batchedK = 4}
                                                  : ModelSet{.decoderJoint = true},
                                      decodeScript());
        auto metadata = nemotronmltest::metadataJson();
        metadata["encoder_dim"] = 40; // the reusable frame buffer is wider than the model's frames
        // Written after the model set and before loading, so this is the metadata that loadModels
        // finds.
        nemotronmltest::writeMetadata(folder.path(), metadata);
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(folder.path());
        const auto chunk = quietChunk();
        // Without a look-ahead every chunk goes through its own encoder pass, and the whole script
        // must still come out.
        for (int i = 0; i < 3; ++i) manager.processChunk(chunk, std::nullopt);
        EXPECT_EQ(manager.accumulatedTokenIds(), (std::vector<int>{6, 0, 1, 2, 3, 4})) << speculative;
    }
}

TEST(NemotronMultilingualDecode, ADecodeErrorEndsTheChunkWithItsStateUnchanged) {
    DecodeEnvironment environment;
    testsupport::TemporaryDirectory folder;
    nemotronmltest::writeModelSet(folder.path(), {.decoderJoint = true}, decodeScript());
    auto metadata = nemotronmltest::metadataJson();
    metadata["decoder_layers"] = 2; // states the decoder refuses
    nemotronmltest::writeMetadata(folder.path(), metadata);
    StreamingNemotronMultilingualAsrManager manager;
    manager.loadModels(folder.path());
    const auto chunk = quietChunk();
    // A look-ahead is passed as well, so the decoder's error has to come through even when a
    // second encoder pass was asked for.
    EXPECT_ANY_THROW(manager.processChunk(chunk, std::span<const float>(chunk)));
    EXPECT_EQ(manager.processedChunks(), 0);
    EXPECT_EQ(manager.absoluteFrameBase(), 0);
    // Blank is the last token of a state that has decoded nothing. The shape below starts with 2,
    // which shows that the state was built from the changed metadata.
    EXPECT_EQ(manager.decoderState().lastToken, blank);
    EXPECT_EQ(manager.decoderState().h->shape(), (std::vector<std::int64_t>{2, 1, 640}));
}

TEST(NemotronMultilingualDecode, ANewManagerIsNotReady) {
    StreamingNemotronMultilingualAsrManager manager;
    const auto chunk = quietChunk();
    try {
        manager.processChunk(chunk, std::nullopt);
        // Reached only if no error was thrown. An exception of another type would not be caught
        // below and would fail the test too.
        FAIL() << "expected an error";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::ASRError::Kind::notInitialized);
    }
    // The chunk is refused before it is counted, so the manager still looks untouched.
    EXPECT_EQ(manager.chunkCount(), 0);
}

} // namespace
