#pragma once
// Tiny stand-ins for the diarizer's segmentation and embedding models that tell voices by
// loudness, for tests and benchmarks on real speech. Segmentation averages each frame's level over a second:
// below about -46 dBFS is no one, up to about -30 dBFS the first voice of the chunk, louder the
// second; the embedding model points a voice print one way for loud speech and the orthogonal way
// for quiet speech. So an interview of a loud and a quiet speaker comes back as two speakers.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"

namespace vellacord::testing {

/// Writes the level-telling segmentation and embedding bundles into `folder`.
inline void writeLevelDiarizerBundles(const std::filesystem::path& folder) {
    namespace tiny = halvenmoor::testing;
    using testsupport::OnnxElementType;
    using testsupport::OnnxModelBuilder;
    const auto frames = static_cast<std::int64_t>(tiny::framesPerChunk);
    const auto frameSamples = static_cast<std::int64_t>(tiny::frameSamples);
    {
        // Frame level r (RMS), averaged over a second so speech carries through the gaps between
        // sounds. Speech q = min(10 r, 0.1), loudness l = min(5 max(r - 0.02, 0), 0.1); the value
        // 2q - l is 0 for silence, 0.2 for quiet speech and 0.1 for loud speech, and the powerset
        // class nearest to it wins: none, the second slot alone, or the first slot alone.
        OnnxModelBuilder builder;
        builder.addInput("audio", OnnxElementType::float32, {1, 1, static_cast<std::int64_t>(tiny::chunkSamples)});
        tiny::tinymodels::addFraming(builder, "audio", "a_", {1, frames, frameSamples});
        std::vector<double> levels;
        for (int powersetClass = 0; powersetClass < 7; ++powersetClass) levels.push_back(powersetClass * 0.1);
        builder.addInitializer("levels", OnnxElementType::float32, {7}, levels)
            .addInitializer("rowShape", OnnxElementType::int64, {3}, {1, 1, static_cast<double>(frames)})
            .addInitializer("columnShape", OnnxElementType::int64, {3}, {1, static_cast<double>(frames), 1})
            .addInitializer("speechGain", OnnxElementType::float32, {1}, {10.0})
            .addInitializer("loudFloor", OnnxElementType::float32, {1}, {0.02})
            .addInitializer("loudGain", OnnxElementType::float32, {1}, {5.0})
            .addInitializer("zero", OnnxElementType::float32, {1}, {0.0})
            .addInitializer("top", OnnxElementType::float32, {1}, {0.1})
            .addInitializer("two", OnnxElementType::float32, {1}, {2.0})
            .addNode("Mul", {"a_frames", "a_frames"}, {"squares"})
            .addNode("ReduceMean", {"squares"}, {"power"}, tiny::tinymodels::meanOver(2))
            .addNode("Sqrt", {"power"}, {"rms"})
            .addNode("Reshape", {"rms", "rowShape"}, {"rmsRow"})
            .addNode("AveragePool", {"rmsRow"}, {"smoothRow"},
                     {{"kernel_shape", std::vector<std::int64_t>{61}}, {"pads", std::vector<std::int64_t>{30, 30}},
                      {"count_include_pad", std::int64_t{0}}})
            .addNode("Reshape", {"smoothRow", "columnShape"}, {"smooth"})
            .addNode("Mul", {"smooth", "speechGain"}, {"speechRaw"})
            .addNode("Min", {"speechRaw", "top"}, {"speech"})
            .addNode("Sub", {"smooth", "loudFloor"}, {"overFloor"})
            .addNode("Max", {"overFloor", "zero"}, {"overZero"})
            .addNode("Mul", {"overZero", "loudGain"}, {"loudRaw"})
            .addNode("Min", {"loudRaw", "top"}, {"loud"})
            .addNode("Mul", {"speech", "two"}, {"twiceSpeech"})
            .addNode("Sub", {"twiceSpeech", "loud"}, {"value"})
            .addNode("Sub", {"value", "levels"}, {"offset"})
            .addNode("Mul", {"offset", "offset"}, {"squared"})
            .addNode("Neg", {"squared"}, {"segments"})
            .addOutput("segments", OnnxElementType::float32, {1, frames, 7})
            .writeBundle(folder / "pyannote_segmentation.mlmodelc");
    }
    {
        // The mask-weighted mean frame level m of each row; w = sigmoid(400 (m - 0.035)) lights
        // the even values, 1 - w the odd ones (norm 5 either way).
        std::vector<double> spread(2 * 256, 0.0);
        for (std::size_t j = 0; j < 256; ++j) spread[(j % 2) * 256 + j] = 5.0 / std::sqrt(128.0);
        OnnxModelBuilder builder;
        builder.addInput("waveform", OnnxElementType::float32, {3, static_cast<std::int64_t>(tiny::chunkSamples)})
            .addInput("mask", OnnxElementType::float32, {3, frames});
        tiny::tinymodels::addFraming(builder, "waveform", "w_", {3, frames, frameSamples});
        builder.addInitializer("maskShape", OnnxElementType::int64, {3}, {3, static_cast<double>(frames), 1})
            .addInitializer("frameAxis", OnnxElementType::int64, {1}, {1})
            .addInitializer("epsilon", OnnxElementType::float32, {1}, {1e-6})
            .addInitializer("pivot", OnnxElementType::float32, {1}, {0.03})
            .addInitializer("steepness", OnnxElementType::float32, {1}, {400.0})
            .addInitializer("one", OnnxElementType::float32, {1}, {1.0})
            .addInitializer("spread", OnnxElementType::float32, {2, 256}, spread)
            .addNode("Mul", {"w_frames", "w_frames"}, {"squares"})
            .addNode("ReduceMean", {"squares"}, {"power"}, tiny::tinymodels::meanOver(2))
            .addNode("Sqrt", {"power"}, {"rms"})
            .addNode("Reshape", {"mask", "maskShape"}, {"maskColumn"})
            .addNode("Mul", {"rms", "maskColumn"}, {"weighted"})
            .addNode("ReduceSum", {"weighted", "frameAxis"}, {"levelSum"}, {{"keepdims", std::int64_t{0}}})
            .addNode("ReduceSum", {"mask", "frameAxis"}, {"maskSum"}, {{"keepdims", std::int64_t{1}}})
            .addNode("Add", {"maskSum", "epsilon"}, {"safeMaskSum"})
            .addNode("Div", {"levelSum", "safeMaskSum"}, {"level"})
            .addNode("Sub", {"level", "pivot"}, {"above"})
            .addNode("Mul", {"above", "steepness"}, {"steep"})
            .addNode("Sigmoid", {"steep"}, {"loud"})
            .addNode("Sub", {"one", "loud"}, {"quiet"})
            .addNode("Concat", {"loud", "quiet"}, {"weights"}, {{"axis", std::int64_t{1}}})
            .addNode("MatMul", {"weights", "spread"}, {"embedding"})
            .addOutput("embedding", OnnxElementType::float32, {3, 256})
            .writeBundle(folder / "wespeaker_v2.mlmodelc");
    }
}

} // namespace vellacord::testing
