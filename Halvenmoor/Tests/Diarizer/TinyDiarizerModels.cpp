/*
 * Builds two small ONNX graphs with fixed weights, writes them as model bundles, and generates the
 * audio those graphs decode. ScriptedAudio::frames encodes a class and a voice into samples;
 * writeSegmentation and writeEmbedding hold the matching decoders. Both sides must agree on the
 * frame grid, on the step of 0.1 between class levels and on the voice amplitudes, so a change to
 * one needs the same change in the other. Loading writes the bundles first, so a caller needs only
 * a folder.
 */
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <algorithm>
#include <cstdint>

namespace halvenmoor::testing {
namespace {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

constexpr auto modelSamples = static_cast<std::int64_t>(framesPerChunk * frameSamples);

// Keeping the reduced axis at size 1 lets the result broadcast: a [rows, 589, 1] mean can be
// subtracted from 270 samples or compared with 7 levels. ReduceMean gets its axes as an attribute
// here, while ReduceSum below gets them as an input, so the graph needs an ONNX opset that accepts
// both forms.
std::vector<OnnxAttribute> meanOver(std::int64_t axis) {
    return {{"axes", std::vector<std::int64_t>{axis}}, {"keepdims", std::int64_t{1}}};
}

/// Cuts "<input>" [rows, 160000] to the frame grid as "<prefix>frames" [rows, 589, 270].
void addFraming(OnnxModelBuilder& builder, const std::string& input, const std::string& prefix,
                const std::vector<std::int64_t>& framedShape) {
    // The cut must come first, since Reshape cannot drop values and 160000 is not a multiple of
    // 270. Slicing axis -1 lets the same code serve [1, 1, 160000] and [3, 160000]. The prefix
    // keeps tensor names distinct within a graph.
    builder.addInitializer(prefix + "starts", OnnxElementType::int64, {1}, {0})
        .addInitializer(prefix + "ends", OnnxElementType::int64, {1}, {static_cast<double>(modelSamples)})
        .addInitializer(prefix + "axes", OnnxElementType::int64, {1}, {-1})
        .addInitializer(prefix + "shape", OnnxElementType::int64, {static_cast<std::int64_t>(framedShape.size())},
                        std::vector<double>(framedShape.begin(), framedShape.end()))
        .addNode("Slice", {input, prefix + "starts", prefix + "ends", prefix + "axes"}, {prefix + "cut"})
        .addNode("Reshape", {prefix + "cut", prefix + "shape"}, {prefix + "frames"});
}

// The score of class k is -(mean - 0.1k)², which peaks at 0 for the scripted class. A frame with
// mean 0.2 scores -0.04, -0.01, 0, -0.01 and so on, so class 2 wins.
void writeSegmentation(const std::filesystem::path& bundle) {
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

void writeEmbedding(const std::filesystem::path& bundle) {
    constexpr std::int64_t voices = std::size(voiceAmplitudes);
    const auto frames = static_cast<std::int64_t>(framesPerChunk);
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {3, static_cast<std::int64_t>(chunkSamples)})
        .addInput("mask", OnnxElementType::float32, {3, frames});
    addFraming(builder, "waveform", "w_", {3, frames, frameSamples});

    std::vector<double> centres(voiceAmplitudes, voiceAmplitudes + voices);
    // Voice k lights every fourth value starting at k, at a height that makes the norm 5.
    std::vector<double> spread(static_cast<std::size_t>(voices) * 256, 0.0);
    // Each voice fills 256 / 4 = 64 places, and √(64 × 0.625²) = √25 = 5. The places of two voices
    // never overlap, which makes their embeddings orthogonal.
    for (std::int64_t voice = 0; voice < voices; ++voice)
        for (std::int64_t j = voice; j < 256; j += voices) spread[static_cast<std::size_t>(voice * 256 + j)] = 0.625;

    // The amplitude is compared with every centre, giving [3, 589, 4] bumps of exp(-(100 ×
    // difference)²). The matching voice gets 1, while a neighbour 0.05 away gets exp(-25),
    // practically nothing. Masking and averaging leave [3, 4] weights, and the product with
    // `spread` gives [3, 256]. The epsilon turns an all-zero mask into a zero embedding instead of
    // 0 / 0.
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

} // namespace

void writeTinyDiarizerBundles(const std::filesystem::path& folder) {
    writeSegmentation(folder / "pyannote_segmentation.mlmodelc");
    writeEmbedding(folder / "wespeaker_v2.mlmodelc");
}

DiarizerModels loadTinyDiarizerModels(const std::filesystem::path& folder) {
    writeTinyDiarizerBundles(folder);
    return DiarizerModels::load(folder / "pyannote_segmentation.mlmodelc", folder / "wespeaker_v2.mlmodelc");
}

// Zero samples already mean class 0 with no voice, so only active frames need scripting.
ScriptedAudio::ScriptedAudio(std::size_t samples, std::size_t chunkStep) : samples_(samples, 0.0f), chunkStep_(chunkStep) {}

// Samples are assigned, not added, so where chunks overlap or calls repeat, the last call wins. A
// voice that is not negative must be a valid index into voiceAmplitudes.
ScriptedAudio& ScriptedAudio::frames(std::size_t chunk, std::size_t firstFrame, std::size_t endFrame, int powersetClass,
                                     int voice) {
    const float level = static_cast<float>(powersetClass) * 0.1f;
    const float amplitude = voice >= 0 ? voiceAmplitudes[voice] : 0.0f;
    const std::size_t begin = chunk * chunkStep_ + firstFrame * frameSamples;
    // Frames past the end of the audio are cut off, and a range that starts beyond it writes
    // nothing.
    const std::size_t end = std::min(samples_.size(), chunk * chunkStep_ + endFrame * frameSamples);
    // A frame has an even number of samples, so the alternating signs cancel and the mean stays at
    // the level. Class 2 with voice 1 alternates between 0.3 and 0.1: mean 0.2, spread 0.1.
    for (std::size_t i = begin; i < end; ++i) samples_[i] = level + ((i - begin) % 2 == 0 ? amplitude : -amplitude);
    return *this;
}

} // namespace halvenmoor::testing
