#pragma once
// Tiny model folders in the multilingual Nemotron recognizer's tensor contracts.
//
// The vocabulary has ten tokens (0 to 9, three of them language tags) and the blank 10. The
// encoder ignores the audio: it plays a script, one [11, T] block of one-hot frames per chunk,
// chosen by the length cache, which counts the chunks it has seen (it starts at 1 after a reset);
// past the script's end it repeats the last block. A frame's one-hot index is the token it
// stands for (10: blank). The projected output "encoder_proj" [1, T, 640] is the same one-hot
// padded with zeros.
//
// The decoder turns the last token into a one-hot "decoder" output [1, 640, 1] (all zeros for
// the blank) and adds 1 to every element of h and 2 to every element of c. Every joint gives
// logits = frame + 0.5 at the blank − 2 × the decoder's one-hot, so a frame emits its token once
// (the next step on the same frame sees that token as the last one and gives the blank) and a
// blank frame gives the blank.

#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nemotronmltest {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr std::int64_t vocabSize = 10;
inline constexpr std::int64_t blank = 10;
inline constexpr std::int64_t width = 11; // encoder dimension: one-hot over tokens and blank
inline constexpr std::int64_t projected = 640;
inline constexpr std::int64_t hidden = 640;
inline constexpr std::int64_t melBands = 8;
inline constexpr std::int64_t chunkMelFrames = 32; // 5120 samples, 4 encoder frames
inline constexpr std::int64_t chunkSamples = chunkMelFrames * 160;
inline constexpr std::int64_t framesPerChunk = 4;
inline constexpr int tagEn = 6;
inline constexpr int tagDe = 7;
inline constexpr int tagPtBr = 8;

/// One chunk's frames: the token of each frame (blank where there is none).
using ChunkScript = std::vector<std::int64_t>;

inline const char* const pieces[] = {"\u2581hello", "\u2581world", "\u2581new", "\u2581york", "s",
                                     "\u2581the",   "<en>",        "<de>",      "<pt-BR>",    "x"};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline nlohmann::json metadataJson() {
    return {{"sample_rate", 16000},
            {"mel_features", melBands},
            {"chunk_mel_frames", chunkMelFrames},
            {"chunk_ms", chunkMelFrames * 10},
            {"pre_encode_cache", 2},
            {"total_mel_frames", chunkMelFrames + 2},
            {"vocab_size", vocabSize},
            {"blank_idx", blank},
            {"encoder_dim", width},
            {"decoder_hidden", hidden},
            {"decoder_layers", 1},
            {"cache_channel_shape", {1, 1, 2, 2}},
            {"cache_time_shape", {1, 1, 2, 2}},
            {"num_prompts", 4},
            {"default_prompt_id", 0},
            {"prompt_dictionary", {{"auto", 0}, {"en", 1}, {"de", 2}, {"pt-BR", 3}}},
            {"lang_tag_token_ids", {tagEn, tagDe, tagPtBr}}};
}

inline void writeMetadata(const std::filesystem::path& folder, const nlohmann::json& metadata = metadataJson()) {
    writeText(folder / "metadata.json", metadata.dump());
}

inline void writeTokenizer(const std::filesystem::path& folder) {
    nlohmann::json vocabulary = nlohmann::json::object();
    for (int id = 0; id < vocabSize; ++id) vocabulary[std::to_string(id)] = pieces[id];
    vocabulary[std::to_string(blank)] = "<blank>";
    writeText(folder / "tokenizer.json", vocabulary.dump());
}

/// Row-major values of a [rows, columns] matrix with 1 at (i, i) for i < min(rows, columns).
inline std::vector<double> identityValues(std::int64_t rows, std::int64_t columns, std::int64_t skipRow = -1) {
    std::vector<double> values(static_cast<std::size_t>(rows * columns), 0.0);
    for (std::int64_t i = 0; i < std::min(rows, columns); ++i)
        if (i != skipRow) values[static_cast<std::size_t>(i * columns + i)] = 1.0;
    return values;
}

/// The encoder playing `script`; `withProjection` adds "encoder_proj". `stateful` keeps an
/// extra state tensor (the encoder then keeps its caches itself).
struct EncoderOptions {
    bool projection = false;
    bool stateful = false;
    /// The frames are cut to none.
    bool zeroFrames = false;
    /// The prediction fails when the mean mel value is above −10 (loud audio; silence gives
    /// about −16.6).
    bool failOnLoudMel = false;
    /// The frames follow the audio instead of the script: a frame whose mel frames average
    /// above −10 stands for token 0, any other for the blank.
    bool followLevel = false;
    /// With followLevel: the prediction fails on a loud chunk right after a reset (length
    /// cache 1), as a second pass over a loud span has.
    bool failFreshLoud = false;
};

inline void writeEncoder(const std::filesystem::path& bundle, const std::vector<ChunkScript>& script,
                         const EncoderOptions& options) {
    const bool withProjection = options.projection;
    const bool stateful = options.stateful;
    const auto chunks = static_cast<std::int64_t>(script.size());
    const auto frames = static_cast<std::int64_t>(script.front().size());
    std::vector<double> values(static_cast<std::size_t>(chunks * width * frames), 0.0);
    for (std::int64_t s = 0; s < chunks; ++s)
        for (std::int64_t t = 0; t < frames; ++t)
            values[static_cast<std::size_t>((s * width + script[s][t]) * frames + t)] = 1.0;
    OnnxModelBuilder builder;
    builder.addInput("mel", OnnxElementType::float32, {1, melBands, chunkMelFrames + 2})
        .addInput("mel_length", OnnxElementType::int32, {1})
        .addInput("cache_len", OnnxElementType::int32, {1})
        .addInput("prompt_id", OnnxElementType::int32, {1});
    if (!stateful) {
        builder.addInput("cache_channel", OnnxElementType::float32, {1, 1, 2, 2})
            .addInput("cache_time", OnnxElementType::float32, {1, 1, 2, 2})
            .addNode("Identity", {"cache_channel"}, {"cache_channel_out"})
            .addNode("Identity", {"cache_time"}, {"cache_time_out"})
            .addOutput("cache_channel_out", OnnxElementType::float32, {1, 1, 2, 2})
            .addOutput("cache_time_out", OnnxElementType::float32, {1, 1, 2, 2});
    } else {
        builder.addInput("encoder_cache", OnnxElementType::float32, {1, 2})
            .addInitializer("oneF", OnnxElementType::float32, {1}, {1.0})
            .addNode("Add", {"encoder_cache", "oneF"}, {"encoder_cache_out"})
            .addOutput("encoder_cache_out", OnnxElementType::float32, {1, 2});
    }
    builder.addInitializer("script", OnnxElementType::float32, {chunks, width, frames}, values)
        .addInitializer("oneI", OnnxElementType::int32, {1}, {1})
        .addInitializer("lastChunk", OnnxElementType::int32, {1}, {static_cast<double>(chunks - 1)})
        .addInitializer("zeroI", OnnxElementType::int32, {1}, {0})
        .addNode("Add", {"cache_len", "oneI"}, {"cache_len_out"})
        .addNode("Sub", {"cache_len", "oneI"}, {"chunkIndexRaw"})
        .addNode("Min", {"chunkIndexRaw", "lastChunk"}, {"chunkIndexHigh"})
        .addNode("Max", {"chunkIndexHigh", "zeroI"}, {"chunkIndex"})
        .addNode("Gather", {"script", "chunkIndex"}, {"scripted"}, {OnnxAttribute{"axis", std::int64_t{0}}});
    std::string encoded = "scripted";
    if (options.followLevel) {
        std::vector<double> tokenColumn(width, 0.0);
        tokenColumn[0] = 1.0;
        std::vector<double> blankColumn(width, 0.0);
        blankColumn[blank] = 1.0;
        tdttest::addIntConstant(builder, "chunkMelStart", {2});
        tdttest::addIntConstant(builder, "chunkMelEnd", {chunkMelFrames + 2});
        tdttest::addIntConstant(builder, "melTimeAxis", {2});
        builder.addInitializer("levelThreshold", OnnxElementType::float32, {1}, {-10.0})
            .addInitializer("tokenColumn", OnnxElementType::float32, {1, width, 1}, tokenColumn)
            .addInitializer("blankColumn", OnnxElementType::float32, {1, width, 1}, blankColumn)
            .addNode("Slice", {"mel", "chunkMelStart", "chunkMelEnd", "melTimeAxis"}, {"chunkMel"})
            .addNode("ReduceMean", {"chunkMel"}, {"bandMean"},
                     {OnnxAttribute{"axes", std::vector<std::int64_t>{1}}, OnnxAttribute{"keepdims", std::int64_t{1}}})
            .addNode("AveragePool", {"bandMean"}, {"frameLevel"},
                     {OnnxAttribute{"kernel_shape", std::vector<std::int64_t>{8}},
                      OnnxAttribute{"strides", std::vector<std::int64_t>{8}}})
            .addNode("Greater", {"frameLevel", "levelThreshold"}, {"frameLoud"})
            .addNode("Where", {"frameLoud", "tokenColumn", "blankColumn"}, {"levelFrames"});
        encoded = "levelFrames";
        if (options.failFreshLoud) {
            tdttest::addIntConstant(builder, "freshGoodShape", {1, width, frames});
            tdttest::addIntConstant(builder, "freshBadShape", {1, width, frames + 1});
            builder.addNode("Equal", {"cache_len", "oneI"}, {"freshStream"})
                .addNode("ReduceMax", {"frameLevel"}, {"chunkLevel"}, {OnnxAttribute{"keepdims", std::int64_t{0}}})
                .addNode("Greater", {"chunkLevel", "levelThreshold"}, {"chunkLoud"})
                .addNode("And", {"freshStream", "chunkLoud"}, {"freshAndLoud"})
                .addNode("Where", {"freshAndLoud", "freshBadShape", "freshGoodShape"}, {"freshShape"})
                .addNode("Reshape", {encoded, "freshShape"}, {"freshChecked"});
            encoded = "freshChecked";
        }
    }
    if (options.failOnLoudMel) {
        tdttest::addIntConstant(builder, "goodShape", {1, width, frames});
        tdttest::addIntConstant(builder, "badShape", {1, width, frames + 1});
        builder.addInitializer("loudMel", OnnxElementType::float32, {1}, {-10.0})
            .addNode("ReduceMean", {"mel"}, {"loudestMel"}, {OnnxAttribute{"keepdims", std::int64_t{0}}})
            .addNode("Greater", {"loudestMel", "loudMel"}, {"melIsLoud"})
            .addNode("Where", {"melIsLoud", "badShape", "goodShape"}, {"encodedShape"})
            .addNode("Reshape", {encoded, "encodedShape"}, {"checkedEncoded"});
        encoded = "checkedEncoded";
    }
    if (options.zeroFrames) {
        tdttest::addIntConstant(builder, "noFrameStart", {0});
        tdttest::addIntConstant(builder, "noFrameEnd", {0});
        tdttest::addIntConstant(builder, "frameAxis", {2});
        builder.addNode("Slice", {encoded, "noFrameStart", "noFrameEnd", "frameAxis"}, {"noFrames"});
        encoded = "noFrames";
    }
    builder.addNode("Identity", {encoded}, {"encoded"})
        .addOutput("encoded", OnnxElementType::float32, {1, width, options.zeroFrames ? 0 : frames})
        .addOutput("cache_len_out", OnnxElementType::int32, {1});
    if (withProjection) {
        builder.addInitializer("projection", OnnxElementType::float32, {width, projected}, identityValues(width, projected))
            .addNode("Transpose", {"encoded"}, {"encodedByTime"}, {OnnxAttribute{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .addNode("MatMul", {"encodedByTime", "projection"}, {"encoder_proj"})
            .addOutput("encoder_proj", OnnxElementType::float32, {1, options.zeroFrames ? 0 : frames, projected});
    }
    builder.writeBundle(bundle);
}

/// Decoder nodes: "token" → "decoderOneHot" [1, 640, 1]; h and c advanced.
inline void addDecoderNodes(OnnxModelBuilder& builder) {
    builder.addInput("token", OnnxElementType::int32, {1, 1})
        .addInput("token_length", OnnxElementType::int32, {1})
        .addInput("h_in", OnnxElementType::float32, {1, 1, hidden})
        .addInput("c_in", OnnxElementType::float32, {1, 1, hidden})
        .addInitializer("embedding", OnnxElementType::float32, {width, hidden}, identityValues(width, hidden, blank))
        .addInitializer("hStep", OnnxElementType::float32, {1}, {1.0})
        .addInitializer("cStep", OnnxElementType::float32, {1}, {2.0})
        .addNode("Gather", {"embedding", "token"}, {"embedded"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Transpose", {"embedded"}, {"decoderOneHot"}, {OnnxAttribute{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .addNode("Add", {"h_in", "hStep"}, {"h_out"})
        .addNode("Add", {"c_in", "cStep"}, {"c_out"})
        .addOutput("h_out", OnnxElementType::float32, {1, 1, hidden})
        .addOutput("c_out", OnnxElementType::float32, {1, 1, hidden});
}

/// Joint nodes: "<frame>" [1, 11] row and "<decoder>" [1, 640, 1] → "<logits>" of `shape`.
inline void addJointNodes(OnnxModelBuilder& builder, const std::string& frameRow, const std::string& decoder,
                          const std::string& logits, double penalty = -2.0) {
    std::vector<double> bias(width, 0.0);
    bias[blank] = 0.5;
    tdttest::addIntConstant(builder, "jointRowShape", {1, width});
    tdttest::addIntConstant(builder, "jointSliceStart", {0});
    tdttest::addIntConstant(builder, "jointSliceEnd", {width});
    tdttest::addIntConstant(builder, "jointSliceAxis", {1});
    builder.addInitializer("blankBias", OnnxElementType::float32, {width}, bias)
        .addInitializer("minusTwo", OnnxElementType::float32, {1}, {penalty})
        .addNode("Slice", {decoder, "jointSliceStart", "jointSliceEnd", "jointSliceAxis"}, {"decoderHead"})
        .addNode("Reshape", {"decoderHead", "jointRowShape"}, {"decoderRow"})
        .addNode("Mul", {"decoderRow", "minusTwo"}, {"decoderPenalty"})
        .addNode("Add", {frameRow, "blankBias"}, {"biasedFrame"})
        .addNode("Add", {"biasedFrame", "decoderPenalty"}, {logits});
}

/// "encoder" [1, 11, 1] → "frameRow" [1, 11].
inline void addEncoderFrameInput(OnnxModelBuilder& builder) {
    tdttest::addIntConstant(builder, "frameRowShape", {1, width});
    builder.addInput("encoder", OnnxElementType::float32, {1, width, 1})
        .addNode("Reshape", {"encoder", "frameRowShape"}, {"frameRow"});
}

/// "encoder_proj" [1, 1, 640] → "frameRow" [1, 11].
inline void addProjectedFrameInput(OnnxModelBuilder& builder) {
    tdttest::addIntConstant(builder, "projRowShape", {1, projected});
    tdttest::addIntConstant(builder, "projStart", {0});
    tdttest::addIntConstant(builder, "projEnd", {width});
    tdttest::addIntConstant(builder, "projAxis", {1});
    builder.addInput("encoder_proj", OnnxElementType::float32, {1, 1, projected})
        .addNode("Reshape", {"encoder_proj", "projRowShape"}, {"projRow"})
        .addNode("Slice", {"projRow", "projStart", "projEnd", "projAxis"}, {"frameRow"});
}

enum class Fused { decoderJoint, argmax, noEncProj };

/// The bare decoder; with `twoColumns` its "decoder_out" is [1, 640, 2] whose first column is
/// the vector (so reading it must follow the output's strides).
inline void writeDecoder(const std::filesystem::path& bundle, bool twoColumns = false) {
    OnnxModelBuilder builder;
    addDecoderNodes(builder);
    if (twoColumns) {
        builder.addInitializer("spareColumn", OnnxElementType::float32, {1, hidden, 1}, std::vector<double>(hidden, 7.0))
            .addNode("Concat", {"decoderOneHot", "spareColumn"}, {"decoder_out"}, {OnnxAttribute{"axis", std::int64_t{2}}})
            .addOutput("decoder_out", OnnxElementType::float32, {1, hidden, 2});
    } else {
        builder.addNode("Identity", {"decoderOneHot"}, {"decoder_out"})
            .addOutput("decoder_out", OnnxElementType::float32, {1, hidden, 1});
    }
    builder.writeBundle(bundle);
}

inline void writeJoint(const std::filesystem::path& bundle, double penalty = -2.0) {
    OnnxModelBuilder builder;
    addEncoderFrameInput(builder);
    builder.addInput("decoder", OnnxElementType::float32, {1, hidden, 1});
    addJointNodes(builder, "frameRow", "decoder", "logitsRow", penalty);
    tdttest::addIntConstant(builder, "logitsShape", {1, 1, 1, width});
    builder.addNode("Reshape", {"logitsRow", "logitsShape"}, {"logits"})
        .addOutput("logits", OnnxElementType::float32, {1, 1, 1, width});
    builder.writeBundle(bundle);
}

inline void writeFused(const std::filesystem::path& bundle, Fused kind, double penalty = -2.0, double hiddenGate = 0) {
    OnnxModelBuilder builder;
    addDecoderNodes(builder);
    if (kind == Fused::noEncProj) addProjectedFrameInput(builder);
    else addEncoderFrameInput(builder);
    std::string frame = "frameRow";
    if (hiddenGate > 0) {
        // The frame's token counts only while h[0] is below the gate: the blank wins otherwise.
        tdttest::addIntConstant(builder, "gateIndex", {0});
        tdttest::addIntConstant(builder, "gateFlat", {-1});
        builder.addInitializer("hiddenGate", OnnxElementType::float32, {1}, {hiddenGate})
            .addNode("Reshape", {"h_in", "gateFlat"}, {"hFlat"})
            .addNode("Gather", {"hFlat", "gateIndex"}, {"hFirst"}, {OnnxAttribute{"axis", std::int64_t{0}}})
            .addNode("Less", {"hFirst", "hiddenGate"}, {"gateOpen"})
            .addNode("Cast", {"gateOpen"}, {"gateFactor"}, {OnnxAttribute{"to", std::int64_t{1}}})
            .addNode("Mul", {"frameRow", "gateFactor"}, {"gatedFrame"});
        frame = "gatedFrame";
    }
    addJointNodes(builder, frame, "decoderOneHot", "logitsRow", penalty);
    if (kind == Fused::argmax) {
        builder.addNode("ArgMax", {"logitsRow"}, {"bestIndex"}, {OnnxAttribute{"axis", std::int64_t{1}}})
            .addNode("Cast", {"bestIndex"}, {"token_id"}, {OnnxAttribute{"to", std::int64_t{6}}})
            .addOutput("token_id", OnnxElementType::int32, {1, 1});
    } else {
        tdttest::addIntConstant(builder, "logitsShape", {1, 1, 1, width});
        builder.addNode("Reshape", {"logitsRow", "logitsShape"}, {"logits"})
            .addOutput("logits", OnnxElementType::float32, {1, 1, 1, width});
    }
    builder.writeBundle(bundle);
}

/// The batched joint over K projected frames; logits [1, K, 11] in float32 or float16.
inline void writeBatchedJoint(const std::filesystem::path& bundle, std::int64_t k, bool float16Logits = false,
                              double penalty = -2.0) {
    OnnxModelBuilder builder;
    std::vector<double> bias(width, 0.0);
    bias[blank] = 0.5;
    tdttest::addIntConstant(builder, "batchStart", {0});
    tdttest::addIntConstant(builder, "batchEnd", {width});
    tdttest::addIntConstant(builder, "batchAxis", {2});
    tdttest::addIntConstant(builder, "decoderSliceAxis", {1});
    tdttest::addIntConstant(builder, "decoderRowShape", {1, 1, width});
    builder.addInput("encoder_proj", OnnxElementType::float32, {1, k, projected})
        .addInput("decoder", OnnxElementType::float32, {1, hidden, 1})
        .addInitializer("blankBias", OnnxElementType::float32, {width}, bias)
        .addInitializer("minusTwo", OnnxElementType::float32, {1}, {penalty})
        .addNode("Slice", {"encoder_proj", "batchStart", "batchEnd", "batchAxis"}, {"frames"})
        .addNode("Slice", {"decoder", "batchStart", "batchEnd", "decoderSliceAxis"}, {"decoderHead"})
        .addNode("Reshape", {"decoderHead", "decoderRowShape"}, {"decoderRow"})
        .addNode("Mul", {"decoderRow", "minusTwo"}, {"decoderPenalty"})
        .addNode("Add", {"frames", "blankBias"}, {"biasedFrames"})
        .addNode("Add", {"biasedFrames", "decoderPenalty"}, {float16Logits ? "logits32" : "logits"});
    if (float16Logits) {
        builder.addNode("Cast", {"logits32"}, {"logits"}, {OnnxAttribute{"to", std::int64_t{10}}})
            .addOutput("logits", OnnxElementType::float16, {1, k, width});
    } else {
        builder.addOutput("logits", OnnxElementType::float32, {1, k, width});
    }
    builder.writeBundle(bundle);
}

/// Which models a folder holds.
struct ModelSet {
    bool decoder = false;
    bool joint = false;
    bool decoderJoint = false;
    bool argmax = false;
    bool noEncProj = false;
    std::int64_t batchedK = 0; ///< 0: no batched joint
    bool float16Batched = false;
    bool projection = false;
    bool stateful = false;
    bool packages = false; ///< ".mlpackage" entries instead of ".mlmodelc"
    bool zeroFrames = false;
    bool failOnLoudMel = false;
    bool followLevel = false;
    bool failFreshLoud = false;
    /// The fused decoder-joint emits only while element 0 of h is below this (after a reset h
    /// is 0; the decoder adds 1 per token and per seeded tag); 0: always.
    double hiddenGate = 0;
    /// Joints that keep emitting a frame's token (no penalty for the last token).
    bool stubborn = false;
    bool twoColumnDecoder = false;
};

inline void writeModelSet(const std::filesystem::path& folder, const ModelSet& set,
                          const std::vector<ChunkScript>& script = {{blank, blank, blank, blank}}) {
    const std::string extension = set.packages ? ".mlpackage" : ".mlmodelc";
    writeMetadata(folder);
    writeTokenizer(folder);
    writeEncoder(folder / ("encoder" + extension), script,
                 {.projection = set.projection || set.noEncProj || set.batchedK > 0,
                  .stateful = set.stateful,
                  .zeroFrames = set.zeroFrames,
                  .failOnLoudMel = set.failOnLoudMel,
                  .followLevel = set.followLevel,
                  .failFreshLoud = set.failFreshLoud});
    const double penalty = set.stubborn ? 0.0 : -2.0;
    if (set.decoder) writeDecoder(folder / ("decoder" + extension), set.twoColumnDecoder);
    if (set.joint) writeJoint(folder / ("joint" + extension), penalty);
    if (set.decoderJoint) writeFused(folder / ("decoder_joint" + extension), Fused::decoderJoint, penalty, set.hiddenGate);
    if (set.argmax) writeFused(folder / ("decoder_joint_argmax" + extension), Fused::argmax, penalty);
    if (set.noEncProj) writeFused(folder / ("decoder_joint_noencproj" + extension), Fused::noEncProj, penalty);
    if (set.batchedK > 0)
        writeBatchedJoint(folder / ("joint_noencproj_batched" + extension), set.batchedK, set.float16Batched, penalty);
}

} // namespace nemotronmltest
