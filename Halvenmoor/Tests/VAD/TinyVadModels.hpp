#pragma once
// A tiny detector in the unified 256 ms contract, whose outputs a test can predict: the speech
// probability is the largest sample of the chunk (the 64 context samples left out), the next
// hidden state is the hidden state plus one and the next cell state the cell state plus two.
// A chunk filled with p therefore scores p.

#include <filesystem>
#include <string>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing {

struct TinyVadOptions {
    std::string probabilityName = "vad_output";
    bool withCellOutput = true;
};

inline std::filesystem::path writeTinyVadModel(const std::filesystem::path& bundle, const TinyVadOptions& options = {}) {
    using testsupport::OnnxElementType;
    testsupport::OnnxModelBuilder builder;
    builder.addInput("audio_input", OnnxElementType::float32, {1, 4160})
        .addInput("hidden_state", OnnxElementType::float32, {1, 128})
        .addInput("cell_state", OnnxElementType::float32, {1, 128})
        .addInitializer("chunk_starts", OnnxElementType::int64, {1}, {64})
        .addInitializer("chunk_ends", OnnxElementType::int64, {1}, {4160})
        .addInitializer("chunk_axes", OnnxElementType::int64, {1}, {1})
        .addInitializer("one", OnnxElementType::float32, {1}, {1})
        .addInitializer("two", OnnxElementType::float32, {1}, {2})
        .addNode("Slice", {"audio_input", "chunk_starts", "chunk_ends", "chunk_axes"}, {"chunk"})
        .addNode("ReduceMax", {"chunk"}, {options.probabilityName},
                 {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .addNode("Add", {"hidden_state", "one"}, {"new_hidden_state"})
        .addOutput(options.probabilityName, OnnxElementType::float32, {1, 1})
        .addOutput("new_hidden_state", OnnxElementType::float32, {1, 128});
    if (options.withCellOutput) {
        builder.addNode("Add", {"cell_state", "two"}, {"new_cell_state"})
            .addOutput("new_cell_state", OnnxElementType::float32, {1, 128});
    }
    return builder.writeBundle(bundle);
}

} // namespace halvenmoor::testing
