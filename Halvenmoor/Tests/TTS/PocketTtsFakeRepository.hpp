#pragma once
// The PocketTTS model repository served by a FakeHub: "v2.1/<language>" packs of tiny stage
// bundles (the stand-ins of PocketTtsTestModels.hpp and PocketTtsStateTestModels.hpp; 24 layers
// in the conditioning and flow-LM bundles of the 24-layer packs), their
// "constants_bin" (tiny tokenizer, constants, the voice "alba"), files a pack download must leave
// on the server (verify.wav, an .mlpackage, a "constants" folder), and at the root the shared Mimi
// encoder and the reprojection matrix. A private home keeps the synthesis cache away from the
// real one. The staged files are made once per process.

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsStateTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor::testing::pockettts {

/// A tiny Mimi encoder: "audio" [1, 1, 240000] in, "conditioning" [1, 125, 1024] out, where
/// frame f holds the mean of the samples f × 1920 ..< (f + 1) × 1920 in every feature, plus
/// `featureRamp` × d in feature d (so features differ when asked).
inline OnnxModelBuilder mimiEncoderBuilder(OnnxElementType conditioningType = OnnxElementType::float32,
                                           double featureRamp = 0) {
    std::vector<double> ramp(1024);
    for (int d = 0; d < 1024; ++d) ramp[static_cast<std::size_t>(d)] = featureRamp * d;
    OnnxModelBuilder builder;
    builder.addInput("audio", OnnxElementType::float32, {1, 1, 240000})
        .addInitializer("frames", OnnxElementType::int64, {3}, {1, 125, 1920})
        .addInitializer("ramp", OnnxElementType::float32, {1, 1, 1024}, ramp)
        .addNode("Reshape", {"audio", "frames"}, {"framed"})
        .addNode("ReduceMean", {"framed"}, {"means"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        .addNode("Add", {"means", "ramp"}, {"conditioning32"});
    if (conditioningType == OnnxElementType::float16) {
        builder.addNode("Cast", {"conditioning32"}, {"conditioning"},
                        {{"to", static_cast<std::int64_t>(OnnxElementType::float16)}});
    } else {
        builder.addNode("Identity", {"conditioning32"}, {"conditioning"});
    }
    builder.addOutput("conditioning", conditioningType, {1, 125, 1024});
    return builder;
}

/// The bytes every pack shares, made once: stage bundles (6 layers; the end of speech from
/// position 30 on) and the tiny tokenizer.
struct StagedPackFiles {
    /// Repository-relative name inside a pack → bytes.
    std::map<std::string, std::string> files;
    /// The conditioning and flow-LM bundles of the 24-layer packs.
    std::map<std::string, std::string> deepFiles;
    std::filesystem::path tokenizer;
};

inline const StagedPackFiles& stagedPackFiles() {
    static const std::unique_ptr<StagedPackFiles> staged = [] {
        static testsupport::TemporaryDirectory folder;
        auto made = std::make_unique<StagedPackFiles>();
        made->tokenizer = trainTinyTokenizer(folder.path() / "spm");
        if (made->tokenizer.empty()) return made;
        const auto stage = folder.path() / "stage";
        std::filesystem::create_directories(stage);
        makeCondPrefillModel(stage);
        makeFlowDecoderModel(stage);
        writeTinyStateBundle(stage, {.layers = tinyLayers, .eosPosition = 30});
        const auto read = [&](const std::string& name) { return halvenmoor::testing::readFile(stage / name); };
        const auto step = flowLMStepBuilder(30).serialize();
        made->files = {
            {"cond_prefill.mlmodelc/model.onnx", read("cond_prefill.mlmodelc/model.onnx")},
            {"cond_prefill_ane.mlmodelc/model.onnx", read("cond_prefill.mlmodelc/model.onnx")},
            {"flowlm_step.mlmodelc/model.onnx", step},
            {"flowlm_stepv2.mlmodelc/model.onnx", step},
            {"flowlm_step_ane.mlmodelc/model.onnx", step},
            {"flow_decoder_fused.mlmodelc/model.onnx", read("flow_decoder_fused.mlmodelc/model.onnx")},
            {"mimi_decoder.mlmodelc/model.onnx", mimiDecoderBuilder().serialize()},
            {"pocket_state.mlmodelc/prefill.onnx", read("pocket_state.mlmodelc/prefill.onnx")},
            {"pocket_state.mlmodelc/generate.onnx", read("pocket_state.mlmodelc/generate.onnx")},
        };
        const auto deep = folder.path() / "deep";
        makeCondPrefillModel(deep, 24);
        const auto deepStep = flowLMStepBuilder(30, 24).serialize();
        made->deepFiles = {
            {"cond_prefill.mlmodelc/model.onnx", halvenmoor::testing::readFile(deep / "cond_prefill.mlmodelc/model.onnx")},
            {"flowlm_step.mlmodelc/model.onnx", deepStep},
            {"flowlm_stepv2.mlmodelc/model.onnx", deepStep},
        };
        const auto constants = folder.path() / "pack";
        writeTinyConstants(constants, made->tokenizer);
        for (const auto* name : {"bos_emb.bin", "text_embed_table.bin", "tokenizer.model", "bos_before_voice.bin"})
            made->files[std::string("constants_bin/") + name] = halvenmoor::testing::readFile(constants / "constants_bin" / name);
        made->files["constants_bin/alba.safetensors"] = voiceFileBytes(voiceLayers(tinyLayers, 4, 3));
        // What a pack download leaves on the server.
        made->files["verify.wav"] = "RIFF";
        made->files["flow_decoder_fused.mlpackage/Data/weights.bin"] = "mlpackage";
        made->files["constants/old_format.bin"] = "old";
        return made;
    }();
    return *staged;
}

struct FakePackOptions {
    /// Pack files (relative to the language root) left out of the repository.
    std::vector<std::string> without;
    bool withPackEncoder = false;
    bool withSpeakerProjection = false;
};

class PocketTtsFakeRepository {
public:
    static constexpr const char* repository = "Dravenholt/pocket-tts-coreml";

    PocketTtsFakeRepository() : scopedHome_(home_.path().string()), hub(repository) {
        if (!ready()) return;
        hub.addFile("mimi_encoderv2.mlmodelc/model.onnx", mimiEncoderBuilder().serialize());
        hub.addFile("encoder_recover_pinv.bin", floatBytes(std::vector<float>(32768, 0.5F)));
        hub.publish();
    }

    /// False when the tiny tokenizer could not be trained (spm_train missing).
    static bool ready() { return !stagedPackFiles().tokenizer.empty(); }

    /// Publishes the language's pack "v2.1/<raw value>".
    void addPack(PocketTtsLanguage language, const FakePackOptions& options = {}) {
        const auto prefix = repoSubdirectory(language) + "/";
        for (const auto& [name, bytes] : stagedPackFiles().files) {
            bool left = false;
            for (const auto& without : options.without) left = left || name == without || name.rfind(without + "/", 0) == 0;
            const auto deep = stagedPackFiles().deepFiles.find(name);
            const bool deepPack = transformerLayers(language) == 24 && deep != stagedPackFiles().deepFiles.end();
            if (!left) hub.addFile(prefix + name, deepPack ? deep->second : bytes);
        }
        if (options.withPackEncoder)
            hub.addFile(prefix + "mimi_encoderv3.mlmodelc/model.onnx", mimiEncoderBuilder(OnnxElementType::float32, 0.001).serialize());
        if (options.withSpeakerProjection)
            hub.addFile(prefix + "constants_bin/speaker_proj_weight.bin", floatBytes(std::vector<float>(32768, 0.25F)));
        hub.publish();
    }

    void add(const std::string& path, const std::string& body) {
        hub.addFile(path, body);
        hub.publish();
    }

    /// The default synthesis cache root inside the private home.
    std::filesystem::path defaultRoot() const { return home_.path() / ".cache" / "halvenmoor"; }
    /// A fresh folder to pass as a cache root.
    std::filesystem::path freshRoot(const std::string& name) const { return home_.path() / "roots" / name; }
    /// The repository folder under a cache root.
    static std::filesystem::path repoFolder(const std::filesystem::path& root) { return root / "Models" / "pocket-tts"; }
    static std::filesystem::path languageRoot(const std::filesystem::path& root, PocketTtsLanguage language) {
        return repoFolder(root) / repoSubdirectory(language);
    }

    std::size_t requestsFor(const std::string& path) const { return hub.server.requestCount(hub.filePath(path)); }

private:
    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;

public:
    FakeHub hub;
};

} // namespace halvenmoor::testing::pockettts
