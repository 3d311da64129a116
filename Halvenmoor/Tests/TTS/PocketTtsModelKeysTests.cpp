/*
 * Checks how the names of a model's cache, position, state and audio tensors are found from its
 * description. Some tests build a tiny real model; the others put together descriptions by hand,
 * so that names, shapes and order can be chosen freely. Those descriptions go into the two
 * discover() functions, and the tests compare the resulting key lists or the text of the error
 * thrown. The tests look only at descriptions and keys and ask no model for a prediction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_keys_tests {

using halvenmoor::PocketTtsLayerKeys;
using halvenmoor::PocketTtsMimiKeys;
namespace models = halvenmoor::testing::pockettts;

struct Output {
    std::string name;
    std::vector<std::int64_t> shape;
};

platform::MLFeatureDescription feature(const Output& output) {
    platform::MLFeatureDescription description;
    description.name = output.name;
    description.type = platform::MLFeatureType::multiArray;
    description.multiArrayConstraint = platform::MLMultiArrayConstraint{output.shape, {}, {}};
    return description;
}

platform::MLModelDescription describing(const std::vector<Output>& inputs, const std::vector<Output>& outputs) {
    platform::MLModelDescription description;
    for (const auto& input : inputs) description.inputs.push_back(feature(input));
    for (const auto& output : outputs) description.outputs.push_back(feature(output));
    return description;
}

// Outputs of this shape count as caches and those of shape {1} as positions, whatever they are
// called: the sort cases below use names such as zeta and p1.
const std::vector<std::int64_t> cacheShape{2, 1, 512, 16, 64};

TEST(PocketTtsLayerKeys, DiscoversLayersOfARealTinyModel) {
    testsupport::TemporaryDirectory folder;
    const auto model = models::makeFlowLMStepModel(folder.path(), 4);
    const auto keys = PocketTtsLayerKeys::discover(*model, models::tinyLayers, "flowlm_step", true);
    // The number n in a cache name gives the layer as (n - 1) / 2, so 1 is layer 0 and 11 is layer
    // 5. The list has to follow the layers.
    EXPECT_EQ(keys.cacheKeys, (std::vector<std::string>{"new_cache_1_c", "new_cache_3_c", "new_cache_5_c",
                                                         "new_cache_7_c", "new_cache_9_c", "new_cache_11_c"}));
    EXPECT_EQ(keys.positionKeys.front(), "new_position_0");
    EXPECT_EQ(keys.positionKeys.back(), "new_position_5");
    // A discovered model has one cache output per layer; separate key and value caches appear only
    // in the neural engine names.
    EXPECT_FALSE(keys.vCacheKeys.has_value());
    EXPECT_EQ(keys.transformerOut, "transformer_out");
    EXPECT_EQ(keys.eosLogit, "eos_logit");
    // The conditioning model's use leaves the flow fields out even when such outputs exist.
    const auto conditioning = PocketTtsLayerKeys::discover(*model, models::tinyLayers, "cond_prefill", false);
    EXPECT_FALSE(conditioning.transformerOut.has_value());
    EXPECT_FALSE(conditioning.eosLogit.has_value());
}

TEST(PocketTtsLayerKeys, SortsCacheAndPositionNames) {
    std::vector<Output> outputs;
    // Names go in from the highest number to the lowest, so the order found below must come from
    // sorting. Sorting them as plain text would put new_cache_11_t before new_cache_3_t and
    // new_position_10 before new_position_9.
    for (int n = 47; n >= 1; n -= 2) outputs.push_back({"new_cache_" + std::to_string(n) + "_t", cacheShape});
    for (int i = 23; i >= 0; --i) outputs.push_back({"new_position_" + std::to_string(i), {1}});
    const auto keys = PocketTtsLayerKeys::discover(describing({}, outputs), 24, "flowlm_step", false);
    EXPECT_EQ(keys.cacheKeys.front(), "new_cache_1_t");
    EXPECT_EQ(keys.cacheKeys[1], "new_cache_3_t");
    EXPECT_EQ(keys.cacheKeys.back(), "new_cache_47_t");
    EXPECT_EQ(keys.positionKeys[9], "new_position_9");
    EXPECT_EQ(keys.positionKeys[10], "new_position_10");

    struct SortCase {
        std::vector<std::string> caches;
        std::vector<std::string> positions;
        std::vector<std::string> expectedCaches;
        std::vector<std::string> expectedPositions;
    };
    // In the second case only new_cache_12_x has an index, (12 - 1) / 2 = 5, and goes first. The
    // others follow as text, so new_cache_10 precedes new_cache_9. Position names need no trailing
    // "_": 9 and 10 are read as numbers and come before a, b and pos.
    const std::vector<SortCase> cases{
        // Same layer index (0) ordered by name; −1 / 2 truncates to 0.
        {{"new_cache_2_t", "new_cache_1_t", "new_cache_0_t"}, {"p1", "p2", "p3"},
         {"new_cache_0_t", "new_cache_1_t", "new_cache_2_t"}, {"p1", "p2", "p3"}},
        // No "_" after the number: no index, so these sort by name among the names without one.
        {{"new_cache_9", "zeta", "new_cache_10", "alpha", "new_cache_12_x"},
         {"pos", "new_position_10", "new_position_9", "a", "b"},
         {"new_cache_12_x", "alpha", "new_cache_10", "new_cache_9", "zeta"},
         {"new_position_9", "new_position_10", "a", "b", "pos"}},
    };
    for (const auto& testCase : cases) {
        std::vector<Output> list;
        for (const auto& name : testCase.caches) list.push_back({name, cacheShape});
        for (const auto& name : testCase.positions) list.push_back({name, {1}});
        // The layer count is taken from the case itself, as a mismatch would throw before there is
        // any order to compare.
        const auto sorted = PocketTtsLayerKeys::discover(describing({}, list), static_cast<int>(testCase.caches.size()),
                                                         "cond_prefill", false);
        EXPECT_EQ(sorted.cacheKeys, testCase.expectedCaches);
        EXPECT_EQ(sorted.positionKeys, testCase.expectedPositions);
    }
}

TEST(PocketTtsLayerKeys, ReportsTheFirstFailingCheck) {
    const auto layerOutputs = [](int caches, int positions) {
        std::vector<Output> list;
        for (int i = 0; i < caches; ++i) list.push_back({"new_cache_" + std::to_string(2 * i + 1) + "_a", cacheShape});
        for (int i = 0; i < positions; ++i) list.push_back({"new_position_" + std::to_string(i), {1}});
        return list;
    };
    auto transformerOnly = layerOutputs(6, 6);
    transformerOnly.push_back({"t", {1, 1, 1024}});
    struct FailureCase {
        std::vector<Output> outputs;
        std::string message;
    };
    // The first case has both counts wrong, yet only the cache count is reported, as it is checked
    // first. The last case passes both counts; its output "t" is accepted as the transformer
    // output by its shape, which leaves only the end-of-speech output missing.
    const std::vector<FailureCase> cases{
        {layerOutputs(5, 4), "PocketTTS layer-key discovery on flowlm_step: expected 6 cache outputs, found 5"},
        {layerOutputs(6, 5), "PocketTTS layer-key discovery on flowlm_step: 6 cache outputs but 5 position outputs"},
        {transformerOnly, "PocketTTS flowlm_step missing flowlm outputs (transformer=true, eos=false)"},
    };
    for (const auto& testCase : cases) {
        try {
            PocketTtsLayerKeys::discover(describing({}, testCase.outputs), 6, "flowlm_step", true);
            // Without this line a case that throws nothing would pass unnoticed, since the
            // comparison sits in the handler.
            ADD_FAILURE() << "no error: " << testCase.message;
        } catch (const PocketTtsLayerKeys::DiscoveryError& error) {
            EXPECT_EQ(std::string(error.what()), testCase.message);
        }
    }
}

// These names are built from the layer count alone, with no model to look at. They differ from the
// discovered ones in the split caches, in having no "_" before the index, and in is_eos instead of
// eos_logit.
TEST(PocketTtsLayerKeys, NeuralEngineNamesAreFixed) {
    const auto keys = PocketTtsLayerKeys::neuralEngineKeys(2, true);
    EXPECT_EQ(keys.cacheKeys, (std::vector<std::string>{"new_k_cache0", "new_k_cache1"}));
    EXPECT_EQ(keys.vCacheKeys, (std::vector<std::string>{"new_v_cache0", "new_v_cache1"}));
    EXPECT_EQ(keys.positionKeys, (std::vector<std::string>{"new_position0", "new_position1"}));
    EXPECT_EQ(keys.transformerOut, "transformer_out");
    EXPECT_EQ(keys.eosLogit, "is_eos");
    const auto none = PocketTtsLayerKeys::neuralEngineKeys(0, false);
    // With no layers the value cache list is present but empty, unlike in discovered keys, where
    // it is absent.
    EXPECT_TRUE(none.cacheKeys.empty() && none.vCacheKeys->empty() && none.positionKeys.empty());
    EXPECT_FALSE(none.transformerOut.has_value());
}

TEST(PocketTtsMimiKeys, MatchesStateInputsToOutputs) {
    testsupport::TemporaryDirectory folder;
    // Trailing numbers are compared as numbers: 97 comes before 812. As text, var_812 would come
    // first and the two attention caches would swap outputs.
    const auto keys = PocketTtsMimiKeys::discover(*models::makeMimiDecoderModel(folder.path()));
    EXPECT_EQ(keys.audioOutput, "frame_audio");
    // Equal shapes: the earlier table entry takes the smaller trailing number.
    EXPECT_EQ(keys.stateMapping, (std::vector<PocketTtsMimiKeys::StatePair>{
                                     {"attn0_cache", "var_97"}, {"attn1_cache", "var_812"}, {"conv0_prev", "conv0_prev_next"}}));
    EXPECT_EQ(keys.stateShapes.at("conv0_prev"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(keys.stateShapes.contains("latent"));

    // Same-name outputs map to themselves whatever their shape; inputs outside the table are
    // listed but not mapped.
    const auto named = PocketTtsMimiKeys::discover(
        describing({{"latent", {1, 32}}, {"attn0_cache", {1, 4}}, {"extra_input", {2}}},
                   {{"audio", {1, 1, 1920}}, {"attn0_cache", {9}}, {"spare", {2}}}));
    // attn0_cache is paired by name although its shapes, [1, 4] and [9], differ. extra_input and
    // spare share the shape [2] but form no pair, because shape matching is for inputs in the
    // table.
    EXPECT_EQ(named.stateMapping, (std::vector<PocketTtsMimiKeys::StatePair>{{"attn0_cache", "attn0_cache"}}));
    EXPECT_TRUE(named.stateShapes.contains("extra_input"));

    const auto failure = [](const platform::MLModelDescription& description) {
        try {
            PocketTtsMimiKeys::discover(description);
        } catch (const PocketTtsMimiKeys::DiscoveryError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure(describing({{"conv0_prev", {1, 512, 6}}}, {{"audio", {1, 1, 1920}}, {"x", {3}}})),
              "PocketTTS Mimi decoder: no output of shape [1, 512, 6] for state input 'conv0_prev'");
    // Here the state input has no matching output either, but the missing audio output is reported
    // first. Audio is recognised by its shape, so its name is free.
    EXPECT_EQ(failure(describing({{"conv0_prev", {1, 512, 6}}}, {{"x", {3}}})),
              "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output");
}

} // namespace pocket_keys_tests
