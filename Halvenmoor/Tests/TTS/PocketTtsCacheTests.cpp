/*
 * Checks the state that the PocketTTS models carry between predictions: the per-layer attention
 * caches with their position counters, and the Mimi decoder's named state tensors. The tests
 * without a model use small arrays and number ramps, where a wrong index or layer shows as a wrong
 * number. The fixture's tests run small generated models, whose outputs replace the cache state,
 * and read from that state how many vectors went in and in what groups. The last test decodes two
 * frames in a row, so that the state left by the first shows in the second.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsMimiState.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_cache_tests {

using halvenmoor::PocketTtsLayerKeys;
using halvenmoor::PocketTtsMimiKeys;
using halvenmoor::PocketTtsVoiceCacheSnapshot;
using halvenmoor::PocketTtsVoiceData;
namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace models = halvenmoor::testing::pockettts;
namespace pack = halvenmoor::testing::pockettts;

// Turns the outcome of the body into text: the detail of a PocketTTSError, or "no error" when
// nothing is thrown, so one comparison covers both a missing and a wrong error. An exception of
// another type passes through and fails the calling test.
std::string failureDetail(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.detail();
    }
    return "no error";
}

synth::ArrayRef positionArray(float value) {
    auto array = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::float32);
    array->data<float>()[0] = value;
    return array;
}

TEST(PocketTtsKVCache, CapacityAndPositions) {
    struct CapacityCase {
        int position;
        int adding;
        bool fits;
    };
    // The sum may reach 512 but not pass it: 511 + 1 fits, 511 + 2 = 513 does not. Negative
    // arguments are refused even where the sum is small.
    for (const auto& [position, adding, fits] : std::vector<CapacityCase>{
             {512, 0, true}, {511, 1, true}, {511, 2, false}, {0, -1, false}, {-1, 0, false}, {513, 0, false}}) {
        const auto detail = failureDetail([&] { synth::checkKVCapacity(position, adding); });
        EXPECT_EQ(detail == "no error", fits) << position << " + " << adding;
    }
    EXPECT_EQ(failureDetail([] { synth::checkKVCapacity(511, 2); }),
              "PocketTTS KV cache capacity exceeded: position 511, requested 2 additional position(s), capacity 512");

    // Counters are cut to whole numbers before they are compared, so 7.9 and 7.2 agree on 7.
    // Rounding would give 8 and 7 and report an inconsistency.
    EXPECT_EQ(synth::kvCachePosition({positionArray(7.9F), positionArray(7.2F)}), 7);
    EXPECT_EQ(failureDetail([] { synth::kvCachePosition({positionArray(3), positionArray(3), positionArray(4)}); }),
              "PocketTTS KV cache layer positions are inconsistent");
    EXPECT_EQ(failureDetail([] { synth::kvCachePosition({}); }), "PocketTTS KV cache state has no position counters");
}

// Builds a snapshot whose numbers tell where they came from. A layer holds 2 * seqLen * 16 * 64 =
// 2048 * seqLen floats, keys first and then values, counting up from layer * 10000. The offsets
// rise by one per layer, so a test that asks for the common position of several layers must level
// them first.
PocketTtsVoiceCacheSnapshot snapshotOf(int layers, int seqLen, std::int64_t offset) {
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = seqLen;
    for (int layer = 0; layer < layers; ++layer)
        snapshot.layers.push_back({pack::rampValues(static_cast<std::size_t>(2048 * seqLen), layer * 10000.0F),
                                   offset + layer});
    return snapshot;
}

TEST(PocketTtsKVCache, FillsFromAVoiceSnapshotInBothLayouts) {
    const auto snapshot = snapshotOf(2, 3, 40);
    const auto combined = synth::makeKVCache(snapshot, 2, false);
    EXPECT_FALSE(combined.vCaches.has_value());
    ASSERT_EQ(combined.caches[1]->shape(), (std::vector<std::int64_t>{2, 1, 512, 16, 64}));
    const float* keys = combined.caches[1]->data<float>();
    EXPECT_EQ(keys[0], 10000.0F);
    EXPECT_EQ(keys[3071], 10000.0F + 3071);
    // Three positions fill 3 * 1024 = 3072 keys, indices 0 to 3071, and the slot of the next
    // position is zero. Copying the snapshot as one block would put the first value, 13072, here.
    EXPECT_EQ(keys[3072], 0.0F);
    EXPECT_EQ(keys[512 * 1024], 10000.0F + 3072) << "values begin at the value plane";
    EXPECT_EQ(combined.positions[1]->value<float>(0), 41.0F) << "each layer keeps its own offset";

    const auto split = synth::makeKVCache(snapshot, 2, true);
    ASSERT_TRUE(split.vCaches.has_value());
    EXPECT_EQ(split.caches[0]->shape(), (std::vector<std::int64_t>{1, 512, 16, 64}));
    // In the split layout the values have an array of their own. Layer 0 counts up from 0, so its
    // first value is 3072, right after its keys.
    EXPECT_EQ(split.vCaches->at(0)->data<float>()[0], 3072.0F);

    // An empty snapshot leaves zeros and takes the offsets.
    const auto empty = synth::makeKVCache(snapshotOf(2, 0, 7), 2, false);
    EXPECT_EQ(empty.caches[0]->data<float>()[0], 0.0F);
    // Only one counter is passed, since the two layers have offsets 7 and 8 and kvCachePosition
    // refuses counters that differ.
    EXPECT_EQ(synth::kvCachePosition({empty.positions[0]}), 7);

    auto shortLayer = snapshotOf(2, 3, 0);
    shortLayer.layers[1].cache.pop_back();
    EXPECT_EQ(failureDetail([&] { synth::makeKVCache(shortLayer, 2, false); }),
              "voice snapshot layer 1 has 6143 floats, expected 6144");
    EXPECT_EQ(failureDetail([&] { synth::makeKVCache(snapshot, 6, false); }),
              "voice snapshot layer count 2 != model layer count 6");
    // Two empty layers match the layer count but not the float count. That the message is about
    // the length shows that the capacity is checked before the sizes of the layers.
    PocketTtsVoiceCacheSnapshot tooLong{{{}, {}}, 513};
    EXPECT_EQ(failureDetail([&] { synth::makeKVCache(tooLong, 2, false); }),
              "voice snapshot seqLen 513 exceeds model capacity 512");
}

// Float16 would expose a copy that assumes four bytes per element, so the raw memory is compared:
// 2 * 8 values of two bytes are 32 bytes. The whole numbers 0 to 15 are exact in float16.
TEST(PocketTtsKVCache, DeepCopyCopiesEveryByteOfHalfPrecisionCaches) {
    synth::KVCacheState state;
    auto half = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2, 8}, platform::MLMultiArrayDataType::float16);
    for (std::size_t i = 0; i < half->count(); ++i) half->setValue(i, static_cast<float>(i));
    state.caches = {half};
    state.vCaches = std::vector<synth::ArrayRef>{half};
    state.positions = {positionArray(3)};
    const auto copy = state.deepCopy();
    ASSERT_NE(copy.caches[0], half);
    EXPECT_EQ(copy.caches[0]->dataType(), platform::MLMultiArrayDataType::float16);
    EXPECT_EQ(std::memcmp(copy.caches[0]->dataPointer(), half->dataPointer(), 16 * 2), 0);
    EXPECT_EQ(copy.vCaches->at(0)->value<float>(15), 15.0F);
    half->setValue(0, 99.0F);
    EXPECT_EQ(copy.caches[0]->value<float>(0), 0.0F) << "the copy is independent";
    EXPECT_EQ(synth::kvCachePosition(copy.positions), 3);
}

class PocketTtsConditioning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        condStep_ = models::makeCondStepModel(folder_->path());
        condPrefill_ = models::makeCondPrefillModel(folder_->path());
        flowStep_ = models::makeFlowLMStepModel(folder_->path(), 40);
        // Keys discovered with false as the last argument lack the transformer and eos outputs
        // that runFlowLMStep needs, so the flow step has a set of its own, discovered with true.
        keys_ = new PocketTtsLayerKeys(PocketTtsLayerKeys::discover(*condStep_, models::tinyLayers, "cond_prefill", false));
        flowKeys_ = new PocketTtsLayerKeys(PocketTtsLayerKeys::discover(*flowStep_, models::tinyLayers, "flowlm_step", true));
    }
    static void TearDownTestSuite() {
        condStep_.reset();
        condPrefill_.reset();
        flowStep_.reset();
        delete keys_;
        delete flowKeys_;
        delete folder_;
    }

    // Runs a whole prefill with identical token vectors, so that just their number and grouping
    // matter. The same keys_ serve the step model and the batched model, which must therefore name
    // their cache outputs alike. Tests pass nullopt to do without the begin-of-voice vector.
    synth::KVCacheState prefill(const PocketTtsVoiceData& voice, int tokens, bool batched,
                                const std::optional<std::vector<float>>& bos = std::vector<float>(1024, -1)) const {
        std::vector<std::vector<float>> embeddings(static_cast<std::size_t>(tokens), std::vector<float>(1024, 0.5F));
        return synth::prefillKVCache(voice, embeddings, bos, *condStep_, *keys_, *condPrefill_, *keys_, batched);
    }

    static PocketTtsVoiceData clonedVoice(int frames) {
        return {pack::rampValues(static_cast<std::size_t>(frames) * 1024), frames, std::nullopt};
    }
    // Reads the first float of the sixth layer's cache, where the generated models leave a trace
    // of their calls. The expected values fit a step that adds 1 and a batched call that
    // multiplies by 1000 and adds its row count: 11 rows and then 20 give 11 * 1000 + 20 = 11020.
    static float marker(const synth::KVCacheState& state) { return state.caches[5]->data<float>()[0]; }

    static inline testsupport::TemporaryDirectory* folder_ = nullptr;
    static inline std::shared_ptr<platform::MLModel> condStep_;
    static inline std::shared_ptr<platform::MLModel> condPrefill_;
    static inline std::shared_ptr<platform::MLModel> flowStep_;
    static inline PocketTtsLayerKeys* keys_ = nullptr;
    static inline PocketTtsLayerKeys* flowKeys_ = nullptr;
};

TEST_F(PocketTtsConditioning, StepAndBatchedPathsReachTheSamePosition) {
    // 1 begin-of-voice vector + 10 prompt vectors + 20 tokens.
    const auto stepped = prefill(clonedVoice(10), 20, false);
    EXPECT_EQ(synth::kvCachePosition(stepped.positions), 31);
    EXPECT_EQ(marker(stepped), 31.0F) << "one prediction per vector";

    const auto batched = prefill(clonedVoice(10), 20, true);
    EXPECT_EQ(synth::kvCachePosition(batched.positions), 31);
    EXPECT_EQ(marker(batched), 11020.0F) << "one prediction of 11 rows, then one of 20";

    // Without a voice prompt the begin-of-voice vector is left out, although prefill passes one by
    // default, so the position is 300 and not 301.
    const auto long_ = prefill(PocketTtsVoiceData{}, 300, true);
    EXPECT_EQ(synth::kvCachePosition(long_.positions), 300);
    EXPECT_EQ(marker(long_), 256044.0F) << "256 rows, then 44";

    // A snapshot wins over an audio prompt; no begin-of-voice vector is needed then.
    auto both = clonedVoice(10);
    both.cacheSnapshot = snapshotOf(models::tinyLayers, 2, 100);
    // snapshotOf gives offsets 100, 101 and so on, which kvCachePosition would refuse. With one
    // common offset the three tokens lead to 100 + 3 = 103.
    for (auto& layer : both.cacheSnapshot->layers) layer.offset = 100;
    const auto fromSnapshot = prefill(both, 3, false, std::nullopt);
    EXPECT_EQ(synth::kvCachePosition(fromSnapshot.positions), 103);

    EXPECT_EQ(synth::kvCachePosition(prefill(PocketTtsVoiceData{}, 0, false, std::nullopt).positions), 0);
}

TEST_F(PocketTtsConditioning, RefusesWhatDoesNotFit) {
    EXPECT_EQ(failureDetail([&] { prefill(clonedVoice(2), 1, false, std::nullopt); }),
              "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack to "
              "get constants_bin/bos_before_voice.bin.");
    EXPECT_EQ(failureDetail([&] { prefill(clonedVoice(2), 1, false, std::vector<float>(1023)); }),
              "bos_before_voice has 1023 floats, expected 1024");
    // The batched path checks the whole call before any prediction.
    PocketTtsVoiceData nearlyFull;
    nearlyFull.cacheSnapshot = snapshotOf(models::tinyLayers, 0, 500);
    for (auto& layer : nearlyFull.cacheSnapshot->layers) layer.offset = 500;
    EXPECT_EQ(failureDetail([&] { prefill(nearlyFull, 13, true); }),
              "PocketTTS KV cache capacity exceeded: position 500, requested 13 additional position(s), capacity 512");

    // A missing position output names it; the layers before it were replaced.
    auto state = synth::makeEmptyKVCache(models::tinyLayers, false);
    const auto before = state.caches[3];
    auto broken = *keys_;
    // Layers are applied in order, so the failure at layer 2 comes after layers 0 and 1 took their
    // new arrays and before layer 3 is reached. A caller that catches this error holds a
    // half-updated state.
    broken.positionKeys[2] = "gone";
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("conditioning", platform::MLFeatureValue(synth::makeZeroedArray({1, 1, 1024})));
    synth::addKVCacheInputs(inputs, state, models::tinyLayers);
    const auto outputs = condStep_->prediction(inputs);
    EXPECT_EQ(failureDetail([&] { synth::applyKVCacheOutputs(outputs, state, broken, "cond_step"); }),
              "Missing cond_step position output: gone");
    EXPECT_EQ(state.positions[1]->value<float>(0), 1.0F);
    EXPECT_EQ(state.caches[3], before);
}

TEST_F(PocketTtsConditioning, FlowStepGivesTransformerOutputAndLogit) {
    auto state = synth::makeEmptyKVCache(models::tinyLayers, false);
    auto sequence = synth::makeConditioningArray(pack::rampValues(32), 0, 32);
    // Setting element 0 alone lets the output tell the two inputs apart: index 33 repeats sequence
    // value 33 - 32 = 1, and 1 + 100 = 101.
    auto bos = synth::makeZeroedArray({32});
    bos->data<float>()[0] = 100;
    const auto result = synth::runFlowLMStep(sequence, bos, state, *flowStep_, *flowKeys_);
    const auto leading = synth::copyLeadingFloats(*result.transformerOut, 1024);
    EXPECT_EQ(leading->shape(), (std::vector<std::int64_t>{1, 1024}));
    EXPECT_EQ(leading->data<float>()[33], 101.0F) << "sequence repeated, plus the bos embedding's first value";
    EXPECT_EQ(result.eosLogit, -10.0F);
    EXPECT_EQ(synth::kvCachePosition(state.positions), 1);

    // The snapshot's counters start at 512 and rise by layer, so they are replaced by equal ones;
    // otherwise the positions would be refused as inconsistent.
    auto full = synth::makeKVCache(snapshotOf(models::tinyLayers, 0, 512), models::tinyLayers, false);
    for (auto& position : full.positions) position = positionArray(512);
    EXPECT_EQ(failureDetail([&] { synth::runFlowLMStep(sequence, bos, full, *flowStep_, *flowKeys_); }),
              "PocketTTS KV cache capacity exceeded: position 512, requested 1 additional position(s), capacity 512");
    EXPECT_EQ(failureDetail([&] { synth::runFlowLMStep(sequence, bos, state, *flowStep_, *keys_); }),
              "flowlm_step layer keys missing transformer/eos outputs");
}

TEST(PocketTtsMimiState, LoadsInitialStateAndDecodesFrames) {
    testsupport::TemporaryDirectory folder;
    const auto model = models::makeMimiDecoderModel(folder.path());
    const auto keys = PocketTtsMimiKeys::discover(*model);
    const auto stateFolder = folder.path() / "pack" / "constants_bin" / "mimi_init_state";
    std::filesystem::create_directories(stateFolder);
    platform::writeFileAtomically(stateFolder / "attn0_cache.bin", pack::floatBytes({1, 2, 3, 4}));
    platform::writeFileAtomically(stateFolder / "attn1_cache.bin", pack::floatBytes({1, 2, 3}));

    auto shapes = keys.stateShapes;
    // A tensor with a zero dimension holds no values. It has no file here, and yet the log must
    // contain one message only, the one for attn1_cache.
    shapes["empty_state"] = {1, 0, 4};
    testsupport::CapturedLog log(platform::LogLevel::error);
    synth::MimiState state{synth::loadMimiInitialState(folder.path() / "pack", shapes)};
    EXPECT_EQ(state.tensors.at("attn0_cache")->value<float>(3), 4.0F);
    EXPECT_EQ(state.tensors.at("attn1_cache")->value<float>(0), 0.0F) << "one float short: zeros";
    EXPECT_EQ(state.tensors.at("empty_state")->count(), 0U);
    // Taken before decodeTwo runs, since each call there loads the short attn1_cache.bin again
    // while this log is still capturing.
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find("attn1_cache.bin"), std::string::npos) << messages[0];

    // Decodes the same latent, the numbers 1 to 32, twice against a newly loaded state.
    // decodeMimiFrame updates fresh in place, so the two frames differ only through what the first
    // left behind.
    const auto decodeTwo = [&](const std::shared_ptr<platform::MLModel>& decoder) {
        synth::MimiState fresh{synth::loadMimiInitialState(folder.path() / "pack", keys.stateShapes)};
        std::vector<std::vector<float>> frames;
        for (int frame = 0; frame < 2; ++frame)
            frames.push_back(synth::decodeMimiFrame(pack::rampValues(32, 1), fresh, *decoder, keys.audioOutput,
                                                    keys.stateMapping));
        return frames;
    };
    const auto frames = decodeTwo(model);
    ASSERT_EQ(frames[0].size(), 1920U);
    EXPECT_EQ(frames[0][33], 2.0F + 10.0F) << "latent value 2 plus the attention state's sum";
    // Each of the four state values has grown by the latent's sum, 1 + 2 + ... + 32 = 528, so the
    // sample is 2 + 10 + 2112 = 2124.
    EXPECT_EQ(frames[1][33], 2.0F + 10.0F + 4 * 528.0F) << "the second frame sees the state the first left";
    EXPECT_EQ(decodeTwo(model), frames) << "a fresh state decodes the same again";
    const auto halfModel = models::makeMimiDecoderModel(folder.path() / "half", models::OnnxElementType::float16);
    const auto halfFrames = decodeTwo(halfModel);
    EXPECT_EQ(halfFrames[0], frames[0]) << "float16 audio widened";
    // The second frame's samples lie between 2048 and 4096, where float16 values are 2 apart, so
    // an odd sample is off by 1 after rounding. The first frame's small whole numbers stay exact.
    for (std::size_t i = 0; i < 1920; ++i) ASSERT_NEAR(halfFrames[1][i], frames[1][i], 1.0F) << i;

    auto missing = keys.stateMapping;
    missing.push_back({"not_loaded", "var_97"});
    EXPECT_EQ(failureDetail([&] {
                  synth::decodeMimiFrame(pack::rampValues(32), state, *model, keys.audioOutput, missing);
              }),
              "Mimi state missing tensor 'not_loaded'");
    EXPECT_EQ(failureDetail([&] { synth::readFloats(*synth::makeZeroedArray({1, 4}), 5); }),
              "PocketTTS model output holds 4 values, expected 5");
}

} // namespace pocket_cache_tests
