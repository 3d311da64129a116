/*
 * Runs the state engine on a tiny two-layer ONNX bundle whose outputs are simple sums, so the
 * expected numbers can be worked out by hand. Each test writes the bundle into its own temporary
 * folder, loads the prefill and generate functions from it and hands both to an engine. State then
 * moves through snapshot() and restore(), and edited snapshots put the engine at a chosen
 * position. Refusals are compared by their exact text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsStateTestModels.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsStateEngine.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/DSP/Vector.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_state_engine_tests {

using halvenmoor::PocketTtsStateEngine;
using halvenmoor::PocketTtsStateModels;
namespace models = halvenmoor::testing::pockettts;

// Only these two error types become text; another exception leaves the helper and fails the test.
// A body that throws nothing yields "no error", which then shows up in the failed comparison.
std::string engineFailure(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.detail();
    } catch (const PocketTtsStateEngine::StateError& error) {
        return error.what();
    }
    return "no error";
}

PocketTtsStateModels loadBundle(const std::filesystem::path& folder, const models::TinyStateBundle& bundle = {}) {
    const auto path = models::writeTinyStateBundle(folder, bundle);
    return {models::loadStateFunction(path, "prefill"), models::loadStateFunction(path, "generate")};
}

TEST(PocketTtsStateEngine, ResetRestoreAndSnapshotRoundTrip) {
    testsupport::TemporaryDirectory folder;
    PocketTtsStateEngine engine(loadBundle(folder.path()), 2);
    engine.reset();
    const auto zero = engine.snapshot();
    ASSERT_EQ(zero.kBuffers.size(), 2U);
    EXPECT_EQ(zero.kBuffers[1], std::vector<std::uint16_t>(PocketTtsStateEngine::stateTensorCount, 0));
    EXPECT_EQ(zero.position, 0.0F);

    halvenmoor::PocketTtsVoiceCacheSnapshot voice;
    voice.cacheSeqLen = 3;
    for (int layer = 0; layer < 2; ++layer) {
        // The first 3 × 1024 floats go to the k buffer and the next 3 × 1024 to the v buffer, so
        // index 3072 below is the first v value: 3072 % 97 is 65, giving 16.25.
        std::vector<float> cache(2 * 3 * 1024);
        for (std::size_t i = 0; i < cache.size(); ++i) cache[i] = static_cast<float>(i % 97) * 0.25F + layer;
        voice.layers.push_back({cache, 125 + layer});
    }
    const auto snapshot = PocketTtsStateEngine::Fp16Snapshot::fromVoiceSnapshot(voice, 2);
    EXPECT_EQ(snapshot.position, 125.0F) << "layer 0's offset";
    EXPECT_EQ(snapshot.kBuffers[1][5], platform::dsp::floatToHalf(2.25F)) << "5 × 0.25 + layer 1";
    EXPECT_EQ(snapshot.vBuffers[0][0], platform::dsp::floatToHalf(static_cast<float>(3072 % 97) * 0.25F));
    EXPECT_EQ(snapshot.kBuffers[0][3072], 0U) << "positions past the voice stay zero";

    engine.restore(snapshot);
    EXPECT_EQ(engine.snapshot(), snapshot);
    const std::vector<float> previous(32, 2.0F);
    const std::vector<float> noise(32, 0.5F);
    const auto first = engine.generate(previous, noise);
    // 2 + 0.5 + 1: the model adds both inputs and one.
    EXPECT_EQ(first.latent, std::vector<float>(32, 3.5F));
    EXPECT_EQ(engine.position(), 126.0F);
    engine.restore(snapshot);
    EXPECT_EQ(engine.generate(previous, noise).latent, first.latent);

    voice.cacheSeqLen = 513;
    EXPECT_EQ(engineFailure([&] { PocketTtsStateEngine::Fp16Snapshot::fromVoiceSnapshot(voice, 2); }),
              "voice snapshot seqLen 513 exceeds capacity 512");
    // Length 513 is still set, so this message also shows that the layer count is checked before
    // the length.
    EXPECT_EQ(engineFailure([&] { PocketTtsStateEngine::Fp16Snapshot::fromVoiceSnapshot(voice, 6); }),
              "voice snapshot layer count 2 != model layer count 6");
}

TEST(PocketTtsStateEngine, PrefillsInBlocksAndChecksTheCapacity) {
    testsupport::TemporaryDirectory folder;
    PocketTtsStateEngine engine(loadBundle(folder.path(), {.eosFromTrace = true}), 2);
    // No reset() comes first, so a new engine has to start at zero. The 300 rows go in as 256 and
    // 44: the trace becomes 0 × 1000 + 256, then 256 × 1000 + 44.
    engine.prefill(std::vector<float>(300 * 1024, 1.0F), 300);
    EXPECT_EQ(engine.position(), 300.0F) << "without new_position the position grows by the rows";
    const auto result = engine.generate(std::vector<float>(32), std::vector<float>(32));
    EXPECT_EQ(result.eosValue, 256044.0F) << "two predictions: 256 rows, then 44";
    engine.prefill({}, 0);
    EXPECT_EQ(engine.position(), 301.0F);

    auto full = engine.snapshot();
    full.position = 512;
    engine.restore(full);
    EXPECT_EQ(engineFailure([&] { engine.generate(std::vector<float>(32), std::vector<float>(32)); }),
              "PocketTTS KV cache capacity exceeded: position 512, requested 1 additional position(s), capacity 512");
    // The refused step leaves the position where it was.
    EXPECT_EQ(engine.position(), 512.0F);
    full.position = 500;
    engine.restore(full);
    // 500 + 13 is 513, one past the capacity.
    EXPECT_EQ(engineFailure([&] { engine.prefill(std::vector<float>(13 * 1024), 13); }),
              "PocketTTS KV cache capacity exceeded: position 500, requested 13 additional position(s), capacity 512");
}

TEST(PocketTtsStateEngine, RefusesStateOfAnotherLayout) {
    testsupport::TemporaryDirectory folder;
    // The constructor takes the float32 caches; the mismatch comes up in snapshot(), which names
    // the first cache.
    PocketTtsStateEngine engine(loadBundle(folder.path(), {.cacheType = testsupport::OnnxElementType::float32}), 2);
    EXPECT_EQ(engineFailure([&] { engine.snapshot(); }), "unsupportedStateLayout(k_cache0)");
}

} // namespace pocket_state_engine_tests
