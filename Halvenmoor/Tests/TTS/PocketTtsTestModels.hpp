#pragma once
// Tiny stand-ins for the PocketTTS stage models with the real tensor names and per-layer shapes,
// whose outputs are known:
//   - conditioning, step use: each prediction adds 1 to every cache value and 1 to each position;
//   - conditioning, batched use: cache = cache × 1000 + valid_len, position += valid_len, so the
//     cache's first value spells out the row counts of the predictions made;
//   - flow-LM step: the transformer output is the "sequence" latent (NaN read as 0) repeated 32 times plus the
//     first value of "bos_emb"; the end-of-speech logit is 0 from position `eosPosition` on and
//     −10 (or the logit asked for) before it; every position advances by 1;
//   - flow decoder: latent_final = the first 32 transformer values + latent_init;
//   - Mimi decoder: the frame is the latent repeated 60 times plus the sum of "attn0_cache";
//     "attn0_cache" grows by the latent's sum, "attn1_cache" by 1 (outputs var_97 and var_812),
//     "conv0_prev" comes back under its own name.
// Output cache names are new_cache_<2i+1>_c and positions new_position_<i>, listed in scrambled
// order so the discovery has to sort them. Header-only so that the benchmarks build the same
// models.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing::pockettts {

using testsupport::OnnxAttribute;
using testsupport::OnnxDimension;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr int tinyLayers = 6;
inline const std::vector<OnnxDimension> cacheDims{2, 1, 512, 16, 64};

inline std::string cacheOutputName(int layer) { return "new_cache_" + std::to_string(2 * layer + 1) + "_c"; }
inline std::string positionOutputName(int layer) { return "new_position_" + std::to_string(layer); }

/// Layers in the order 5, 3, 1, 4, 2, 0, so that the outputs are declared out of order.
inline std::vector<int> scrambledLayers(int layers) {
    std::vector<int> order;
    for (int i = layers - 1; i >= 0; i -= 2) order.push_back(i);
    for (int i = layers - 2; i >= 0; i -= 2) order.push_back(i);
    return order;
}

inline void addCacheInputs(OnnxModelBuilder& builder, int layers) {
    for (int i = 0; i < layers; ++i)
        builder.addInput("cache" + std::to_string(i), OnnxElementType::float32, cacheDims)
            .addInput("position" + std::to_string(i), OnnxElementType::float32, {1});
}

inline void addCacheOutputs(OnnxModelBuilder& builder, int layers) {
    for (const int i : scrambledLayers(layers))
        builder.addOutput(cacheOutputName(i), OnnxElementType::float32, cacheDims)
            .addOutput(positionOutputName(i), OnnxElementType::float32, {1});
}

inline std::shared_ptr<platform::MLModel> loadTinyModel(const OnnxModelBuilder& builder, const std::filesystem::path& bundle) {
    return platform::MLModel::load(builder.writeBundle(bundle));
}

inline std::shared_ptr<platform::MLModel> makeCondStepModel(const std::filesystem::path& folder, int layers = tinyLayers) {
    OnnxModelBuilder builder;
    builder.addInput("conditioning", OnnxElementType::float32, {1, 1, 1024});
    addCacheInputs(builder, layers);
    builder.addInitializer("one", OnnxElementType::float32, {}, {1});
    for (int i = 0; i < layers; ++i) {
        const auto index = std::to_string(i);
        builder.addNode("Add", {"cache" + index, "one"}, {cacheOutputName(i)})
            .addNode("Add", {"position" + index, "one"}, {positionOutputName(i)});
    }
    addCacheOutputs(builder, layers);
    return loadTinyModel(builder, folder / "cond_step.mlmodelc");
}

inline std::shared_ptr<platform::MLModel> makeCondPrefillModel(const std::filesystem::path& folder, int layers = tinyLayers) {
    OnnxModelBuilder builder;
    builder.addInput("conditioning", OnnxElementType::float32, {1, 256, 1024})
        .addInput("valid_len", OnnxElementType::float32, {1});
    addCacheInputs(builder, layers);
    builder.addInitializer("thousand", OnnxElementType::float32, {}, {1000});
    for (int i = 0; i < layers; ++i) {
        const auto index = std::to_string(i);
        builder.addNode("Mul", {"cache" + index, "thousand"}, {"scaled" + index})
            .addNode("Add", {"scaled" + index, "valid_len"}, {cacheOutputName(i)})
            .addNode("Add", {"position" + index, "valid_len"}, {positionOutputName(i)});
    }
    addCacheOutputs(builder, layers);
    return loadTinyModel(builder, folder / "cond_prefill.mlmodelc");
}

inline OnnxModelBuilder flowLMStepBuilder(int eosPosition, int layers = tinyLayers, double speakingLogit = -10) {
    OnnxModelBuilder builder;
    builder.addInput("sequence", OnnxElementType::float32, {1, 1, 32}).addInput("bos_emb", OnnxElementType::float32, {32});
    addCacheInputs(builder, layers);
    builder.addInitializer("one", OnnxElementType::float32, {}, {1})
        .addInitializer("repeats", OnnxElementType::int64, {3}, {1, 1, 32})
        .addInitializer("firstIndex", OnnxElementType::int64, {}, {0})
        .addInitializer("eosAt", OnnxElementType::float32, {1}, {static_cast<double>(eosPosition)})
        .addInitializer("speaking", OnnxElementType::float32, {}, {speakingLogit})
        .addInitializer("ended", OnnxElementType::float32, {}, {0})
        .addInitializer("eosShape", OnnxElementType::int64, {3}, {1, 1, 1})
        .addInitializer("zero", OnnxElementType::float32, {}, {0})
        .addNode("IsNaN", {"sequence"}, {"unset"})
        .addNode("Where", {"unset", "zero", "sequence"}, {"sequenceOrZero"})
        .addNode("Tile", {"sequenceOrZero", "repeats"}, {"tiled"})
        .addNode("Gather", {"bos_emb", "firstIndex"}, {"bosFirst"})
        .addNode("Add", {"tiled", "bosFirst"}, {"transformer_out"})
        .addNode("GreaterOrEqual", {"position0", "eosAt"}, {"reached"})
        .addNode("Where", {"reached", "ended", "speaking"}, {"eosFlat"})
        .addNode("Reshape", {"eosFlat", "eosShape"}, {"eos_logit"});
    for (int i = 0; i < layers; ++i) {
        const auto index = std::to_string(i);
        builder.addNode("Identity", {"cache" + index}, {cacheOutputName(i)})
            .addNode("Add", {"position" + index, "one"}, {positionOutputName(i)});
    }
    builder.addOutput("transformer_out", OnnxElementType::float32, {1, 1, 1024})
        .addOutput("eos_logit", OnnxElementType::float32, {1, 1, 1});
    addCacheOutputs(builder, layers);
    return builder;
}

inline std::shared_ptr<platform::MLModel> makeFlowLMStepModel(const std::filesystem::path& folder, int eosPosition,
                                                              int layers = tinyLayers, double speakingLogit = -10) {
    return loadTinyModel(flowLMStepBuilder(eosPosition, layers, speakingLogit), folder / "flowlm_step.mlmodelc");
}

inline std::shared_ptr<platform::MLModel> makeFlowDecoderModel(const std::filesystem::path& folder) {
    OnnxModelBuilder builder;
    builder.addInput("transformer_out", OnnxElementType::float32, {1, 1024})
        .addInput("latent_init", OnnxElementType::float32, {1, 32})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {32})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addNode("Slice", {"transformer_out", "starts", "ends", "axes"}, {"leading"})
        .addNode("Add", {"leading", "latent_init"}, {"latent_final"})
        .addOutput("latent_final", OnnxElementType::float32, {1, 32});
    return loadTinyModel(builder, folder / "flow_decoder_fused.mlmodelc");
}

inline OnnxModelBuilder mimiDecoderBuilder(OnnxElementType audioType = OnnxElementType::float32) {
    OnnxModelBuilder builder;
    builder.addInput("latent", OnnxElementType::float32, {1, 32})
        .addInput("attn0_cache", OnnxElementType::float32, {1, 4})
        .addInput("attn1_cache", OnnxElementType::float32, {1, 4})
        .addInput("conv0_prev", OnnxElementType::float32, {1, 2, 3})
        .addInitializer("one", OnnxElementType::float32, {}, {1})
        .addInitializer("repeats", OnnxElementType::int64, {2}, {1, 60})
        .addInitializer("audioShape", OnnxElementType::int64, {3}, {1, 1, 1920})
        .addNode("Tile", {"latent", "repeats"}, {"tiled"})
        .addNode("Reshape", {"tiled", "audioShape"}, {"echo"})
        .addNode("ReduceSum", {"attn0_cache"}, {"attnSum"}, {{"keepdims", std::int64_t{0}}})
        .addNode("ReduceSum", {"latent"}, {"latentSum"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Add", {"echo", "attnSum"}, {"audio32"})
        .addNode("Add", {"attn0_cache", "latentSum"}, {"var_97"})
        .addNode("Add", {"attn1_cache", "one"}, {"var_812"})
        .addNode("Identity", {"conv0_prev"}, {"conv0_prev_next"});
    if (audioType == OnnxElementType::float16) {
        builder.addNode("Cast", {"audio32"}, {"frame_audio"}, {{"to", static_cast<std::int64_t>(OnnxElementType::float16)}});
    } else {
        builder.addNode("Identity", {"audio32"}, {"frame_audio"});
    }
    // "conv0_prev" is fed back under its own name; ONNX outputs cannot share an input's name, so
    // the graph renames it on the way out.
    builder.addOutput("var_812", OnnxElementType::float32, {1, 4})
        .addOutput("frame_audio", audioType, {1, 1, 1920})
        .addOutput("var_97", OnnxElementType::float32, {1, 4})
        .addOutput("conv0_prev_next", OnnxElementType::float32, {1, 2, 3});
    return builder;
}

inline std::shared_ptr<platform::MLModel> makeMimiDecoderModel(const std::filesystem::path& folder,
                                                               OnnxElementType audioType = OnnxElementType::float32) {
    return loadTinyModel(mimiDecoderBuilder(audioType), folder / "mimi_decoder.mlmodelc");
}

} // namespace halvenmoor::testing::pockettts
