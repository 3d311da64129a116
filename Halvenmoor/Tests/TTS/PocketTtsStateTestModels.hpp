#pragma once
// A tiny stand-in for the stateful PocketTTS bundle ("pocket_state.mlmodelc" with "prefill.onnx"
// and "generate.onnx"). Both functions keep the same state: per layer "k_cache<i>" and
// "v_cache<i>" ([1, 512, 16, 64], float16 unless asked otherwise), passed through unchanged, and a
// float32 "trace" that prefill turns into trace × 1000 + valid_len, so it spells out the row
// counts of the prefill calls. generate returns latent_final = sequence + latent_init + 1 and
// is_eos = 0 from position `eosPosition` on (−10 before), or the trace itself when asked.
// Header-only so that the benchmarks build the same bundle.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing::pockettts {

struct TinyStateBundle {
    int layers = 2;
    int eosPosition = 100000;
    bool eosFromTrace = false;
    testsupport::OnnxElementType cacheType = testsupport::OnnxElementType::float16;
};

inline void addStatePassThrough(testsupport::OnnxModelBuilder& builder, const TinyStateBundle& bundle) {
    using testsupport::OnnxElementType;
    for (int i = 0; i < bundle.layers; ++i)
        for (const std::string kind : {"k_cache", "v_cache"}) {
            const auto name = kind + std::to_string(i);
            builder.addInput(name, bundle.cacheType, {1, 512, 16, 64})
                .addNode("Identity", {name}, {name + "_out"})
                .addOutput(name + "_out", bundle.cacheType, {1, 512, 16, 64});
        }
    builder.addInput("trace", OnnxElementType::float32, {1});
}

/// Writes the bundle into `folder` and returns its path.
inline std::filesystem::path writeTinyStateBundle(const std::filesystem::path& folder, const TinyStateBundle& bundle = {}) {
    using testsupport::OnnxElementType;
    const auto path = folder / "pocket_state.mlmodelc";
    testsupport::OnnxModelBuilder prefill;
    prefill.addInput("conditioning", OnnxElementType::float32, {1, 256, 1024})
        .addInput("valid_len", OnnxElementType::float32, {1})
        .addInput("position", OnnxElementType::float32, {1});
    addStatePassThrough(prefill, bundle);
    prefill.addInitializer("thousand", OnnxElementType::float32, {}, {1000})
        .addNode("Mul", {"trace", "thousand"}, {"scaledTrace"})
        .addNode("Add", {"scaledTrace", "valid_len"}, {"trace_out"})
        .addOutput("trace_out", OnnxElementType::float32, {1});
    prefill.writeBundle(path, "prefill");

    testsupport::OnnxModelBuilder generate;
    generate.addInput("sequence", OnnxElementType::float32, {1, 1, 32})
        .addInput("latent_init", OnnxElementType::float32, {1, 32})
        .addInput("position", OnnxElementType::float32, {1});
    addStatePassThrough(generate, bundle);
    generate.addInitializer("one", OnnxElementType::float32, {}, {1})
        .addInitializer("flat", OnnxElementType::int64, {2}, {1, 32})
        .addInitializer("eosAt", OnnxElementType::float32, {1}, {static_cast<double>(bundle.eosPosition)})
        .addInitializer("speaking", OnnxElementType::float32, {}, {-10})
        .addInitializer("ended", OnnxElementType::float32, {}, {0})
        .addNode("Reshape", {"sequence", "flat"}, {"previous"})
        .addNode("Add", {"previous", "latent_init"}, {"noisy"})
        .addNode("Add", {"noisy", "one"}, {"latent_final"})
        .addNode("Identity", {"trace"}, {"trace_out"});
    if (bundle.eosFromTrace) {
        generate.addNode("Identity", {"trace"}, {"is_eos"});
    } else {
        generate.addNode("GreaterOrEqual", {"position", "eosAt"}, {"reached"})
            .addNode("Where", {"reached", "ended", "speaking"}, {"is_eos"});
    }
    generate.addOutput("latent_final", OnnxElementType::float32, {1, 32})
        .addOutput("is_eos", OnnxElementType::float32, {1})
        .addOutput("trace_out", OnnxElementType::float32, {1});
    generate.writeBundle(path, "generate");
    return path;
}

inline std::shared_ptr<platform::MLModel> loadStateFunction(const std::filesystem::path& bundle, const std::string& function) {
    platform::MLModelConfiguration configuration;
    configuration.functionName = function;
    return platform::MLModel::load(bundle, configuration);
}

} // namespace halvenmoor::testing::pockettts
