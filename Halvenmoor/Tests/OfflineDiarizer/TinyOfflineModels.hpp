#pragma once
// Tiny stand-ins for the offline diarizer's four models, served as a model repository, and audio
// that scripts them. Every model takes any number of windows (a free first dimension).
//   - Segmentation: "audio" [n, 1, 160000] → "segments" [n, 500, 7]. Each 320-sample frame's
//     mean (a DC level of class × 0.1) picks its powerset class; windows start every 32000
//     samples, a multiple of the frame, so all windows share one 20 ms grid.
//   - FBank: "audio" [n, 1, 160000] → "fbank_features" [n, 589, 1], the spread (RMS around the
//     mean) of each 270-sample frame: the voice amplitude.
//   - Embedding: "fbank_features" + "weights" [n, 589] → "embedding" [n, 256]: the weighted mean of
//     one narrow bump per voice, spread onto 256 values, so one voice always gives the same
//     embedding (norm 5) and different voices are orthogonal.
//   - PldaRho: "embeddings" [n, 256] → "rho" [n, 128], rho[k] = 8 (e[k] + e[k + 128]) in the
//     repository (unscaled where a test writes its own).
// Scripted samples alternate ±amplitude around the level by absolute sample parity, so every
// frame inside one scripted stretch has exactly its level as mean and its amplitude as spread.

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <iterator>
#include <string>
#include <vector>

namespace halvenmoor::testing::offline {

using testsupport::OnnxAttribute;
using testsupport::OnnxDimension;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// The text of what `action` throws, empty when it throws nothing.
inline std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline constexpr std::int64_t windowSamples = 160000;
inline constexpr std::int64_t segmentationFrames = 500;
inline constexpr std::int64_t segmentationFrameSamples = 320;
inline constexpr std::int64_t fbankFrames = 589;
inline constexpr std::int64_t fbankFrameSamples = 270;
inline constexpr double segmentationFrameSeconds = 0.02;
/// The voices the tiny embedding model tells apart.
inline constexpr float voiceAmplitudes[] = {0.05f, 0.10f, 0.15f, 0.20f};
inline constexpr std::int64_t voiceCount = 4;

inline std::vector<OnnxAttribute> keepingAxis(std::int64_t axis) {
    return {{"axes", std::vector<std::int64_t>{axis}}, {"keepdims", std::int64_t{1}}};
}

/// Cuts "<input>" [n, 1, 160000] into "<prefix>frames" [n, frames, frameSamples].
inline void addFraming(OnnxModelBuilder& builder, const std::string& input, const std::string& prefix,
                       std::int64_t frames, std::int64_t frameSamples) {
    builder.addInitializer(prefix + "starts", OnnxElementType::int64, {1}, {0})
        .addInitializer(prefix + "ends", OnnxElementType::int64, {1}, {static_cast<double>(frames * frameSamples)})
        .addInitializer(prefix + "axes", OnnxElementType::int64, {1}, {-1})
        .addInitializer(prefix + "shape", OnnxElementType::int64, {3},
                        {-1, static_cast<double>(frames), static_cast<double>(frameSamples)})
        .addNode("Slice", {input, prefix + "starts", prefix + "ends", prefix + "axes"}, {prefix + "cut"})
        .addNode("Reshape", {prefix + "cut", prefix + "shape"}, {prefix + "frames"});
}

/// Per-frame class scores −(mean − class × 0.1)², as "segments" unless another name is given.
inline OnnxModelBuilder segmentationBuilder(const std::string& outputName = "segments") {
    OnnxModelBuilder builder;
    builder.addInput("audio", OnnxElementType::float32, {"batch", 1, windowSamples});
    addFraming(builder, "audio", "a_", segmentationFrames, segmentationFrameSamples);
    std::vector<double> levels;
    for (int powersetClass = 0; powersetClass < 7; ++powersetClass) levels.push_back(powersetClass * 0.1);
    builder.addInitializer("levels", OnnxElementType::float32, {7}, levels)
        .addNode("ReduceMean", {"a_frames"}, {"mean"}, keepingAxis(2))
        .addNode("Sub", {"mean", "levels"}, {"offset"})
        .addNode("Mul", {"offset", "offset"}, {"squared"})
        .addNode("Neg", {"squared"}, {outputName});
    return builder;
}

inline void writeSegmentation(const std::filesystem::path& bundle) {
    segmentationBuilder()
        .addOutput("segments", OnnxElementType::float32, {"batch", segmentationFrames, 7})
        .writeBundle(bundle);
}

inline void writeFbank(const std::filesystem::path& bundle) {
    OnnxModelBuilder builder;
    builder.addInput("audio", OnnxElementType::float32, {"batch", 1, windowSamples});
    addFraming(builder, "audio", "f_", fbankFrames, fbankFrameSamples);
    builder.addNode("ReduceMean", {"f_frames"}, {"mean"}, keepingAxis(2))
        .addNode("Sub", {"f_frames", "mean"}, {"centred"})
        .addNode("Mul", {"centred", "centred"}, {"squares"})
        .addNode("ReduceMean", {"squares"}, {"variance"}, keepingAxis(2))
        .addNode("Sqrt", {"variance"}, {"fbank_features"})
        .addOutput("fbank_features", OnnxElementType::float32, {"batch", fbankFrames, 1})
        .writeBundle(bundle);
}

/// The embedding graph up to "voiceWeights" [n, voices], the mask-weighted share of each voice.
inline OnnxModelBuilder embeddingBuilder(OnnxDimension weightFrames = fbankFrames) {
    OnnxModelBuilder builder;
    builder.addInput("fbank_features", OnnxElementType::float32, {"batch", fbankFrames, 1})
        .addInput("weights", OnnxElementType::float32, {"batch", weightFrames});
    builder
        .addInitializer("centres", OnnxElementType::float32, {voiceCount},
                        std::vector<double>(std::begin(voiceAmplitudes), std::end(voiceAmplitudes)))
        .addInitializer("inverseWidth", OnnxElementType::float32, {1}, {100.0})
        .addInitializer("weightShape", OnnxElementType::int64, {3}, {-1, static_cast<double>(fbankFrames), 1})
        .addInitializer("frameAxis", OnnxElementType::int64, {1}, {1})
        .addInitializer("epsilon", OnnxElementType::float32, {1}, {1e-6})
        .addNode("Sub", {"fbank_features", "centres"}, {"distance"})
        .addNode("Mul", {"distance", "inverseWidth"}, {"scaled"})
        .addNode("Mul", {"scaled", "scaled"}, {"scaledSquares"})
        .addNode("Neg", {"scaledSquares"}, {"exponent"})
        .addNode("Exp", {"exponent"}, {"bumps"})
        .addNode("Reshape", {"weights", "weightShape"}, {"weightColumn"})
        .addNode("Mul", {"bumps", "weightColumn"}, {"weighted"})
        .addNode("ReduceSum", {"weighted", "frameAxis"}, {"bumpSums"}, {{"keepdims", std::int64_t{0}}})
        .addNode("ReduceSum", {"weightColumn", "frameAxis"}, {"weightSum"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Add", {"weightSum", "epsilon"}, {"safeWeightSum"})
        .addNode("Div", {"bumpSums", "safeWeightSum"}, {"voiceWeights"});
    return builder;
}

/// Voice k lights every fourth of 256 values from k, at a height that makes the norm 5.
inline std::vector<double> voiceSpread(std::int64_t width = 256) {
    std::vector<double> spread(static_cast<std::size_t>(voiceCount * width), 0.0);
    for (std::int64_t voice = 0; voice < voiceCount; ++voice)
        for (std::int64_t j = voice; j < width; j += voiceCount)
            spread[static_cast<std::size_t>(voice * width + j)] = 5.0 / std::sqrt(static_cast<double>(width) / voiceCount);
    return spread;
}

inline void writeEmbedding(const std::filesystem::path& bundle, std::int64_t width = 256) {
    embeddingBuilder()
        .addInitializer("spread", OnnxElementType::float32, {voiceCount, width}, voiceSpread(width))
        .addNode("MatMul", {"voiceWeights", "spread"}, {"embedding"})
        .addOutput("embedding", OnnxElementType::float32, {"batch", width})
        .writeBundle(bundle);
}

/// rho[k] = scale × (e[k] + e[k + 128]); with `revealBatch`, rho[127] also gets the number of rows of
/// the call.
inline void writePldaRho(const std::filesystem::path& bundle, bool revealBatch = false, std::int64_t rhoWidth = 128,
                         OnnxElementType outputType = OnnxElementType::float32, double scale = 1.0) {
    std::vector<double> weights(static_cast<std::size_t>(256 * rhoWidth), 0.0);
    for (std::int64_t j = 0; j < 256; ++j) weights[static_cast<std::size_t>(j * rhoWidth + j % rhoWidth)] = scale;
    OnnxModelBuilder builder;
    builder.addInput("embeddings", OnnxElementType::float32, {"batch", 256})
        .addInitializer("projection", OnnxElementType::float32, {256, rhoWidth}, weights)
        .addNode("MatMul", {"embeddings", "projection"}, {"projected"});
    std::string last = "projected";
    if (revealBatch) {
        std::vector<double> lastColumn(static_cast<std::size_t>(rhoWidth), 0.0);
        lastColumn.back() = 1.0;
        builder.addInitializer("lastColumn", OnnxElementType::float32, {1, rhoWidth}, lastColumn)
            .addInitializer("zero", OnnxElementType::int64, {}, {0})
            .addNode("Shape", {"embeddings"}, {"inputShape"})
            .addNode("Gather", {"inputShape", "zero"}, {"rows"}, {{"axis", std::int64_t{0}}})
            .addNode("Cast", {"rows"}, {"rowCount"}, {{"to", std::int64_t{1}}})
            .addNode("Mul", {"lastColumn", "rowCount"}, {"rowColumn"})
            .addNode("Add", {"projected", "rowColumn"}, {"counted"});
        last = "counted";
    }
    if (outputType != OnnxElementType::float32) {
        builder.addNode("Cast", {last}, {"rho"}, {{"to", static_cast<std::int64_t>(outputType)}});
    } else {
        builder.addNode("Identity", {last}, {"rho"});
    }
    builder.addOutput("rho", outputType, {"batch", rhoWidth}).writeBundle(bundle);
}

/// "plda-parameters.json" whose psi holds these values as Base64 of little-endian floats.
inline std::string pldaParameters(const std::vector<float>& psi) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes(psi.size() * 4, '\0');
    std::memcpy(bytes.data(), psi.data(), bytes.size()); // this machine is little-endian
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t available = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < available ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= available ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return R"({"tensors": {"psi": {"shape": [)" + std::to_string(psi.size()) + R"(], "data_base64": ")" + text +
           R"("}}})";
}

/// The repository's projection and across-class variance: rho values of about 10 against a
/// within-speaker variance of 1, as whitened PLDA features look, so VBx keeps distinct voices apart.
inline constexpr double repositoryRhoScale = 8.0;
inline constexpr float repositoryPsi = 64.0f;

/// Writes the four bundles and the parameter file into `folder`.
inline void writeTinyOfflineRepository(const std::filesystem::path& folder) {
    writeSegmentation(folder / "Segmentation.mlmodelc");
    writeFbank(folder / "FBank.mlmodelc");
    writeEmbedding(folder / "Embedding.mlmodelc");
    writePldaRho(folder / "PldaRho.mlmodelc", false, 128, OnnxElementType::float32, repositoryRhoScale);
    std::ofstream(folder / "plda-parameters.json") << pldaParameters(std::vector<float>(128, repositoryPsi));
}

/// Hands every file of a repository written by writeTinyOfflineRepository, as (path inside the
/// repository, bytes), to `add` (a model hub's publisher, for instance).
inline void forEachRepositoryFile(const std::filesystem::path& folder,
                                  const std::function<void(const std::string&, const std::string&)>& add) {
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream input(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"Segmentation", "FBank", "Embedding", "PldaRho"})
        add(std::string(name) + ".mlmodelc/model.onnx", read(folder / (std::string(name) + ".mlmodelc") / "model.onnx"));
    add("plda-parameters.json", read(folder / "plda-parameters.json"));
}

/// The embedding the tiny model gives for frames of one voice only.
inline std::vector<float> voiceEmbedding(int voice) {
    const auto spread = voiceSpread();
    return std::vector<float>(spread.begin() + voice * 256, spread.begin() + (voice + 1) * 256);
}

/// Audio on the models' 20 ms grid (absolute time).
class ScriptedOfflineAudio {
public:
    explicit ScriptedOfflineAudio(double seconds) : samples_(static_cast<std::size_t>(std::llround(seconds * 16000)), 0.0f) {}

    /// [from, to) seconds get the powerset class and the voice (an index into voiceAmplitudes, or
    /// -1 for none).
    ScriptedOfflineAudio& span(double from, double to, int powersetClass, int voice) {
        const float level = static_cast<float>(powersetClass) * 0.1f;
        const float amplitude = voice >= 0 ? voiceAmplitudes[voice] : 0.0f;
        const auto begin = static_cast<std::size_t>(std::llround(from * 16000));
        const auto end = std::min(samples_.size(), static_cast<std::size_t>(std::llround(to * 16000)));
        for (std::size_t i = begin; i < end; ++i) samples_[i] = level + (i % 2 == 0 ? amplitude : -amplitude);
        return *this;
    }

    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
};

} // namespace halvenmoor::testing::offline
