#pragma once
// A Parakeet-shaped model set small enough to build in a test, with production tensor sizes: a
// 240,000-sample window, 1,024-wide encoder frames and the 640-wide prediction network.
//
// The preprocessor turns each 1,280-sample block into its peak level ("mel" [1, 1, frames]) and
// "audio_length" into whole frames ("mel_length"). The encoder marks a frame loud when its peak
// exceeds 0.05 and it lies within "mel_length"; element 0 of a loud frame holds the frame's index,
// of a quiet one the silent row 191 ("encoder" [1, 1024, frames], "encoder_length" = "mel_length").
// The decoder and joint are the transducer test models, the joint scripted so that the k-th token
// of the script is emitted at its frame (its run is k + 1) and everything else is blank. So
// audio that is loud at the scripted frames transcribes into the scripted tokens, and silence
// into nothing.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace parakeettest {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr int silentRow = 191;
inline constexpr float loudLevel = 0.05f;

struct ScriptedToken {
    /// Encoder frame (1,280 samples) at which the token is emitted.
    int frame = 0;
    int id = 0;
    float probability = 0.9f;
};

enum class EncoderMode {
    /// Frames within "mel_length" count.
    respectsLength,
    /// Only a window whose "mel_length" covers every frame is heard: a decode with the real
    /// length comes out empty, one with the full length does not.
    needsFullLength,
};

/// What a loud frame's encoder row holds.
enum class HeardRow {
    /// Its index in the window (the recognizer tests script tokens by place).
    frameIndex,
    /// round(peak × 100): the same moment reads the same in every window that holds it.
    level,
};

inline void addFrontend(OnnxModelBuilder& builder) {
    builder.addInitializer("frameSamples", OnnxElementType::int32, {1}, {1280})
        .addInitializer("roundUp", OnnxElementType::int32, {1}, {1279});
    tdttest::addIntConstant(builder, "audioShape", {1, 1, -1});
    builder.addNode("Reshape", {"audio_signal", "audioShape"}, {"audio_3d"})
        .addNode("Abs", {"audio_3d"}, {"audio_abs"})
        .addNode("MaxPool", {"audio_abs"}, {"mel"},
                 {OnnxAttribute{"kernel_shape", std::vector<std::int64_t>{1280}},
                  OnnxAttribute{"strides", std::vector<std::int64_t>{1280}}, OnnxAttribute{"ceil_mode", std::int64_t{1}}})
        .addNode("Add", {"audio_length", "roundUp"}, {"length_up"})
        .addNode("Div", {"length_up", "frameSamples"}, {"mel_length"});
}

inline void addEncoder(OnnxModelBuilder& builder, EncoderMode mode, std::int64_t hiddenSize,
                       HeardRow heard = HeardRow::frameIndex) {
    builder.addInitializer("threshold", OnnxElementType::float32, {1}, {loudLevel})
        .addInitializer("zero", OnnxElementType::float32, {}, {0})
        .addInitializer("step", OnnxElementType::float32, {}, {1})
        .addInitializer("onesF", OnnxElementType::float32, {1}, {1})
        .addInitializer("silent", OnnxElementType::float32, {1}, {static_cast<double>(silentRow)})
        .addInitializer("timeAxis", OnnxElementType::int64, {}, {2});
    tdttest::addIntConstant(builder, "rowShape", {1, 1, -1});
    tdttest::addIntConstant(builder, "expandShape", {1, hiddenSize, 1});
    builder.addNode("Greater", {"mel", "threshold"}, {"loud"})
        .addNode("Cast", {"loud"}, {"loud_f"}, {OnnxAttribute{"to", std::int64_t{1}}});
    if (heard == HeardRow::level) {
        builder.addInitializer("hundred", OnnxElementType::float32, {1}, {100})
            .addNode("Mul", {"mel", "hundred"}, {"scaled"})
            .addNode("Round", {"scaled"}, {"code"});
    }
    builder.addNode("Shape", {"mel"}, {"mel_shape"})
        .addNode("Gather", {"mel_shape", "timeAxis"}, {"frames_i"}, {OnnxAttribute{"axis", std::int64_t{0}}})
        .addNode("Cast", {"frames_i"}, {"frames_f"}, {OnnxAttribute{"to", std::int64_t{1}}})
        .addNode("Range", {"zero", "frames_f", "step"}, {"times"})
        .addNode("Reshape", {"times", "rowShape"}, {"t"})
        .addNode("Cast", {"mel_length"}, {"length_f"}, {OnnxAttribute{"to", std::int64_t{1}}});
    if (mode == EncoderMode::respectsLength) {
        builder.addNode("Less", {"t", "length_f"}, {"valid"});
    } else {
        builder.addNode("Equal", {"length_f", "frames_f"}, {"valid_1"})
            .addNode("Shape", {"t"}, {"rowShapeOfT"})
            .addNode("Expand", {"valid_1", "rowShapeOfT"}, {"valid"});
    }
    builder.addNode("Cast", {"valid"}, {"valid_f"}, {OnnxAttribute{"to", std::int64_t{1}}})
        .addNode("Mul", {"loud_f", "valid_f"}, {"mark"})
        .addNode("Mul", {"mark", heard == HeardRow::level ? "code" : "t"}, {"heard"})
        .addNode("Sub", {"onesF", "mark"}, {"quiet"})
        .addNode("Mul", {"quiet", "silent"}, {"quiet_row"})
        .addNode("Add", {"heard", "quiet_row"}, {"row"})
        .addNode("Expand", {"row", "expandShape"}, {"encoder"})
        .addNode("Identity", {"mel_length"}, {"encoder_length"});
}

inline std::string preprocessorModel() {
    OnnxModelBuilder builder;
    builder.addInput("audio_signal", OnnxElementType::float32, {1, "samples"})
        .addInput("audio_length", OnnxElementType::int32, {1});
    addFrontend(builder);
    return builder.addOutput("mel", OnnxElementType::float32, {1, 1, "frames"})
        .addOutput("mel_length", OnnxElementType::int32, {1})
        .serialize();
}

inline std::string encoderModel(EncoderMode mode, std::int64_t hiddenSize = 1024,
                                HeardRow heard = HeardRow::frameIndex) {
    OnnxModelBuilder builder;
    builder.addInput("mel", OnnxElementType::float32, {1, 1, "frames"})
        .addInput("mel_length", OnnxElementType::int32, {1});
    addEncoder(builder, mode, hiddenSize, heard);
    return builder.addOutput("encoder", OnnxElementType::float32, {1, hiddenSize, "frames"})
        .addOutput("encoder_length", OnnxElementType::int32, {1})
        .serialize();
}

/// Preprocessor and encoder in one model, as the fused version ships it.
inline std::string fusedPreprocessorModel(std::int64_t hiddenSize = 512) {
    OnnxModelBuilder builder;
    builder.addInput("audio_signal", OnnxElementType::float32, {1, "samples"})
        .addInput("audio_length", OnnxElementType::int32, {1});
    addFrontend(builder);
    addEncoder(builder, EncoderMode::respectsLength, hiddenSize);
    return builder.addOutput("encoder", OnnxElementType::float32, {1, hiddenSize, "frames"})
        .addOutput("encoder_length", OnnxElementType::int32, {1})
        .serialize();
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

/// A vocabulary of `size` pieces "▁w<id>", with `pieces` overriding some ids.
inline std::string vocabularyJson(int size, const std::map<int, std::string>& pieces) {
    nlohmann::json object = nlohmann::json::object();
    for (int id = 0; id < size; ++id) object[std::to_string(id)] = "\u2581w" + std::to_string(id);
    for (const auto& [id, piece] : pieces) object[std::to_string(id)] = piece;
    return object.dump();
}

/// The repository's files (relative path → bytes) for `version`. `scratch` holds the
/// transducer models while they are built.
inline std::map<std::string, std::string> repositoryFiles(halvenmoor::AsrModelVersion version,
                                                          const std::vector<ScriptedToken>& script,
                                                          const std::map<int, std::string>& pieces,
                                                          const std::filesystem::path& scratch,
                                                          EncoderMode mode = EncoderMode::respectsLength) {
    const int blank = halvenmoor::blankId(version);
    const auto names = halvenmoor::AsrModels::modelFileNames(version);
    const auto hidden = halvenmoor::encoderHiddenSize(version);
    const auto joint = tdttest::makeJointModel(
        scratch,
        [&](int frame, int run) {
            for (std::size_t k = 0; k < script.size(); ++k)
                if (script[k].frame == frame && static_cast<int>(k) + 1 == run)
                    return tdttest::JointStep{script[k].id, script[k].probability, 1};
            return tdttest::JointStep{blank, 0.8f, 1};
        },
        tdttest::JointShape{hidden, silentRow + 1, 16, 0});
    const auto decoder = tdttest::makeDecoderModel(scratch, halvenmoor::decoderLayers(version));

    std::map<std::string, std::string> files;
    if (names.encoder) {
        files[names.preprocessor + "/model.onnx"] = preprocessorModel();
        files[*names.encoder + "/model.onnx"] = encoderModel(mode, hidden);
    } else {
        files[names.preprocessor + "/model.onnx"] = fusedPreprocessorModel(hidden);
    }
    files[names.decoder + "/model.onnx"] = readBytes(decoder->modelFile());
    files[names.joint + "/model.onnx"] = readBytes(joint->modelFile());
    files[names.vocabulary] = vocabularyJson(blank, pieces);
    return files;
}

inline void writeFiles(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary) << bytes;
    }
}

/// 16 kHz samples alternating ±quietLevel, and ±0.5 in the frames of `loudFrames`.
inline std::vector<float> audioLoudAt(std::size_t sampleCount, const std::vector<int>& loudFrames,
                                      float quietLevel = 0.0f) {
    std::vector<float> samples(sampleCount, 0.0f);
    for (std::size_t index = 0; index < sampleCount; ++index)
        samples[index] = quietLevel * static_cast<float>((index % 2) ? 1 : -1);
    for (const int frame : loudFrames)
        for (std::size_t index = static_cast<std::size_t>(frame) * 1280;
             index < static_cast<std::size_t>(frame + 1) * 1280 && index < sampleCount; ++index)
            samples[index] = (index % 2) ? 0.5f : -0.5f;
    return samples;
}

} // namespace parakeettest
