#pragma once
// Fixtures for PocketTTS cloning and synthesis: a tiny Mimi encoder whose output is known (value d
// of frame f is the input sample f × 1920 + d), and a loaded store of the tiny stage models, the
// tiny stateful pair and a tiny language pack. Header-only so that the benchmarks share them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Halvenmoor/Tests/TTS/PocketTtsStateTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing::pockettts {

/// How a tiny encoder differs from the real one's interface.
struct TinyEncoderOptions {
    testsupport::OnnxElementType outputType = testsupport::OnnxElementType::float32;
    std::string inputName = "audio";
    std::string outputName = "conditioning";
    /// A [125, 1024] output instead of [1, 125, 1024].
    bool flatOutput = false;
};

/// "audio" [1, 1, 240000] → "conditioning" [1, 125, 1024]: the first 1024 samples of every
/// 1920-sample frame, cast to the output type.
inline std::shared_ptr<platform::MLModel> makeTinyMimiEncoder(const std::filesystem::path& bundle,
                                                              const TinyEncoderOptions& options = {}) {
    using testsupport::OnnxElementType;
    testsupport::OnnxModelBuilder builder;
    const std::vector<double> frameShape =
        options.flatOutput ? std::vector<double>{125, 1920} : std::vector<double>{1, 125, 1920};
    const double axis = options.flatOutput ? 1 : 2;
    builder.addInput(options.inputName, OnnxElementType::float32, {1, 1, 240000})
        .addInitializer("frameShape", OnnxElementType::int64, {static_cast<std::int64_t>(frameShape.size())}, frameShape)
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {1024})
        .addInitializer("axes", OnnxElementType::int64, {1}, {axis})
        .addNode("Reshape", {options.inputName, "frameShape"}, {"frames"})
        .addNode("Slice", {"frames", "starts", "ends", "axes"}, {"leading"})
        .addNode("Cast", {"leading"}, {options.outputName}, {{"to", static_cast<std::int64_t>(options.outputType)}});
    if (options.flatOutput) {
        builder.addOutput(options.outputName, options.outputType, {125, 1024});
    } else {
        builder.addOutput(options.outputName, options.outputType, {1, 125, 1024});
    }
    return platform::MLModel::load(builder.writeBundle(bundle));
}

struct TinyStoreOptions {
    /// The flow-LM step's end of speech, as a cache position.
    int eosPosition = 30;
    bool withCondPrefill = true;
    PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu;
};

/// A complete store over models and a pack written into `folder`; none when spm_train fails.
inline std::optional<PocketTtsStoreValues> makeTinyStore(const std::filesystem::path& folder,
                                                         const TinyStoreOptions& options = {}) {
    const auto tokenizer = trainTinyTokenizer(folder / "spm");
    if (tokenizer.empty()) return std::nullopt;
    const auto root = folder / "pack";
    writeTinyConstants(root, tokenizer);
    PocketTtsStoreValues store;
    store.placement = options.placement;
    store.constantsBundle = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(root));
    store.condStepModel = makeCondStepModel(folder);
    if (options.withCondPrefill) {
        store.condPrefillModel = makeCondPrefillModel(folder);
        store.condPrefillLayerKeys = PocketTtsLayerKeys::discover(*store.condPrefillModel, tinyLayers, "cond_prefill", false);
    }
    store.flowlmStepModel = makeFlowLMStepModel(folder, options.eosPosition);
    store.flowDecoderModel = makeFlowDecoderModel(folder);
    store.mimiDecoderModel = makeMimiDecoderModel(folder);
    store.condLayerKeys = PocketTtsLayerKeys::discover(*store.condStepModel, tinyLayers, "cond_prefill", false);
    store.flowlmLayerKeys = PocketTtsLayerKeys::discover(*store.flowlmStepModel, tinyLayers, "flowlm_step", true);
    store.mimiDecoderKeysCache = PocketTtsMimiKeys::discover(*store.mimiDecoderModel);
    store.languageRootDirectory = root;
    const auto bundle = writeTinyStateBundle(folder, {.layers = tinyLayers, .eosPosition = options.eosPosition});
    store.stateModelsStore = PocketTtsStateModels{loadStateFunction(bundle, "prefill"), loadStateFunction(bundle, "generate")};
    return store;
}

} // namespace halvenmoor::testing::pockettts
