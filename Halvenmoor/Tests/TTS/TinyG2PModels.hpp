#pragma once
// Tiny stand-ins for the two word grapheme-to-phoneme model pairs, with the real feature names,
// element types and shapes. The decoders' logits are one-hot rows (10 at the chosen token, 0
// elsewhere) for every position p of the sequence, so a reader of another position than the
// last one sees other tokens:
//   - echo: position p chooses the encoder's input token at p + 1 (the English pair, whose
//     sequence starts with BOS) or at p (the byte-level pair, whose encoder appends the end token
//     1 after the input), clamped to the last one; the words come back as they went in.
//   - script: position p chooses script[min(p, last)].
// The English decoder finds p from "position_ids" and "causal_mask" together (their mean), so
// wrong positions or a wrong mask change the tokens.
// Header-only so that the benchmark can build the same models.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing {

struct TinyG2PDecoder {
    std::int64_t vocabularySize = 16;
    /// Empty: echo the encoder's input.
    std::vector<std::int64_t> script;
};

namespace tinyg2p {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr auto castTo = [](OnnxElementType type) {
    return std::vector<OnnxAttribute>{{"to", static_cast<std::int64_t>(type)}};
};

/// Adds "count" (a scalar int64): dimension `axis` of `input`.
inline void addDimension(OnnxModelBuilder& builder, const std::string& input, std::int64_t axis, const std::string& output) {
    builder.addInitializer(output + "Axis", OnnxElementType::int64, {}, {static_cast<double>(axis)})
        .addNode("Shape", {input}, {output + "Shape"})
        .addNode("Gather", {output + "Shape", output + "Axis"}, {output});
}

/// From "choice" (int64 [count], the position indices of the rows), the tokens and then the
/// one-hot "logits" [1, count, V].
inline void addLogits(OnnxModelBuilder& builder, const TinyG2PDecoder& decoder, const std::string& source,
                      const std::string& sourceLast) {
    builder.addNode("Min", {"choice", sourceLast}, {"clamped"});
    if (decoder.script.empty()) {
        builder.addInitializer("flatShape", OnnxElementType::int64, {1}, {-1})
            .addNode("Reshape", {source, "flatShape"}, {"flatSource"})
            .addNode("Gather", {"flatSource", "clamped"}, {"chosenValues"})
            .addNode("Cast", {"chosenValues"}, {"chosen"}, castTo(OnnxElementType::int64));
    } else {
        builder.addInitializer("script", OnnxElementType::int64, {static_cast<std::int64_t>(decoder.script.size())},
                               std::vector<double>(decoder.script.begin(), decoder.script.end()))
            .addNode("Gather", {"script", "clamped"}, {"chosen"});
    }
    builder.addInitializer("depth", OnnxElementType::int64, {1}, {static_cast<double>(decoder.vocabularySize)})
        .addInitializer("onOff", OnnxElementType::float32, {2}, {0, 10})
        .addInitializer("batchAxis", OnnxElementType::int64, {1}, {0})
        .addNode("OneHot", {"chosen", "depth", "onOff"}, {"rows"})
        .addNode("Unsqueeze", {"rows", "batchAxis"}, {"logits"});
}

/// The last index of `source`'s dimension 1 (or of the script) as "sourceLast" (int64 scalar).
inline void addSourceLast(OnnxModelBuilder& builder, const TinyG2PDecoder& decoder, const std::string& source) {
    builder.addInitializer("one", OnnxElementType::int64, {}, {1});
    if (decoder.script.empty()) {
        addDimension(builder, source, 1, "sourceLength");
    } else {
        builder.addInitializer("sourceLength", OnnxElementType::int64, {}, {static_cast<double>(decoder.script.size())});
    }
    builder.addNode("Sub", {"sourceLength", "one"}, {"sourceLast"});
}

} // namespace tinyg2p

/// "G2PEncoder.mlmodelc": "input_ids" int32 [1, n] → "encoder_hidden_states" float32 [1, n].
inline void writeTinyG2PEncoder(const std::filesystem::path& bundle) {
    using namespace tinyg2p;
    OnnxModelBuilder()
        .addInput("input_ids", OnnxElementType::int32, {1, "n"})
        .addNode("Cast", {"input_ids"}, {"encoder_hidden_states"}, castTo(OnnxElementType::float32))
        .addOutput("encoder_hidden_states", OnnxElementType::float32, {1, "n"})
        .writeBundle(bundle);
}

/// "G2PDecoder.mlmodelc": "decoder_input_ids", "position_ids" int32 [1, j], "causal_mask" float32
/// [1, j, j], "encoder_hidden_states" float32 [1, n] → "logits" float32 [1, j, V].
inline void writeTinyG2PDecoder(const std::filesystem::path& bundle, const TinyG2PDecoder& decoder) {
    using namespace tinyg2p;
    OnnxModelBuilder builder;
    builder.addInput("decoder_input_ids", OnnxElementType::int32, {1, "j"})
        .addInput("encoder_hidden_states", OnnxElementType::float32, {1, "n"})
        .addInput("position_ids", OnnxElementType::int32, {1, "j"})
        .addInput("causal_mask", OnnxElementType::float32, {1, "j", "j"});
    addDimension(builder, "decoder_input_ids", 1, "length");
    // p from the position ids (p + 2) and from the mask (row p hides j - 1 - p later columns).
    builder.addInitializer("two", OnnxElementType::float32, {}, {2})
        .addInitializer("oneFloat", OnnxElementType::float32, {}, {1})
        .addInitializer("maskValue", OnnxElementType::float32, {}, {-10000})
        .addInitializer("rowAxis", OnnxElementType::int64, {1}, {2})
        .addInitializer("flat", OnnxElementType::int64, {1}, {-1})
        .addNode("Cast", {"length"}, {"lengthFloat"}, castTo(OnnxElementType::float32))
        .addNode("Cast", {"position_ids"}, {"positionsFloat"}, castTo(OnnxElementType::float32))
        .addNode("Sub", {"positionsFloat", "two"}, {"fromPositions"})
        .addNode("ReduceSum", {"causal_mask", "rowAxis"}, {"maskSums"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Div", {"maskSums", "maskValue"}, {"hidden"})
        .addNode("Sub", {"lengthFloat", "oneFloat"}, {"lastFloat"})
        .addNode("Sub", {"lastFloat", "hidden"}, {"fromMask"})
        .addNode("Add", {"fromPositions", "fromMask"}, {"twice"})
        .addNode("Div", {"twice", "two"}, {"meanPosition"})
        .addNode("Reshape", {"meanPosition", "flat"}, {"flatPosition"})
        .addNode("Cast", {"flatPosition"}, {"position"}, castTo(OnnxElementType::int64));
    // The English sequence starts with BOS, so echoing reads the input one further on.
    if (decoder.script.empty()) {
        builder.addInitializer("echoOffset", OnnxElementType::int64, {}, {1}).addNode("Add", {"position", "echoOffset"}, {"choice"});
    } else {
        builder.addNode("Identity", {"position"}, {"choice"});
    }
    addSourceLast(builder, decoder, "encoder_hidden_states");
    addLogits(builder, decoder, "encoder_hidden_states", "sourceLast");
    builder.addOutput("logits", OnnxElementType::float32, {1, "j", decoder.vocabularySize}).writeBundle(bundle);
}

/// "MultilingualG2PEncoder.mlmodelc": "input_ids", "attention_mask" int32 [1, n] →
/// "last_hidden_state" float32 [1, n + 1]: the masked input tokens, then the end token 1.
inline void writeTinyMultilingualEncoder(const std::filesystem::path& bundle) {
    using namespace tinyg2p;
    OnnxModelBuilder()
        .addInput("input_ids", OnnxElementType::int32, {1, "n"})
        .addInput("attention_mask", OnnxElementType::int32, {1, "n"})
        .addInitializer("endToken", OnnxElementType::float32, {1, 1}, {1})
        .addNode("Mul", {"input_ids", "attention_mask"}, {"masked"})
        .addNode("Cast", {"masked"}, {"maskedFloat"}, castTo(OnnxElementType::float32))
        .addNode("Concat", {"maskedFloat", "endToken"}, {"last_hidden_state"}, {{"axis", std::int64_t{1}}})
        .addOutput("last_hidden_state", OnnxElementType::float32, {1, "e"})
        .writeBundle(bundle);
}

/// "MultilingualG2PDecoder.mlmodelc": "decoder_input_ids" int32 [1, m], "encoder_hidden_states"
/// float32 [1, e], "encoder_attention_mask" int32 [1, n] → "logits" float32 [1, m, V].
inline void writeTinyMultilingualDecoder(const std::filesystem::path& bundle, const TinyG2PDecoder& decoder) {
    using namespace tinyg2p;
    OnnxModelBuilder builder;
    builder.addInput("decoder_input_ids", OnnxElementType::int32, {1, "m"})
        .addInput("encoder_hidden_states", OnnxElementType::float32, {1, "e"})
        .addInput("encoder_attention_mask", OnnxElementType::int32, {1, "n"})
        .addInitializer("zero", OnnxElementType::int64, {}, {0})
        .addInitializer("step", OnnxElementType::int64, {}, {1});
    addDimension(builder, "decoder_input_ids", 1, "length");
    builder.addNode("Range", {"zero", "length", "step"}, {"choice"});
    addSourceLast(builder, decoder, "encoder_hidden_states");
    addLogits(builder, decoder, "encoder_hidden_states", "sourceLast");
    builder.addOutput("logits", OnnxElementType::float32, {1, "m", decoder.vocabularySize}).writeBundle(bundle);
}

} // namespace halvenmoor::testing
