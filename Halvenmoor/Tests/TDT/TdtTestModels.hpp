#pragma once
// Tiny transducer models whose answers are scripted by their inputs, for the decoder's tests and
// benchmark.
//
// The decoder model adds 1 to every element of "h_in" and "c_in", so element 0 of the hidden
// state counts its runs; its "decoder" output carries the token it was fed at element 0 and that
// run count at element 1. The joint model reads the frame index from element 0 of
// "encoder_step" (encoder frames made by `encoderFrames` hold their index there) and the run
// count from element 1 of "decoder_step", and looks its answer up in tables built from a script
// over (frame, run). Run 1 is the priming run, so the run count is 1 + the tokens found so far.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tdttest {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// What the joint answers at one (frame, run).
struct JointStep {
    int token = 0;
    float probability = 0.9f;
    int bin = 1;
    std::vector<int> topKIds = {};
    std::vector<float> topKLogits = {};
};

using JointScript = std::function<JointStep(int frame, int run)>;

struct JointShape {
    std::int64_t hiddenSize = 4;
    /// Frames and runs the tables cover; larger runs read the last run's row.
    int frames = 64;
    int runs = 64;
    /// Top-K outputs of this many entries (none when 0).
    int topK = 0;
};

enum class DecoderLayout { hiddenInAxis1, hiddenInAxis2 };

inline void addIntConstant(OnnxModelBuilder& builder, const std::string& name, std::vector<std::int64_t> values) {
    const std::int64_t count = static_cast<std::int64_t>(values.size());
    builder.addInitializer(name, OnnxElementType::int64, {count}, std::vector<double>(values.begin(), values.end()));
}

inline std::shared_ptr<platform::MLModel> makeDecoderModel(const std::filesystem::path& folder, int layers = 2,
                                                           DecoderLayout layout = DecoderLayout::hiddenInAxis1) {
    OnnxModelBuilder builder;
    builder.addInput("targets", OnnxElementType::int32, {1, 1})
        .addInput("target_length", OnnxElementType::int32, {1})
        .addInput("h_in", OnnxElementType::float32, {layers, 1, 640})
        .addInput("c_in", OnnxElementType::float32, {layers, 1, 640})
        .addInitializer("one", OnnxElementType::float32, {1}, {1});
    addIntConstant(builder, "flat", {-1});
    addIntConstant(builder, "pair", {1, 1});
    addIntConstant(builder, "start0", {0});
    addIntConstant(builder, "end1", {1});
    addIntConstant(builder, "axis0", {0});
    addIntConstant(builder, "pads", {0, 0, 0, 638});
    addIntConstant(builder, "outShape", layout == DecoderLayout::hiddenInAxis1 ? std::vector<std::int64_t>{1, 640, 1}
                                                                               : std::vector<std::int64_t>{1, 1, 640});
    builder.addNode("Add", {"h_in", "one"}, {"h_out"})
        .addNode("Add", {"c_in", "one"}, {"c_out"})
        .addNode("Cast", {"targets"}, {"token_f"}, {OnnxAttribute{"to", std::int64_t{1}}})
        .addNode("Reshape", {"h_out", "flat"}, {"h_flat"})
        .addNode("Slice", {"h_flat", "start0", "end1", "axis0"}, {"runs"})
        .addNode("Reshape", {"runs", "pair"}, {"runs_2d"})
        .addNode("Concat", {"token_f", "runs_2d"}, {"head"}, {OnnxAttribute{"axis", std::int64_t{1}}})
        .addNode("Pad", {"head", "pads"}, {"padded"})
        .addNode("Reshape", {"padded", "outShape"}, {"decoder"})
        .addOutput("decoder", OnnxElementType::float32, {1, layout == DecoderLayout::hiddenInAxis1 ? 640 : 1,
                                                         layout == DecoderLayout::hiddenInAxis1 ? 1 : 640})
        .addOutput("h_out", OnnxElementType::float32, {layers, 1, 640})
        .addOutput("c_out", OnnxElementType::float32, {layers, 1, 640});
    return platform::MLModel::load(builder.writeFile(folder / "decoder.onnx"));
}

inline std::shared_ptr<platform::MLModel> makeJointModel(const std::filesystem::path& folder, const JointScript& script,
                                                         const JointShape& shape = {}) {
    const int rows = shape.frames * shape.runs;
    std::vector<double> tokens;
    std::vector<double> probabilities;
    std::vector<double> bins;
    std::vector<double> topKIds;
    std::vector<double> topKLogits;
    for (int frame = 0; frame < shape.frames; ++frame) {
        for (int run = 0; run < shape.runs; ++run) {
            const JointStep step = script(frame, run);
            tokens.push_back(step.token);
            probabilities.push_back(step.probability);
            bins.push_back(step.bin);
            for (int k = 0; k < shape.topK; ++k) {
                const auto index = static_cast<std::size_t>(k);
                topKIds.push_back(index < step.topKIds.size() ? step.topKIds[index] : step.token);
                topKLogits.push_back(index < step.topKLogits.size() ? step.topKLogits[index] : -100.0);
            }
        }
    }
    OnnxModelBuilder builder;
    builder.addInput("encoder_step", OnnxElementType::float32, {1, shape.hiddenSize, 1})
        .addInput("decoder_step", OnnxElementType::float32, {1, 640, 1})
        .addInitializer("runsPerFrame", OnnxElementType::float32, {1}, {static_cast<double>(shape.runs)})
        .addInitializer("lastRun", OnnxElementType::float32, {1}, {static_cast<double>(shape.runs - 1)})
        .addInitializer("tokenTable", OnnxElementType::int32, {rows}, tokens)
        .addInitializer("probTable", OnnxElementType::float32, {rows}, probabilities)
        .addInitializer("binTable", OnnxElementType::int32, {rows}, bins);
    addIntConstant(builder, "flat", {-1});
    addIntConstant(builder, "scalarShape", {1, 1, 1});
    addIntConstant(builder, "start0", {0});
    addIntConstant(builder, "end1", {1});
    addIntConstant(builder, "start1", {1});
    addIntConstant(builder, "end2", {2});
    addIntConstant(builder, "axis0", {0});
    builder.addNode("Reshape", {"encoder_step", "flat"}, {"enc_flat"})
        .addNode("Slice", {"enc_flat", "start0", "end1", "axis0"}, {"frame"})
        .addNode("Reshape", {"decoder_step", "flat"}, {"dec_flat"})
        .addNode("Slice", {"dec_flat", "start1", "end2", "axis0"}, {"runs"})
        .addNode("Min", {"runs", "lastRun"}, {"run"})
        .addNode("Mul", {"frame", "runsPerFrame"}, {"row_base"})
        .addNode("Add", {"row_base", "run"}, {"row_f"})
        .addNode("Cast", {"row_f"}, {"row"}, {OnnxAttribute{"to", std::int64_t{7}}})
        .addNode("Gather", {"tokenTable", "row"}, {"token_1"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Gather", {"probTable", "row"}, {"prob_1"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Gather", {"binTable", "row"}, {"bin_1"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Reshape", {"token_1", "scalarShape"}, {"token_id"})
        .addNode("Reshape", {"prob_1", "scalarShape"}, {"token_prob"})
        .addNode("Reshape", {"bin_1", "scalarShape"}, {"duration"})
        .addOutput("token_id", OnnxElementType::int32, {1, 1, 1})
        .addOutput("token_prob", OnnxElementType::float32, {1, 1, 1})
        .addOutput("duration", OnnxElementType::int32, {1, 1, 1});
    if (shape.topK > 0) {
        builder.addInitializer("idsTable", OnnxElementType::int32, {rows, shape.topK}, topKIds)
            .addInitializer("logitsTable", OnnxElementType::float32, {rows, shape.topK}, topKLogits)
            .addNode("Gather", {"idsTable", "row"}, {"top_k_ids"}, {OnnxAttribute{"axis", std::int64_t{0}}})
            .addNode("Gather", {"logitsTable", "row"}, {"top_k_logits"}, {OnnxAttribute{"axis", std::int64_t{0}}})
            .addOutput("top_k_ids", OnnxElementType::int32, {1, shape.topK})
            .addOutput("top_k_logits", OnnxElementType::float32, {1, shape.topK});
    }
    return platform::MLModel::load(builder.writeFile(folder / "joint.onnx"));
}

/// An encoder output of `frames` frames whose frame t holds t at hidden element 0 (and t + 0.5
/// at the others), laid out [1, hidden, time] or, with `timeMajor`, [1, time, hidden].
inline std::shared_ptr<platform::MLMultiArray> encoderFrames(int frames, std::int64_t hiddenSize = 4,
                                                             bool timeMajor = false) {
    const std::vector<std::int64_t> shape =
        timeMajor ? std::vector<std::int64_t>{1, frames, hiddenSize} : std::vector<std::int64_t>{1, hiddenSize, frames};
    auto array = std::make_shared<platform::MLMultiArray>(shape, platform::MLMultiArrayDataType::float32);
    float* data = array->data<float>();
    for (int t = 0; t < frames; ++t) {
        for (std::int64_t h = 0; h < hiddenSize; ++h) {
            const std::int64_t offset = timeMajor ? t * hiddenSize + h : h * frames + t;
            data[offset] = static_cast<float>(t) + (h == 0 ? 0.0f : 0.5f);
        }
    }
    return array;
}

} // namespace tdttest
