#pragma once
// Tiny stand-ins for the Nemotron 3 diarizer models, with the real input and output names and
// shapes of a configuration, built from cheap operations so their outputs are known:
// - the pre-encoded embedding of encoder frame i is the first 512 values of its stack of 8 mel
//   frames, that is mel frames 8i to 8i + 3 (all 128 bands each);
// - the packed sequence is the valid speaker-cache rows, the valid FIFO rows and every encoder
//   frame of the chunk, zero rows after them;
// - speaker k of packed row r has probability sigmoid(row r's value k); for a chunk frame that
//   is band k of its first mel frame. Each 10 ms row repeats its encoder row.
// The split-graph model reads "packed"; its "speaker_preds" are multiplied by "output_mask", its
// 10 ms rows take the row's "attn_bias" before the sigmoid, so each input shows on its own. With
// the identity projection below it predicts what the monolithic model predicts for valid rows.

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor::testing {

struct TinyNemotron3Options {
    /// Outputs declared and delivered as float16.
    bool float16Outputs = false;
    /// "speaker_preds" with one row more than the packed sequence, under a symbolic dimension:
    /// preallocated buffers of the packed size are refused.
    bool extraPredictionRow = false;
    /// Only the embeddings declared and delivered as float16.
    bool float16Embeddings = false;
    /// Leaves the embeddings output out.
    bool withoutEmbeddings = false;
};

namespace nemotron3detail {
using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;

inline void addHighRes(testsupport::OnnxModelBuilder& builder, const std::string& preds, std::int64_t packed,
                       const std::string& output) {
    const auto i64 = OnnxElementType::int64;
    builder.addInitializer("axis2", i64, {1}, {2})
        .addInitializer("expandShape", i64, {4}, {1, double(packed), double(Nemotron3Config::upsampleFactor), 1})
        .addInitializer("hiresShape", i64, {3}, {1, double(packed * Nemotron3Config::upsampleFactor), -1})
        .addNode("Unsqueeze", {preds, "axis2"}, {"predsColumn"})
        .addNode("Expand", {"predsColumn", "expandShape"}, {"predsRepeated"})
        .addNode("Reshape", {"predsRepeated", "hiresShape"}, {output});
}

/// Declares `name` (float32 or float16) fed from the float32 tensor `value`.
inline void addOutput(testsupport::OnnxModelBuilder& builder, const std::string& value, const std::string& name,
                      const std::vector<testsupport::OnnxDimension>& shape, bool float16) {
    if (float16) {
        builder.addNode("Cast", {value}, {name}, {OnnxAttribute{"to", std::int64_t{10}}});
        builder.addOutput(name, OnnxElementType::float16, shape);
    } else {
        builder.addNode("Identity", {value}, {name});
        builder.addOutput(name, OnnxElementType::float32, shape);
    }
}
} // namespace nemotron3detail

/// The shape and names of a cache model: the packed sequence of `spkcacheLen` cache rows,
/// `fifoLen` FIFO rows and `encFrames` chunk frames, `speakers` probabilities per row.
struct TinyCacheModelSpec {
    TinyCacheModelSpec(std::int64_t melFrames, std::int64_t spkcacheLen, std::int64_t fifoLen, std::int64_t encFrames,
                       std::int64_t speakers)
        : melFrames(melFrames), spkcacheLen(spkcacheLen), fifoLen(fifoLen), encFrames(encFrames), speakers(speakers) {}

    std::int64_t melFrames, spkcacheLen, fifoLen, encFrames, speakers;
    std::string predsName = "speaker_preds";
    /// Empty: no 10 ms output.
    std::string hiresName = "speaker_preds_10ms";
    std::string embsName = "chunk_pre_encode_embs";
    /// Empty: no length output; else an int32 [1] output of the valid encoder frames.
    std::string lengthsName;
    std::vector<std::pair<std::string, std::string>> metadata;
    /// Speaker k reads value k × logitStride of a row (band k × logitStride of a chunk frame's
    /// first mel frame), so that the slots can listen to bands far apart.
    std::int64_t logitStride = 1;
};

/// Writes a monolithic cache model (see the top of this file) and returns the bundle's path.
inline std::filesystem::path writeTinyCacheModel(const std::filesystem::path& bundle, const TinyCacheModelSpec& spec,
                                                 TinyNemotron3Options options = {}) {
    using namespace nemotron3detail;
    const auto f32 = OnnxElementType::float32;
    const auto i64 = OnnxElementType::int64;
    const auto E = spec.encFrames;
    const auto P = spec.spkcacheLen + spec.fifoLen + E;
    const auto S = spec.speakers;
    testsupport::OnnxModelBuilder builder;
    builder.addInput("chunk", f32, {1, spec.melFrames, 128})
        .addInput("chunk_lengths", OnnxElementType::int32, {1})
        .addInput("spkcache", f32, {1, spec.spkcacheLen, 512})
        .addInput("spkcache_lengths", OnnxElementType::int32, {1})
        .addInput("fifo", f32, {1, spec.fifoLen, 512})
        .addInput("fifo_lengths", OnnxElementType::int32, {1})
        .addInitializer("zero", i64, {1}, {0})
        .addInitializer("axis1", i64, {1}, {1})
        .addInitializer("stackShape", i64, {3}, {1, double(E), 1024})
        .addInitializer("width", i64, {1}, {512})
        .addInitializer("chunkFrames", i64, {1}, {double(E)})
        .addInitializer("packedFrames", i64, {1}, {double(P)})
        .addInitializer("leadingPads", i64, {4}, {0, 0, 0, 0})
        .addNode("Cast", {"spkcache_lengths"}, {"h"}, {OnnxAttribute{"to", std::int64_t{7}}})
        .addNode("Cast", {"fifo_lengths"}, {"b"}, {OnnxAttribute{"to", std::int64_t{7}}})
        .addNode("Slice", {"spkcache", "zero", "h", "axis1"}, {"cacheRows"})
        .addNode("Slice", {"fifo", "zero", "b", "axis1"}, {"fifoRows"})
        .addNode("Reshape", {"chunk", "stackShape"}, {"stacks"})
        .addInitializer("axis2only", i64, {1}, {2})
        .addNode("Slice", {"stacks", "zero", "width", "axis2only"}, {"embs"})
        .addNode("Concat", {"cacheRows", "fifoRows", "embs"}, {"sequence"}, {OnnxAttribute{"axis", std::int64_t{1}}})
        .addNode("Add", {"h", "b"}, {"hb"})
        .addNode("Add", {"hb", "chunkFrames"}, {"used"})
        .addNode("Sub", {"packedFrames", "used"}, {"rest"})
        .addNode("Concat", {"leadingPads", "rest", "zero"}, {"pads"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Pad", {"sequence", "pads"}, {"packed"})
        .addInitializer("logitStride", i64, {1}, {double(spec.logitStride)})
        .addInitializer("logitEnd", i64, {1}, {double(S * spec.logitStride)})
        .addNode("Slice", {"packed", "zero", "logitEnd", "axis2only", "logitStride"}, {"logits"})
        .addNode("Sigmoid", {"logits"}, {"preds"});
    for (const auto& [key, value] : spec.metadata) builder.setMetadata(key, value);
    if (!spec.hiresName.empty()) {
        addHighRes(builder, "preds", P, "hires");
        addOutput(builder, "hires", spec.hiresName, {1, P * 8, S}, options.float16Outputs);
    }
    if (options.extraPredictionRow) {
        builder.addInitializer("oneMoreRow", i64, {6}, {0, 0, 0, 0, 1, 0})
            .addNode("Pad", {"preds", "oneMoreRow"}, {"predsPadded"});
        addOutput(builder, "predsPadded", spec.predsName, {1, "rows", S}, options.float16Outputs);
    } else {
        addOutput(builder, "preds", spec.predsName, {1, P, S}, options.float16Outputs);
    }
    if (!options.withoutEmbeddings)
        addOutput(builder, "embs", spec.embsName, {1, E, 512}, options.float16Outputs || options.float16Embeddings);
    if (!spec.lengthsName.empty()) {
        builder.addInitializer("seven", OnnxElementType::int32, {1}, {7})
            .addInitializer("eight", OnnxElementType::int32, {1}, {8})
            .addNode("Add", {"chunk_lengths", "seven"}, {"roundedUp"})
            .addNode("Div", {"roundedUp", "eight"}, {spec.lengthsName})
            .addOutput(spec.lengthsName, OnnxElementType::int32, {1});
    }
    return builder.writeBundle(bundle);
}

/// Writes a monolithic Nemotron 3 model bundle for `config` and returns its path.
inline std::filesystem::path writeTinyNemotron3Bundle(const std::filesystem::path& bundle, const Nemotron3Config& config,
                                                      TinyNemotron3Options options = {}) {
    return writeTinyCacheModel(
        bundle, TinyCacheModelSpec(config.chunkMelFrames(), config.spkcacheLen, config.fifoLen, config.chunkEncFrames(), 8),
        options);
}

/// Writes a split-graph model bundle for `config` and returns its path.
inline std::filesystem::path writeTinyNemotron3SplitBundle(const std::filesystem::path& bundle,
                                                           const Nemotron3Config& config) {
    using namespace nemotron3detail;
    const auto f32 = OnnxElementType::float32;
    const auto i64 = OnnxElementType::int64;
    const auto P = config.packedFrames();
    testsupport::OnnxModelBuilder builder;
    builder.addInput("packed", f32, {1, P, 512})
        .addInput("attn_bias", f32, {1, 1, 1, P})
        .addInput("output_mask", f32, {1, P, 1})
        .addInitializer("zero", i64, {1}, {0})
        .addInitializer("speakers", i64, {1}, {8})
        .addInitializer("axis2only", i64, {1}, {2})
        .addInitializer("columnShape", i64, {3}, {1, double(P), 1})
        .addNode("Slice", {"packed", "zero", "speakers", "axis2only"}, {"logits"})
        .addNode("Sigmoid", {"logits"}, {"probabilities"})
        .addNode("Mul", {"probabilities", "output_mask"}, {"preds"})
        .addNode("Reshape", {"attn_bias", "columnShape"}, {"bias"})
        .addNode("Add", {"logits", "bias"}, {"biased"})
        .addNode("Sigmoid", {"biased"}, {"biasedProbabilities"});
    addHighRes(builder, "biasedProbabilities", P, "hires");
    addOutput(builder, "preds", "speaker_preds", {1, P, 8}, false);
    addOutput(builder, "hires", "speaker_preds_10ms", {1, P * Nemotron3Config::upsampleFactor, 8}, false);
    return builder.writeBundle(bundle);
}

/// Little-endian float32 bytes.
inline std::string floatBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// A recognisable silence embedding: 512 values 1000 + i.
inline std::vector<float> tinySilenceEmbedding() {
    std::vector<float> values(512);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1000.0f + static_cast<float>(i);
    return values;
}

/// The 1024 × 512 projection that keeps the first 512 values of a stack.
inline std::vector<float> identityProjection() {
    std::vector<float> values(1024 * 512, 0.0f);
    for (std::size_t n = 0; n < 512; ++n) values[n * 512 + n] = 1.0f;
    return values;
}

/// The message of what `action` throws, or "no error".
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

/// Half-second stretches of a loud 150 Hz tone and near silence, with a little deterministic
/// noise so every frame differs: the low mel bands (the tiny models' logits) swing between
/// speech and silence.
inline std::vector<float> alternatingTone(std::size_t count, std::uint32_t seed = 99) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
        const bool loud = (i / 8000) % 2 == 0;
        samples[i] = (loud ? 0.9f : 0.001f) * std::sin(0.06f * static_cast<float>(i)) + 0.001f * noise;
    }
    return samples;
}

} // namespace halvenmoor::testing
