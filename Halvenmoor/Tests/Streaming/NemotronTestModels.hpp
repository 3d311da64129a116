#pragma once
// A tiny English Nemotron model set whose encoder plays a script: chunk n of a stream (counted by
// the cache length the encoder returns, 1 after a reset) yields the scripted encoder frames of
// script entry n (the last entry repeats). A frame is one-hot at its token's id, all zeros for no
// token, or three times one-hot for a token the joint emits again and again.
//
// The decoder's output is one-hot at the token it was fed (zeros for the blank) and counts its
// steps in h. The joint scores encoder − 2 × decoder + 0.5 at the blank, so a scripted token wins
// once, after which the blank wins; a repeating token keeps winning.

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace nemotrontest {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr int blank = 8;
inline constexpr std::int64_t width = 9; // encoder_dim = decoder_hidden = vocabulary + blank
inline constexpr std::int64_t melBins = 16;
inline constexpr std::int64_t chunkMelFrames = 8; // 1280 samples a chunk
inline constexpr std::int64_t preEncodeCache = 2;
inline constexpr std::int64_t totalMelFrames = 10;
inline constexpr std::int64_t chunkSamples = chunkMelFrames * 160;
/// Frame codes of a script: no token, or a token that never yields the blank.
inline constexpr int none = -1;
inline constexpr int repeat = 100;

inline const std::vector<std::string>& pieces() {
    static const std::vector<std::string> value{"\u2581hello", "\u2581world", "\u2581how", "\u2581are",
                                                "\u2581you",   "s",           "\u2581again", "<unk>"};
    return value;
}

using Script = std::vector<std::vector<int>>;

struct EncoderOptions {
    bool cacheOutputs = true;
    bool allZero = false;
};

inline void addScalarInt(OnnxModelBuilder& builder, const std::string& name, std::int64_t value) {
    builder.addInitializer(name, OnnxElementType::int64, {}, {static_cast<double>(value)});
}

inline std::string encoderModel(const Script& script, EncoderOptions options = {}) {
    std::size_t frames = 1;
    for (const auto& chunk : script) frames = std::max(frames, chunk.size());
    const auto chunks = static_cast<std::int64_t>(script.size());
    std::vector<double> table(static_cast<std::size_t>(chunks * width) * frames, 0.0);
    std::vector<double> counts;
    for (std::size_t c = 0; c < script.size(); ++c) {
        counts.push_back(static_cast<double>(script[c].size()));
        for (std::size_t f = 0; f < script[c].size(); ++f) {
            const int code = script[c][f];
            if (code == none) continue;
            const auto id = static_cast<std::size_t>(code >= repeat ? code - repeat : code);
            table[(c * static_cast<std::size_t>(width) + id) * frames + f] = code >= repeat ? 3.0 : 1.0;
        }
    }
    OnnxModelBuilder builder;
    builder.addInput("mel", OnnxElementType::float32, {1, melBins, totalMelFrames})
        .addInput("cache_len", OnnxElementType::int32, {1})
        .addInput("cache_channel", OnnxElementType::float32, {1, 2, 3, 4})
        .addInput("cache_time", OnnxElementType::float32, {1, 2, 4, 2})
        .addInitializer("table", OnnxElementType::float32, {chunks, width, static_cast<std::int64_t>(frames)}, table)
        .addInitializer("counts", OnnxElementType::int64, {chunks}, counts)
        .addInitializer("one64", OnnxElementType::int64, {1}, {1})
        .addInitializer("one32", OnnxElementType::int32, {1}, {1})
        .addInitializer("oneF", OnnxElementType::float32, {1}, {1})
        .addInitializer("zeroF", OnnxElementType::float32, {1}, {0})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("timeAxis", OnnxElementType::int64, {1}, {2});
    addScalarInt(builder, "lowest", 0);
    addScalarInt(builder, "highest", chunks - 1);
    builder.addNode("Cast", {"cache_len"}, {"len64"}, {OnnxAttribute{"to", std::int64_t{7}}})
        .addNode("Sub", {"len64", "one64"}, {"index0"})
        .addNode("Clip", {"index0", "lowest", "highest"}, {"index"})
        .addNode("Gather", {"table", "index"}, {"allFrames"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Gather", {"counts", "index"}, {"frameCount"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Slice", {"allFrames", "starts", "frameCount", "timeAxis"}, {"scripted"})
        // The mel input is read (its shape is checked) but does not change the frames.
        .addNode("ReduceSum", {"mel"}, {"melSum"}, {OnnxAttribute{"keepdims", std::int64_t{0}}})
        .addNode("Mul", {"melSum", "zeroF"}, {"melZero"})
        .addNode("Add", {"scripted", "melZero"}, {"withMel"})
        .addNode("Mul", {"withMel", options.allZero ? "zeroF" : "oneF"}, {"encoded"})
        .addOutput("encoded", OnnxElementType::float32, {1, width, "frames"});
    if (options.cacheOutputs) {
        builder.addNode("Add", {"cache_len", "one32"}, {"cache_len_out"})
            .addNode("Add", {"cache_channel", "oneF"}, {"cache_channel_out"})
            .addNode("Identity", {"cache_time"}, {"cache_time_out"})
            .addOutput("cache_len_out", OnnxElementType::int32, {1})
            .addOutput("cache_channel_out", OnnxElementType::float32, {1, 2, 3, 4})
            .addOutput("cache_time_out", OnnxElementType::float32, {1, 2, 4, 2});
    }
    return builder.serialize();
}

/// "token" [1, 1] → "<output>" [1, width, 1], one-hot at the token, zeros for the blank.
inline void addTokenOneHot(OnnxModelBuilder& builder, const std::string& output) {
    std::vector<double> ids, mask;
    for (std::int64_t i = 0; i < width; ++i) {
        ids.push_back(static_cast<double>(i));
        mask.push_back(i == blank ? 0.0 : 1.0);
    }
    builder.addInitializer("ids", OnnxElementType::float32, {1, width, 1}, ids)
        .addInitializer("mask", OnnxElementType::float32, {1, width, 1}, mask)
        .addNode("Cast", {"token"}, {"tokenF"}, {OnnxAttribute{"to", std::int64_t{1}}})
        .addNode("Equal", {"ids", "tokenF"}, {"isToken"})
        .addNode("Cast", {"isToken"}, {"oneHot"}, {OnnxAttribute{"to", std::int64_t{1}}})
        .addNode("Mul", {"oneHot", "mask"}, {output});
}

inline void addDecoderStates(OnnxModelBuilder& builder) {
    builder.addInput("h_in", OnnxElementType::float32, {1, 1, width})
        .addInput("c_in", OnnxElementType::float32, {1, 1, width})
        .addInitializer("step", OnnxElementType::float32, {1}, {1})
        .addNode("Add", {"h_in", "step"}, {"h_out"})
        .addNode("Identity", {"c_in"}, {"c_out"})
        .addOutput("h_out", OnnxElementType::float32, {1, 1, width})
        .addOutput("c_out", OnnxElementType::float32, {1, 1, width});
}

/// "encoder", "<decoder>" → "logits" = encoder − 2 × decoder + 0.5 at the blank (or, with
/// `alwaysBlank`, only the blank's 0.5 and zeros).
inline void addJointScore(OnnxModelBuilder& builder, const std::string& decoder, bool alwaysBlank = false) {
    std::vector<double> bias(static_cast<std::size_t>(width), 0.0);
    bias[blank] = 0.5;
    builder.addInitializer("minusTwo", OnnxElementType::float32, {1}, {alwaysBlank ? 0.0 : -2.0})
        .addInitializer("encoderGain", OnnxElementType::float32, {1}, {alwaysBlank ? 0.0 : 1.0})
        .addInitializer("blankBias", OnnxElementType::float32, {1, width, 1}, bias)
        .addNode("Mul", {decoder, "minusTwo"}, {"decoderTerm"})
        .addNode("Mul", {"encoder", "encoderGain"}, {"encoderTerm"})
        .addNode("Add", {"encoderTerm", "decoderTerm"}, {"summed"})
        .addNode("Add", {"summed", "blankBias"}, {"logits"})
        .addOutput("logits", OnnxElementType::float32, {1, width, 1});
}

inline std::string decoderModel() {
    OnnxModelBuilder builder;
    builder.addInput("token", OnnxElementType::int32, {1, 1});
    addTokenOneHot(builder, "decoder_out");
    addDecoderStates(builder);
    builder.addOutput("decoder_out", OnnxElementType::float32, {1, width, 1});
    return builder.serialize();
}

inline std::string jointModel(bool alwaysBlank = false) {
    OnnxModelBuilder builder;
    builder.addInput("encoder", OnnxElementType::float32, {1, width, 1})
        .addInput("decoder", OnnxElementType::float32, {1, width, 1});
    addJointScore(builder, "decoder", alwaysBlank);
    return builder.serialize();
}

inline std::string fusedModel() {
    OnnxModelBuilder builder;
    builder.addInput("token", OnnxElementType::int32, {1, 1})
        .addInput("encoder", OnnxElementType::float32, {1, width, 1});
    addTokenOneHot(builder, "decoderStep");
    addDecoderStates(builder);
    addJointScore(builder, "decoderStep");
    return builder.serialize();
}

inline std::string tokenizerJson() {
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t id = 0; id < pieces().size(); ++id) object[std::to_string(id)] = pieces()[id];
    return object.dump();
}

inline std::string metadataJson(std::int64_t chunkMs = 80) {
    return nlohmann::json{{"sample_rate", 16000},
                          {"mel_features", melBins},
                          {"chunk_mel_frames", chunkMelFrames},
                          {"chunk_ms", chunkMs},
                          {"pre_encode_cache", preEncodeCache},
                          {"total_mel_frames", totalMelFrames},
                          {"vocab_size", blank},
                          {"blank_idx", blank},
                          {"encoder_dim", width},
                          {"decoder_hidden", width},
                          {"decoder_layers", 1},
                          {"cache_channel_shape", {1, 2, 3, 4}},
                          {"cache_time_shape", {1, 2, 4, 2}}}
        .dump();
}

struct ModelSet {
    Script script;
    EncoderOptions encoder;
    bool fused = false;
    bool joint = true;
    bool metadata = true;
    std::int64_t chunkMs = 80;
};

inline ModelSet scripted(Script script, bool fused = false) {
    ModelSet set;
    set.script = std::move(script);
    set.fused = fused;
    return set;
}

/// The encoder returns no caches, so every chunk is the stream's first.
inline ModelSet withoutCacheOutputs(Script script) {
    auto set = scripted(std::move(script));
    set.encoder.cacheOutputs = false;
    return set;
}

/// The encoder returns only zeros.
inline ModelSet silentEncoder(Script script) {
    auto set = scripted(std::move(script));
    set.encoder.allZero = true;
    return set;
}

/// The folder's files, relative path → bytes, in the repository's layout.
inline std::map<std::string, std::string> modelFiles(const ModelSet& set) {
    std::map<std::string, std::string> files{
        {"encoder/encoder_int8.mlmodelc/model.onnx", encoderModel(set.script, set.encoder)},
        {"decoder.mlmodelc/model.onnx", decoderModel()},
        {"tokenizer.json", tokenizerJson()},
    };
    if (set.metadata) files["metadata.json"] = metadataJson(set.chunkMs);
    // With the fused model the bare joint only ever says blank, so text proves the fused path ran.
    if (set.joint) files["joint.mlmodelc/model.onnx"] = jointModel(set.fused);
    if (set.fused) files["decoder_joint.mlmodelc/model.onnx"] = fusedModel();
    return files;
}

inline std::filesystem::path writeModels(const std::filesystem::path& folder, const ModelSet& set) {
    for (const auto& [path, bytes] : modelFiles(set)) {
        std::filesystem::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary) << bytes;
    }
    return folder;
}

} // namespace nemotrontest
