#pragma once
// A Parakeet-shaped model set for long recordings, built from the recognizer's tiny test models
// with one change: a loud frame is heard by its level, not by its place in the window. The
// encoder writes round(peak × 100) into a loud frame (peak above 0.05) and the silent row into a
// quiet one, and the joint emits the token with that number unless it was the token just
// emitted. So a frame of peak 0.37 anywhere in the recording transcribes into token 37 at that
// frame, whichever window decodes it, and neighbouring windows agree where they overlap (words
// next to each other need different levels). A peak of 1.92 or more reads past the joint's
// table, which makes onnxruntime fail that window's decode.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace longaudiotest {

using parakeettest::EncoderMode;
using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// The token a frame of this peak level is heard as.
inline int tokenForLevel(float level) { return static_cast<int>(std::lround(level * 100.0f)); }

inline std::string levelEncoderModel(EncoderMode mode, std::int64_t hiddenSize) {
    return parakeettest::encoderModel(mode, hiddenSize, parakeettest::HeardRow::level);
}

/// The joint: a frame's number is the token heard there, unless the prediction network was just
/// fed that same token (the frame was already transcribed), when it answers blank. So a word is
/// emitted once, and two neighbouring frames of one level are one word. Every answer has
/// probability 0.9, unless `probabilities` gives another for the frame's number.
inline std::string levelJointModel(std::int64_t hiddenSize, int blank, const std::map<int, float>& probabilities = {}) {
    std::vector<double> tokens(parakeettest::silentRow + 1, static_cast<double>(blank));
    for (int code = 1; code < parakeettest::silentRow; ++code) tokens[static_cast<std::size_t>(code)] = code;
    std::vector<double> chances(parakeettest::silentRow + 1, 0.9);
    for (const auto& [code, probability] : probabilities) chances.at(static_cast<std::size_t>(code)) = probability;
    OnnxModelBuilder builder;
    builder.addInput("encoder_step", OnnxElementType::float32, {1, hiddenSize, 1})
        .addInput("decoder_step", OnnxElementType::float32, {1, 640, 1})
        .addInitializer("tokenTable", OnnxElementType::int32, {parakeettest::silentRow + 1}, tokens)
        .addInitializer("blank", OnnxElementType::int32, {1}, {static_cast<double>(blank)})
        .addInitializer("probabilityTable", OnnxElementType::float32, {parakeettest::silentRow + 1}, chances)
        .addInitializer("bin", OnnxElementType::int32, {1, 1, 1}, {1});
    tdttest::addIntConstant(builder, "flat", {-1});
    tdttest::addIntConstant(builder, "scalarShape", {1, 1, 1});
    tdttest::addIntConstant(builder, "start0", {0});
    tdttest::addIntConstant(builder, "end1", {1});
    tdttest::addIntConstant(builder, "axis0", {0});
    builder.addNode("Reshape", {"encoder_step", "flat"}, {"enc_flat"})
        .addNode("Slice", {"enc_flat", "start0", "end1", "axis0"}, {"code"})
        .addNode("Reshape", {"decoder_step", "flat"}, {"dec_flat"})
        .addNode("Slice", {"dec_flat", "start0", "end1", "axis0"}, {"fed"})
        .addNode("Cast", {"code"}, {"row"}, {OnnxAttribute{"to", std::int64_t{7}}})
        .addNode("Gather", {"tokenTable", "row"}, {"heard"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Equal", {"code", "fed"}, {"repeated"})
        .addNode("Where", {"repeated", "blank", "heard"}, {"token_1"})
        .addNode("Reshape", {"token_1", "scalarShape"}, {"token_id"})
        .addNode("Gather", {"probabilityTable", "row"}, {"chance"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Reshape", {"chance", "scalarShape"}, {"token_prob"})
        .addNode("Identity", {"bin"}, {"duration"});
    return builder.addOutput("token_id", OnnxElementType::int32, {1, 1, 1})
        .addOutput("token_prob", OnnxElementType::float32, {1, 1, 1})
        .addOutput("duration", OnnxElementType::int32, {1, 1, 1})
        .serialize();
}

/// Writes the version's repository into `folder` and loads it (with `configuration` when given).
/// Pieces not named in `pieces` are "▁w<id>".
inline halvenmoor::AsrModels loadLevelModels(halvenmoor::AsrModelVersion version, const std::filesystem::path& folder,
                                             const std::filesystem::path& scratch,
                                             const std::map<int, std::string>& pieces = {},
                                             EncoderMode mode = EncoderMode::respectsLength,
                                             const std::optional<platform::MLModelConfiguration>& configuration = {},
                                             const std::map<int, float>& probabilities = {}) {
    const int blank = halvenmoor::blankId(version);
    const auto names = halvenmoor::AsrModels::modelFileNames(version);
    const auto hidden = halvenmoor::encoderHiddenSize(version);
    const auto decoder = tdttest::makeDecoderModel(scratch, halvenmoor::decoderLayers(version));
    std::map<std::string, std::string> files;
    files[names.preprocessor + "/model.onnx"] = parakeettest::preprocessorModel();
    files[*names.encoder + "/model.onnx"] = levelEncoderModel(mode, hidden);
    files[names.decoder + "/model.onnx"] = parakeettest::readBytes(decoder->modelFile());
    files[names.joint + "/model.onnx"] = levelJointModel(hidden, blank, probabilities);
    files[names.vocabulary] = parakeettest::vocabularyJson(blank, pieces);
    parakeettest::writeFiles(folder, files);
    return halvenmoor::AsrModels::loadLocal(folder, version, configuration);
}
/// A frame of sound at one level.
struct Spoken {
    int frame = 0;
    float level = 0;
};

/// Silence with the given frames at their levels (alternating sign, so the peak is the level).
inline std::vector<float> speech(std::size_t sampleCount, const std::vector<Spoken>& frames) {
    std::vector<float> samples(sampleCount, 0.0f);
    for (const auto& spoken : frames) {
        for (std::size_t index = static_cast<std::size_t>(spoken.frame) * 1280;
             index < static_cast<std::size_t>(spoken.frame + 1) * 1280 && index < sampleCount; ++index)
            samples[index] = index % 2 ? spoken.level : -spoken.level;
    }
    return samples;
}

} // namespace longaudiotest
