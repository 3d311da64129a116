#pragma once
// A stand-in for the g2pW classifier with its real inputs: its logits [1, labels] are a one-hot
// of "target_position" (`on` there, `off` elsewhere), so the label whose index equals the
// target's token position wins. Header-only for the tests of the model and of the pipeline.

#include <cstdint>
#include <filesystem>
#include <string>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing {

struct TinyG2pwModel {
    std::int64_t labels = 8;
    testsupport::OnnxElementType logitsType = testsupport::OnnxElementType::float32;
    double off = 0;
    double on = 1;
    std::string outputName = "logits";

    /// Writes "<folder>/g2pw.mlmodelc" and returns the bundle path.
    std::filesystem::path write(const std::filesystem::path& folder) const {
        using testsupport::OnnxElementType;
        testsupport::OnnxModelBuilder builder;
        builder.addInput("input_ids", OnnxElementType::int32, {1, "length"})
            .addInput("attention_mask", OnnxElementType::int32, {1, "length"})
            .addInput("token_type_ids", OnnxElementType::int32, {1, "length"})
            .addInput("target_position", OnnxElementType::int32, {1})
            .addOutput(outputName, logitsType, {1, labels})
            .addInitializer("depth", OnnxElementType::int64, {1}, {static_cast<double>(labels)})
            .addInitializer("onOff", OnnxElementType::float32, {2}, {off, on})
            .addNode("Cast", {"target_position"}, {"position"}, {{"to", static_cast<std::int64_t>(OnnxElementType::int64)}})
            .addNode("OneHot", {"position", "depth", "onOff"}, {"oneHot"})
            // onnxruntime's OneHot makes no float16, so the scores are cast to the logits' type.
            .addNode("Cast", {"oneHot"}, {outputName}, {{"to", static_cast<std::int64_t>(logitsType)}});
        return builder.writeBundle(folder / "g2pw.mlmodelc");
    }
};

} // namespace halvenmoor::testing
