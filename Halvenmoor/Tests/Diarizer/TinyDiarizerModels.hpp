#pragma once
// Tiny stand-ins for the diarizer's segmentation and embedding models, and audio that scripts
// them. Each 270-sample frame of a 10 s chunk carries two things:
//   - its mean (a DC level of class × 0.1) picks the powerset class the segmentation model
//     reports for the frame;
//   - its spread (an alternating ±amplitude) is the voice: the embedding model averages, over
//     the masked frames, a bump per voice amplitude and spreads it onto 256 values, so one voice
//     always gives the same embedding and different voices are orthogonal (norm 5 each).
// The models see 589 frames per chunk (159030 samples; the last 970 samples of a chunk are
// ignored, as the real model's frame grid does).

#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace halvenmoor::testing {

inline constexpr std::size_t chunkSamples = 160000;
inline constexpr std::size_t frameSamples = 270;
inline constexpr std::size_t framesPerChunk = 589;
/// The voices the tiny embedding model tells apart.
inline constexpr float voiceAmplitudes[] = {0.05f, 0.10f, 0.15f, 0.20f};
/// Norm of every embedding the tiny model gives for a single voice.
inline constexpr float embeddingNorm = 5.0f;

/// Writes "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc" into `folder`.
void writeTinyDiarizerBundles(const std::filesystem::path& folder);
/// Writes the bundles into `folder` and loads them.
DiarizerModels loadTinyDiarizerModels(const std::filesystem::path& folder);

/// Audio made frame by frame on the grid of the chunks the diarizer cuts (10 s, no overlap,
/// unless another chunk step is given).
class ScriptedAudio {
public:
    explicit ScriptedAudio(std::size_t samples, std::size_t chunkStep = chunkSamples);

    /// Frames [firstFrame, endFrame) of chunk `chunk` get the powerset class and the voice
    /// (an index into voiceAmplitudes, or -1 for none).
    ScriptedAudio& frames(std::size_t chunk, std::size_t firstFrame, std::size_t endFrame, int powersetClass, int voice);

    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    std::size_t chunkStep_;
};

// Definitions follow here, so that benchmarks can use the models as well.

namespace tinymodels {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr auto modelSamples = static_cast<std::int64_t>(framesPerChunk * frameSamples);

inline std::vector<OnnxAttribute> meanOver(std::int64_t axis) {
    return {{"axes", std::vector<std::int64_t>{axis}}, {"keepdims", std::int64_t{1}}};
}

/// Cuts "<input>" [rows, 160000] to the frame grid as "<prefix>frames" [rows, 589, 270].
inline void addFraming(OnnxModelBuilder& builder, const std::string& input, const std::string& prefix,
                const std::vector<std::int64_t>& framedShape) {
    builder.addInitializer(prefix + "starts", OnnxElementType::int64, {1}, {0})
        .addInitializer(prefix + "ends", OnnxElementType::int64, {1}, {static_cast<double>(modelSamples)})
        .addInitializer(prefix + "axes", OnnxElementType::int64, {1}, {-1})
        .addInitializer(prefix + "shape", OnnxElementType::int64, {static_cast<std::int64_t>(framedShape.size())},
                        std::vector<double>(framedShape.begin(), framedShape.end()))
        .addNode("Slice", {input, prefix + "starts", prefix + "ends", prefix + "axes"}, {prefix + "cut"})
        .addNode("Reshape", {prefix + "cut", prefix + "shape"}, {prefix + "frames"});
}

inline void writeSegmentation(const std::filesystem::path& bundle) {
    OnnxModelBuilder builder;
    builder.addInput("audio", OnnxElementType::float32, {1, 1, static_cast<std::int64_t>(chunkSamples)});
    addFraming(builder, "audio", "a_", {1, static_cast<std::int64_t>(framesPerChunk), frameSamples});
    std::vector<double> levels;
    for (int powersetClass = 0; powersetClass < 7; ++powersetClass) levels.push_back(powersetClass * 0.1);
    builder.addInitializer("levels", OnnxElementType::float32, {7}, levels)
        .addNode("ReduceMean", {"a_frames"}, {"mean"}, meanOver(2))
        .addNode("Sub", {"mean", "levels"}, {"offset"})
        .addNode("Mul", {"offset", "offset"}, {"squared"})
        .addNode("Neg", {"squared"}, {"segments"})
        .addOutput("segments", OnnxElementType::float32, {1, static_cast<std::int64_t>(framesPerChunk), 7})
        .writeBundle(bundle);
}

inline void writeEmbedding(const std::filesystem::path& bundle) {
    constexpr std::int64_t voices = std::size(voiceAmplitudes);
    const auto frames = static_cast<std::int64_t>(framesPerChunk);
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {3, static_cast<std::int64_t>(chunkSamples)})
        .addInput("mask", OnnxElementType::float32, {3, frames});
    addFraming(builder, "waveform", "w_", {3, frames, frameSamples});

    std::vector<double> centres(voiceAmplitudes, voiceAmplitudes + voices);
    // Voice k lights every fourth value starting at k, at a height that makes the norm 5.
    std::vector<double> spread(static_cast<std::size_t>(voices) * 256, 0.0);
    for (std::int64_t voice = 0; voice < voices; ++voice)
        for (std::int64_t j = voice; j < 256; j += voices) spread[static_cast<std::size_t>(voice * 256 + j)] = 0.625;

    builder.addInitializer("centres", OnnxElementType::float32, {voices}, centres)
        .addInitializer("inverseWidth", OnnxElementType::float32, {1}, {100.0})
        .addInitializer("maskShape", OnnxElementType::int64, {3}, {3, static_cast<double>(frames), 1})
        .addInitializer("frameAxis", OnnxElementType::int64, {1}, {1})
        .addInitializer("epsilon", OnnxElementType::float32, {1}, {1e-6})
        .addInitializer("spread", OnnxElementType::float32, {voices, 256}, spread)
        // Voice amplitude of every frame: the spread around the frame's mean.
        .addNode("ReduceMean", {"w_frames"}, {"mean"}, meanOver(2))
        .addNode("Sub", {"w_frames", "mean"}, {"centred"})
        .addNode("Mul", {"centred", "centred"}, {"squares"})
        .addNode("ReduceMean", {"squares"}, {"variance"}, meanOver(2))
        .addNode("Sqrt", {"variance"}, {"amplitude"})
        // One narrow bump per voice.
        .addNode("Sub", {"amplitude", "centres"}, {"distance"})
        .addNode("Mul", {"distance", "inverseWidth"}, {"scaled"})
        .addNode("Mul", {"scaled", "scaled"}, {"scaledSquares"})
        .addNode("Neg", {"scaledSquares"}, {"exponent"})
        .addNode("Exp", {"exponent"}, {"bumps"})
        // Mask-weighted mean over frames.
        .addNode("Reshape", {"mask", "maskShape"}, {"maskColumn"})
        .addNode("Mul", {"bumps", "maskColumn"}, {"weighted"})
        .addNode("ReduceSum", {"weighted", "frameAxis"}, {"bumpSums"}, {{"keepdims", std::int64_t{0}}})
        .addNode("ReduceSum", {"mask", "frameAxis"}, {"maskSum"}, {{"keepdims", std::int64_t{1}}})
        .addNode("Add", {"maskSum", "epsilon"}, {"safeMaskSum"})
        .addNode("Div", {"bumpSums", "safeMaskSum"}, {"voiceWeights"})
        .addNode("MatMul", {"voiceWeights", "spread"}, {"embedding"})
        .addOutput("embedding", OnnxElementType::float32, {3, 256})
        .writeBundle(bundle);
}

} // namespace tinymodels

inline void writeTinyDiarizerBundles(const std::filesystem::path& folder) {
    tinymodels::writeSegmentation(folder / "pyannote_segmentation.mlmodelc");
    tinymodels::writeEmbedding(folder / "wespeaker_v2.mlmodelc");
}

inline DiarizerModels loadTinyDiarizerModels(const std::filesystem::path& folder) {
    writeTinyDiarizerBundles(folder);
    return DiarizerModels::load(folder / "pyannote_segmentation.mlmodelc", folder / "wespeaker_v2.mlmodelc");
}

inline ScriptedAudio::ScriptedAudio(std::size_t samples, std::size_t chunkStep) : samples_(samples, 0.0f), chunkStep_(chunkStep) {}

inline ScriptedAudio& ScriptedAudio::frames(std::size_t chunk, std::size_t firstFrame, std::size_t endFrame, int powersetClass,
                                     int voice) {
    const float level = static_cast<float>(powersetClass) * 0.1f;
    const float amplitude = voice >= 0 ? voiceAmplitudes[voice] : 0.0f;
    const std::size_t begin = chunk * chunkStep_ + firstFrame * frameSamples;
    const std::size_t end = std::min(samples_.size(), chunk * chunkStep_ + endFrame * frameSamples);
    for (std::size_t i = begin; i < end; ++i) samples_[i] = level + ((i - begin) % 2 == 0 ? amplitude : -amplitude);
    return *this;
}

} // namespace halvenmoor::testing
