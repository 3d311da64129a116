#pragma once
// Tiny stand-ins for the seven Kokoro stage models, with the real feature names and element
// types. What they compute is simple and known:
//   - albert: bert_dur = the token ids (float32).
//   - postAlbert: duration = framesPerToken / speed for every token (float32 [1, T]), or the
//     scripted values; d = bert_dur, t_en = the ids as fp16.
//   - alignment: T_a = the sum of pred_dur; en = 0.25 (fp16) and asr = 0.5 (float32), [1, T_a].
//   - prosody: F0 = 2 × en (float32), N = en (fp16).
//   - noise: x_source_0 = F0 + mean(style_timbre), x_source_1 = F0 (float32).
//   - vocoder: x_pre = x_source_0 repeated four times (samplesPerFrame) along the frames (fp16,
//     [1, 4 T_a]).
//   - tail: audio = x_pre / 2 (float32).
// So a pass yields 4 × T_a samples, each (0.5 + mean of the style row's timbre half) / 2.
// Header-only so that the benchmark can build the same models.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing {

struct KokoroTinyStageOptions {
    double framesPerToken = 2;
    /// Durations the postAlbert stand-in returns whatever the input (NaN allowed).
    std::optional<std::vector<double>> scriptedDurations;
    /// The tail's output name ("audio" unless a test wants it missing).
    std::string tailOutput = "audio";
    /// Samples the vocoder makes of one frame (the real models make 600).
    int samplesPerFrame = 4;
};

namespace kokorotiny {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline std::vector<OnnxAttribute> castTo(OnnxElementType type) { return {{"to", static_cast<std::int64_t>(type)}}; }

inline OnnxModelBuilder albert() {
    OnnxModelBuilder builder;
    builder.addInput("input_ids", OnnxElementType::int32, {1, "T"})
        .addInput("attention_mask", OnnxElementType::int32, {1, "T"})
        .addNode("Mul", {"input_ids", "attention_mask"}, {"masked"})
        .addNode("Cast", {"masked"}, {"bert_dur"}, castTo(OnnxElementType::float32))
        .addOutput("bert_dur", OnnxElementType::float32, {1, "T"});
    return builder;
}

inline OnnxModelBuilder postAlbert(const KokoroTinyStageOptions& options) {
    OnnxModelBuilder builder;
    builder.addInput("bert_dur", OnnxElementType::float16, {1, "T"})
        .addInput("input_ids", OnnxElementType::int32, {1, "T"})
        .addInput("attention_mask", OnnxElementType::int32, {1, "T"})
        .addInput("style_s", OnnxElementType::float16, {1, 128})
        .addInput("speed", OnnxElementType::float16, {1})
        .addNode("Identity", {"bert_dur"}, {"d"})
        .addNode("Cast", {"input_ids"}, {"t_en"}, castTo(OnnxElementType::float16));
    if (options.scriptedDurations) {
        const auto count = static_cast<std::int64_t>(options.scriptedDurations->size());
        builder.addInitializer("script", OnnxElementType::float32, {count}, *options.scriptedDurations)
            .addNode("Identity", {"script"}, {"duration"})
            .addOutput("duration", OnnxElementType::float32, {count});
    } else {
        builder.addInitializer("frames", OnnxElementType::float32, {}, {options.framesPerToken})
            .addNode("Cast", {"attention_mask"}, {"maskFloat"}, castTo(OnnxElementType::float32))
            .addNode("Cast", {"speed"}, {"speedFloat"}, castTo(OnnxElementType::float32))
            .addNode("Mul", {"maskFloat", "frames"}, {"scaled"})
            .addNode("Div", {"scaled", "speedFloat"}, {"duration"})
            .addOutput("duration", OnnxElementType::float32, {1, "T"});
    }
    builder.addOutput("d", OnnxElementType::float16, {1, "T"}).addOutput("t_en", OnnxElementType::float16, {1, "T"});
    return builder;
}

inline OnnxModelBuilder alignment() {
    OnnxModelBuilder builder;
    builder.addInput("pred_dur", OnnxElementType::int32, {1, "D"})
        .addInput("d", OnnxElementType::float16, {1, "T"})
        .addInput("t_en", OnnxElementType::float16, {1, "T"})
        .addInitializer("frameAxis", OnnxElementType::int64, {1}, {1})
        .addInitializer("batch", OnnxElementType::int64, {1}, {1})
        .addInitializer("quarter", OnnxElementType::float16, {1, 1}, {0.25})
        .addInitializer("half", OnnxElementType::float32, {1, 1}, {0.5})
        .addNode("Cast", {"pred_dur"}, {"frames"}, castTo(OnnxElementType::int64))
        .addNode("ReduceSum", {"frames", "frameAxis"}, {"total"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Concat", {"batch", "total"}, {"shape"}, {{"axis", std::int64_t{0}}})
        .addNode("Expand", {"quarter", "shape"}, {"en"})
        .addNode("Expand", {"half", "shape"}, {"asr"})
        .addOutput("en", OnnxElementType::float16, {1, "Ta"})
        .addOutput("asr", OnnxElementType::float32, {1, "Ta"});
    return builder;
}

inline OnnxModelBuilder prosody() {
    OnnxModelBuilder builder;
    builder.addInput("en", OnnxElementType::float16, {1, "Ta"})
        .addInput("style_s", OnnxElementType::float16, {1, 128})
        .addInitializer("two", OnnxElementType::float32, {}, {2})
        .addNode("Cast", {"en"}, {"enFloat"}, castTo(OnnxElementType::float32))
        .addNode("Mul", {"enFloat", "two"}, {"F0"})
        .addNode("Identity", {"en"}, {"N"})
        .addOutput("F0", OnnxElementType::float32, {1, "Ta"})
        .addOutput("N", OnnxElementType::float16, {1, "Ta"});
    return builder;
}

inline OnnxModelBuilder noise() {
    OnnxModelBuilder builder;
    builder.addInput("F0_curve", OnnxElementType::float32, {1, "Ta"})
        .addInput("style_timbre", OnnxElementType::float32, {1, 128})
        .addNode("ReduceMean", {"style_timbre"}, {"timbreMean"},
                 {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{1}}})
        .addNode("Add", {"F0_curve", "timbreMean"}, {"x_source_0"})
        .addNode("Identity", {"F0_curve"}, {"x_source_1"})
        .addOutput("x_source_0", OnnxElementType::float32, {1, "Ta"})
        .addOutput("x_source_1", OnnxElementType::float32, {1, "Ta"});
    return builder;
}

inline OnnxModelBuilder vocoder(const KokoroTinyStageOptions& options) {
    OnnxModelBuilder builder;
    builder.addInput("asr", OnnxElementType::float16, {1, "Ta"})
        .addInput("F0_curve", OnnxElementType::float16, {1, "Ta"})
        .addInput("N_pred", OnnxElementType::float16, {1, "Ta"})
        .addInput("x_source_0", OnnxElementType::float16, {1, "Ta"})
        .addInput("x_source_1", OnnxElementType::float16, {1, "Ta"})
        .addInput("style_timbre", OnnxElementType::float16, {1, 128})
        .addInitializer("repeats", OnnxElementType::int64, {2}, {1, static_cast<double>(options.samplesPerFrame)})
        .addNode("Tile", {"x_source_0", "repeats"}, {"x_pre"})
        .addOutput("x_pre", OnnxElementType::float16, {1, "S"});
    return builder;
}

inline OnnxModelBuilder tail(const KokoroTinyStageOptions& options) {
    OnnxModelBuilder builder;
    builder.addInput("x_pre", OnnxElementType::float32, {1, "S"})
        .addInitializer("halfGain", OnnxElementType::float32, {}, {0.5})
        .addNode("Mul", {"x_pre", "halfGain"}, {options.tailOutput})
        .addOutput(options.tailOutput, OnnxElementType::float32, {1, "S"});
    return builder;
}

} // namespace kokorotiny

/// The seven stand-ins, each with its bundle name, in chain order.
inline std::vector<std::pair<std::string, testsupport::OnnxModelBuilder>>
kokoroTinyStages(const KokoroTinyStageOptions& options = {}) {
    std::vector<std::pair<std::string, testsupport::OnnxModelBuilder>> stages;
    stages.emplace_back("KokoroAlbert.mlmodelc", kokorotiny::albert());
    stages.emplace_back("KokoroPostAlbert.mlmodelc", kokorotiny::postAlbert(options));
    stages.emplace_back("KokoroAlignment.mlmodelc", kokorotiny::alignment());
    stages.emplace_back("KokoroProsody_v2.mlmodelc", kokorotiny::prosody());
    stages.emplace_back("KokoroNoise_v2.mlmodelc", kokorotiny::noise());
    stages.emplace_back("KokoroVocoder.mlmodelc", kokorotiny::vocoder(options));
    stages.emplace_back("KokoroTail_v2.mlmodelc", kokorotiny::tail(options));
    return stages;
}

/// Writes the seven bundles ("<name>/model.onnx") into a folder.
inline void writeKokoroTinyStages(const std::filesystem::path& folder, const KokoroTinyStageOptions& options = {}) {
    for (const auto& [name, builder] : kokoroTinyStages(options)) builder.writeBundle(folder / name);
}

/// A vocabulary of the letters a to z (ids 1 to 26), the IPA letters used by the tests, blank
/// and the usual punctuation, then the `extraSymbols` it lacks (each one scalar, needing no
/// escape in JSON).
inline std::string kokoroTinyVocabJson(const std::vector<std::string>& extraSymbols = {}) {
    std::string json = "{";
    int id = 1;
    std::vector<std::string> added;
    const auto add = [&](const std::string& symbol) {
        if (std::find(added.begin(), added.end(), symbol) != added.end()) return;
        added.push_back(symbol);
        json += (id == 1 ? "\"" : ",\"") + symbol + "\":" + std::to_string(id);
        ++id;
    };
    for (char letter = 'a'; letter <= 'z'; ++letter) add(std::string(1, letter));
    for (const auto* symbol : {"ə", "ɛ", "ɪ", "ʊ", "ɹ", "ˈ", "ˌ", "ː", "ɔ", "ʃ", " ", ",", ".", "!", "?", ";", ":", "\\\"", "—", "…"})
        add(symbol);
    for (const auto& symbol : extraSymbols) add(symbol);
    return json + "}";
}

/// A raw voice pack whose row r holds r / 1000 in its timbre half and 1 in its other half.
inline std::string kokoroTinyVoicePack() {
    std::vector<float> storage;
    storage.reserve(510 * 256);
    for (int row = 0; row < 510; ++row)
        for (int column = 0; column < 256; ++column) storage.push_back(column < 128 ? static_cast<float>(row) / 1000.0f : 1.0f);
    return {reinterpret_cast<const char*>(storage.data()), storage.size() * sizeof(float)};
}

/// The value every sample of a pass takes for a piece of `phonemeCount` scalars.
inline float kokoroTinySampleValue(int phonemeCount) {
    const int row = std::min(std::max(phonemeCount - 1, 0), 509);
    return (0.5f + static_cast<float>(row) / 1000.0f) / 2.0f;
}

} // namespace halvenmoor::testing
