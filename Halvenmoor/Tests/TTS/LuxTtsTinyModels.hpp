#pragma once
// Tiny LuxTTS stage models with the real feature names, shapes and element types, whose outputs
// follow closed forms a test can recompute:
//   - text encoder: token_embeds[0, i, k] = embedding(tokens[i], k) = 0.01 (id + 1) + 0.001 k;
//   - decoder: v = text_condition + speech_condition, so the four anchored Euler steps end at
//     noise + text_condition + speech_condition;
//   - vocoder (bucket B): audio[0, j·512 + i] = tanh(mean_k mel[0, k, j] · carrier(i)), carrier(i) =
//     0.05 sin(2π·440·i / 48000) (282) or twice that (555).
// Header-only so that the manager tests and the benchmark share them.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing::luxtiny {

using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr int vocabularySize = 64;

inline float embedding(std::int64_t id, int band) { return 0.01f * static_cast<float>(id + 1) + 0.001f * band; }

inline float carrier(int bucket, int index) {
    const double amplitude = bucket == 282 ? 0.05 : 0.1;
    return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 440.0 * index / 48000.0));
}

inline std::filesystem::path writeTextEncoder(const std::filesystem::path& bundle) {
    std::vector<double> table;
    for (int id = 0; id < vocabularySize; ++id)
        for (int band = 0; band < 100; ++band) table.push_back(embedding(id, band));
    return OnnxModelBuilder()
        .addInput("tokens", OnnxElementType::int32, {1, 256})
        .addInput("padding_mask", OnnxElementType::float32, {1, 256})
        .addInitializer("table", OnnxElementType::float32, {vocabularySize, 100}, table)
        .addNode("Gather", {"table", "tokens"}, {"token_embeds"})
        .addOutput("token_embeds", OnnxElementType::float32, {1, 256, 100})
        .writeBundle(bundle);
}

inline std::filesystem::path writeDecoder(const std::filesystem::path& bundle) {
    return OnnxModelBuilder()
        .addInput("t", OnnxElementType::float32, {1})
        .addInput("x", OnnxElementType::float32, {1, 1024, 100})
        .addInput("text_condition", OnnxElementType::float32, {1, 1024, 100})
        .addInput("speech_condition", OnnxElementType::float32, {1, 1024, 100})
        .addInput("guidance_scale", OnnxElementType::float32, {1})
        .addInput("padding_mask", OnnxElementType::float32, {1, 1024})
        .addNode("Add", {"text_condition", "speech_condition"}, {"v"})
        .addOutput("v", OnnxElementType::float32, {1, 1024, 100})
        .writeBundle(bundle);
}

inline std::filesystem::path writeVocoder(const std::filesystem::path& bundle, int bucket) {
    std::vector<double> wave;
    for (int index = 0; index < 512; ++index) wave.push_back(carrier(bucket, index));
    return OnnxModelBuilder()
        .addInput("mel", OnnxElementType::float32, {1, 100, bucket})
        .addNode("ReduceMean", {"mel"}, {"mean"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .addInitializer("columnShape", OnnxElementType::int64, {3}, {1, static_cast<double>(bucket), 1})
        .addNode("Reshape", {"mean", "columnShape"}, {"column"})
        .addInitializer("carrier", OnnxElementType::float32, {1, 1, 512}, wave)
        .addNode("Mul", {"column", "carrier"}, {"frames"})
        .addInitializer("flatShape", OnnxElementType::int64, {2}, {1, -1})
        .addNode("Reshape", {"frames", "flatShape"}, {"flat"})
        .addNode("Tanh", {"flat"}, {"audio"})
        .addOutput("audio", OnnxElementType::float32, {1, bucket * 512})
        .writeBundle(bundle);
}

/// "_" 0, then one token per character of `symbols` (ids 1, 2, …), then " " and the pause marks.
inline std::string tokensText(const std::vector<std::string>& symbols) {
    std::string text = "_\t0\n";
    int id = 1;
    for (const auto& symbol : symbols) text += symbol + "\t" + std::to_string(id++) + "\n";
    for (const char* mark : {" ", ",", ".", ";", ":", "!", "?", "-"}) text += std::string(mark) + "\t" + std::to_string(id++) + "\n";
    return text;
}

/// The six files of a variant under `repo` (the "luxtts" folder).
inline void writeRepository(const std::filesystem::path& repo, const std::string& variant, const std::string& tokens) {
    writeTextEncoder(repo / variant / "TextEncoder.mlmodelc");
    writeDecoder(repo / variant / "FmDecoder.mlmodelc");
    writeVocoder(repo / "vocoder" / "Vocoder282.mlmodelc", 282);
    writeVocoder(repo / "vocoder" / "Vocoder555.mlmodelc", 555);
    std::filesystem::create_directories(repo);
    FILE* file = std::fopen((repo / "tokens.txt").c_str(), "wb");
    std::fwrite(tokens.data(), 1, tokens.size(), file);
    std::fclose(file);
    file = std::fopen((repo / "config.json").c_str(), "wb");
    std::fputs("{}", file);
    std::fclose(file);
}

} // namespace halvenmoor::testing::luxtiny
