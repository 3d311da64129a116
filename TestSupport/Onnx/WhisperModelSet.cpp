/*
 * Writes three tiny ONNX graphs whose outputs follow from their inputs by simple arithmetic, so
 * expected values can be worked out by hand. Each writer fills one builder with inputs, nodes,
 * constants and outputs, then ends with writeBundle. Tensors are linked by name alone: a node
 * reads the string that an input, a constant or an earlier node was given. The arithmetic is done
 * in float32 or int64 and turned to float16 last. The writers share only the options, whose sizes
 * must match across models, since one model's output is the next one's input.
 */
#include "TestSupport/Onnx/WhisperModelSet.hpp"

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <string>

namespace testsupport {

namespace {

// Element type codes as the "to" attribute of ONNX's Cast node takes them.
constexpr std::int64_t castToFloat32 = 1;
constexpr std::int64_t castToFloat16 = 10;
constexpr std::int64_t castToInt64 = 7;

// The builder is given constants as doubles whatever their element type; integers up to 2^53
// survive the trip exactly.
std::vector<double> asDoubles(const std::vector<std::int64_t>& values) { return {values.begin(), values.end()}; }

/// Adds nodes that spread the scalar-like tensor `source` (float32, any shape with one element)
/// over `shape` and cast it to float16 as `output`.
void expandAsHalf(OnnxModelBuilder& builder, const std::string& source, const std::vector<std::int64_t>& shape,
                  const std::string& output) {
    // Helper names are derived from the output's name, so two calls in one graph, as for the key
    // and value updates, do not collide.
    const std::string shapeName = output + "_shape";
    // Expand wants its target shape as a one-dimensional int64 tensor whose length is the rank:
    // {1, 8, 1, 6} is stored with dimensions {4}.
    builder.addInitializer(shapeName, OnnxElementType::int64, {static_cast<std::int64_t>(shape.size())}, asDoubles(shape));
    builder.addNode("Expand", {source, shapeName}, {output + "_float"});
    builder.addNode("Cast", {output + "_float"}, {output}, {{"to", castToFloat16}});
}

} // namespace

// The scripted token and the alignment settings also keep their defaults; token 50257 still fits
// because the vocabulary is not reduced.
WhisperModelSetOptions WhisperModelSetOptions::small() {
    WhisperModelSetOptions options;
    options.audioSamples = 320;
    options.melCount = 8;
    options.melFrames = 6;
    options.embedSize = 4;
    options.encoderFrames = 6;
    options.kvCacheEmbedDim = 8;
    options.kvCacheMaxSequenceLength = 16;
    return options;
}

void writeWhisperMelModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& o) {
    OnnxModelBuilder builder;
    // ReduceMean without axes averages all samples, and keepdims 1 leaves a tensor of shape [1],
    // which Expand can spread.
    builder.addInput("audio", OnnxElementType::float32, {o.audioSamples})
        .addNode("ReduceMean", {"audio"}, {"mean"}, {{"keepdims", std::int64_t{1}}});
    expandAsHalf(builder, "mean", {1, o.melCount, 1, o.melFrames}, "melspectrogram_features");
    builder.addOutput("melspectrogram_features", OnnxElementType::float16, {1, o.melCount, 1, o.melFrames});
    builder.writeBundle(bundle);
}

void writeWhisperEncoderModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& o) {
    OnnxModelBuilder builder;
    // keepdims 0 yields a scalar without dimensions, and adding the one-element "one" brings it
    // back to shape [1]. Audio that is 0.5 throughout gives features of 0.5 and embeddings of 1.5.
    builder.addInput("melspectrogram_features", OnnxElementType::float16, {1, o.melCount, 1, o.melFrames})
        .addNode("Cast", {"melspectrogram_features"}, {"features"}, {{"to", castToFloat32}})
        .addNode("ReduceMean", {"features"}, {"mean"}, {{"keepdims", std::int64_t{0}}})
        .addInitializer("one", OnnxElementType::float32, {1}, {1.0})
        .addNode("Add", {"mean", "one"}, {"embed"});
    expandAsHalf(builder, "embed", {1, o.embedSize, 1, o.encoderFrames}, "encoder_output_embeds");
    builder.addOutput("encoder_output_embeds", OnnxElementType::float16, {1, o.embedSize, 1, o.encoderFrames});
    builder.writeBundle(bundle);
}

void writeWhisperDecoderModel(const std::filesystem::path& bundle, const WhisperModelSetOptions& o) {
    const std::int64_t S = o.kvCacheMaxSequenceLength;
    // An empty script becomes {0}, so token 0 is chosen at each step and the last index below
    // stays valid. With {5, 7} the last index is 1: cache_length 0 picks 5, 1 picks 7, and 9 is
    // held at 1 and picks 7 again.
    const std::vector<std::int64_t> table = o.scriptedTokens.empty() ? std::vector<std::int64_t>{0} : o.scriptedTokens;
    OnnxModelBuilder builder;
    // Only cache_length feeds a node. The other six inputs fix the names, types and shapes a
    // caller has to supply, and their contents do not change the result.
    builder.addInput("input_ids", OnnxElementType::int32, {1})
        .addInput("cache_length", OnnxElementType::int32, {1})
        .addInput("key_cache", OnnxElementType::float16, {1, o.kvCacheEmbedDim, 1, S})
        .addInput("value_cache", OnnxElementType::float16, {1, o.kvCacheEmbedDim, 1, S})
        .addInput("kv_cache_update_mask", OnnxElementType::int32, {1, S})
        .addInput("encoder_output_embeds", OnnxElementType::float16, {1, o.embedSize, 1, o.encoderFrames})
        .addInput("decoder_key_padding_mask", OnnxElementType::float16, {1, S});
    // The step's token: table[min(cache_length, K - 1)], one-hot over the vocabulary.
    builder.addNode("Cast", {"cache_length"}, {"step"}, {{"to", castToInt64}})
        .addInitializer("last_entry", OnnxElementType::int64, {1}, {static_cast<double>(table.size() - 1)})
        .addNode("Min", {"step", "last_entry"}, {"entry"})
        .addInitializer("token_table", OnnxElementType::int64, {static_cast<std::int64_t>(table.size())}, asDoubles(table))
        .addNode("Gather", {"token_table", "entry"}, {"token"}, {{"axis", std::int64_t{0}}})
        .addInitializer("depth", OnnxElementType::int64, {1}, {static_cast<double>(o.vocabularySize)})
        .addInitializer("on_off", OnnxElementType::float32, {2}, {0.0, static_cast<double>(o.scriptedLogit)})
        .addNode("OneHot", {"token", "depth", "on_off"}, {"hot"}, {{"axis", std::int64_t{-1}}})
        .addInitializer("logits_shape", OnnxElementType::int64, {3}, {1.0, 1.0, static_cast<double>(o.vocabularySize)})
        .addNode("Reshape", {"hot", "logits_shape"}, {"logits_float"})
        .addNode("Cast", {"logits_float"}, {"logits"}, {{"to", castToFloat16}})
        .addOutput("logits", OnnxElementType::float16, {1, 1, o.vocabularySize});
    // The step encoded in the cache updates and alignment row.
    builder.addNode("Cast", {"cache_length"}, {"position"}, {{"to", castToFloat32}})
        .addInitializer("plus_one", OnnxElementType::float32, {1}, {1.0})
        .addNode("Add", {"position", "plus_one"}, {"marker"})
        .addNode("Neg", {"marker"}, {"negative_marker"});
    // At cache_length 3 the key column holds 4 and the value column -4. Adding one keeps step 0
    // apart from a zero-filled cache, and the sign tells the two caches apart.
    expandAsHalf(builder, "marker", {1, o.kvCacheEmbedDim, 1, 1}, "key_cache_updates");
    expandAsHalf(builder, "negative_marker", {1, o.kvCacheEmbedDim, 1, 1}, "value_cache_updates");
    builder.addOutput("key_cache_updates", OnnxElementType::float16, {1, o.kvCacheEmbedDim, 1, 1})
        .addOutput("value_cache_updates", OnnxElementType::float16, {1, o.kvCacheEmbedDim, 1, 1});
    // Three cases: a positive stride gives a peaked row, a stride of zero or less gives a flat
    // one, and without alignmentHeads the output is not declared at all.
    if (o.alignmentHeads && o.alignmentStride > 0) {
        // −|frame − step × stride|: the row of each step peaks at its own frame.
        std::vector<double> frames(static_cast<std::size_t>(o.encoderFrames));
        for (std::size_t j = 0; j < frames.size(); ++j) frames[j] = static_cast<double>(j);
        // The frame numbers are a constant row, and the one-element peak is broadcast against it.
        // With stride 2 and cache_length 3 the peak is 6, so frames 5, 6 and 7 get -1, 0 and -1.
        builder.addInitializer("frames", OnnxElementType::float32, {1, o.encoderFrames}, frames)
            .addInitializer("stride", OnnxElementType::float32, {1}, {static_cast<double>(o.alignmentStride)})
            .addNode("Mul", {"position", "stride"}, {"peak"})
            .addNode("Sub", {"frames", "peak"}, {"from_peak"})
            .addNode("Abs", {"from_peak"}, {"distance"})
            .addNode("Neg", {"distance"}, {"alignment_float"})
            .addNode("Cast", {"alignment_float"}, {"alignment_heads_weights"}, {{"to", castToFloat16}});
        builder.addOutput("alignment_heads_weights", OnnxElementType::float16, {1, o.encoderFrames});
    } else if (o.alignmentHeads) {
        // Each frame gets the same value here, so the row identifies the step but favours no
        // frame.
        expandAsHalf(builder, "marker", {1, o.encoderFrames}, "alignment_heads_weights");
        builder.addOutput("alignment_heads_weights", OnnxElementType::float16, {1, o.encoderFrames});
    }
    builder.writeBundle(bundle);
}

WhisperModelSetPaths writeWhisperModelSet(const std::filesystem::path& folder, const WhisperModelSetOptions& options) {
    WhisperModelSetPaths paths{folder / "MelSpectrogram.mlmodelc", folder / "AudioEncoder.mlmodelc",
                               folder / "TextDecoder.mlmodelc"};
    // Passing the same options to all three keeps the shapes in step from one model to the next.
    writeWhisperMelModel(paths.melSpectrogram, options);
    writeWhisperEncoderModel(paths.audioEncoder, options);
    writeWhisperDecoderModel(paths.textDecoder, options);
    return paths;
}

} // namespace testsupport
