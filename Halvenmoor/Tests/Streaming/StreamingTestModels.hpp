#pragma once
// Tiny models in the streaming recognizers' tensor contracts, and audio they can hear.
//
// Audio: "words" are short bursts of tones, either low (bins of the lower half of the 128 mel
// bands) or high (upper half); anything else is silence. The encoders average the log-mel values
// (the end-of-utterance encoder) or normalised features (the unified encoders) of each half over
// the mel frames of one encoder frame; a loud half makes the frame's code the id of its word
// (`lowWord`, `highWord`), a quiet frame has code −1, and every frame of a chunk the end-of-utterance
// encoder finds quiet throughout −2. The encoder output is [1, 2, frames] with the code in row 0.
//
// The decoder adds 1 to its states (so element 0 of h counts the tokens emitted since a reset)
// and puts the token it was fed at element 0 of its "decoder" output and the count at element 1,
// in its last column. The joint emits a frame's code unless it equals the last token (so a word
// is emitted once, on its first loud frame); a quiet frame gives the blank, or, with
// `silenceAfterSpeech` set and code −2, the end-of-utterance token once anything has been emitted.

#include "Halvenmoor/ASR/Streaming/Eou/StreamingChunkSize.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace streamingtest {

using testsupport::OnnxAttribute;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

inline constexpr int lowWord = 101;
inline constexpr int highWord = 202;
inline constexpr int eouBlank = 1026;
inline constexpr int eouToken = 1024;
inline constexpr int unifiedBlank = 1024;

/// Threshold on the mean log-mel value of a half (raw features) and on the mean normalised value.
inline constexpr double rawLoudThreshold = -14.0;
inline constexpr double normalisedLoudThreshold = 0.5;

struct Word {
    /// Start and length in samples (16 kHz).
    std::int64_t start = 0;
    std::int64_t length = 4800;
    bool high = false;
};

/// 16 kHz audio of `sampleCount` samples with the words as tone bursts with 10 ms ramps, over a
/// faint noise floor (so that normalised features of quiet bands vary with the noise, not with
/// the bursts' faint spectral leakage).
inline std::vector<float> wordAudio(std::int64_t sampleCount, const std::vector<Word>& words, double sampleRate = 16000) {
    std::vector<float> audio(static_cast<std::size_t>(sampleCount), 0.0f);
    std::uint32_t state = 12345;
    for (auto& sample : audio) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 6e-5);
    }
    const std::vector<double> low{520, 610, 730, 850, 990, 1130};
    const std::vector<double> high{3100, 3600, 4200, 4700, 5300, 5900};
    const double scale = sampleRate / 16000.0;
    for (const auto& word : words) {
        const auto& tones = word.high ? high : low;
        const auto first = static_cast<std::int64_t>(std::llround(static_cast<double>(word.start) * scale));
        const auto count = static_cast<std::int64_t>(std::llround(static_cast<double>(word.length) * scale));
        const double ramp = 0.01 * sampleRate;
        for (std::int64_t i = 0; i < count && first + i < sampleCount; ++i) {
            double value = 0;
            for (std::size_t k = 0; k < tones.size(); ++k)
                value += std::sin(2 * M_PI * tones[k] * static_cast<double>(i) / sampleRate + static_cast<double>(k));
            const double edge = std::min<double>(static_cast<double>(i), static_cast<double>(count - 1 - i));
            const double gain = edge < ramp ? 0.5 - 0.5 * std::cos(M_PI * edge / ramp) : 1.0;
            audio[static_cast<std::size_t>(first + i)] += static_cast<float>(0.05 * value * gain);
        }
    }
    return audio;
}

/// Nodes turning "<features>" [1, 128, F] into "<code>" [1, 1, T] (T = F / melPerFrame).
inline void addWordDetector(OnnxModelBuilder& builder, const std::string& features, std::int64_t melPerFrame,
                            double threshold, const std::string& code) {
    tdttest::addIntConstant(builder, "lowStart", {0});
    tdttest::addIntConstant(builder, "lowEnd", {64});
    tdttest::addIntConstant(builder, "highStart", {64});
    tdttest::addIntConstant(builder, "highEnd", {128});
    tdttest::addIntConstant(builder, "binAxis", {1});
    builder.addInitializer("loudThreshold", OnnxElementType::float32, {1}, {threshold})
        .addInitializer("lowCode", OnnxElementType::float32, {1}, {static_cast<double>(lowWord)})
        .addInitializer("highCode", OnnxElementType::float32, {1}, {static_cast<double>(highWord)})
        .addInitializer("quietCode", OnnxElementType::float32, {1}, {-1})
        .addNode("Slice", {features, "lowStart", "lowEnd", "binAxis"}, {"lowBins"})
        .addNode("Slice", {features, "highStart", "highEnd", "binAxis"}, {"highBins"})
        .addNode("ReduceMean", {"lowBins"}, {"lowMean"}, {OnnxAttribute{"axes", std::vector<std::int64_t>{1}}})
        .addNode("ReduceMean", {"highBins"}, {"highMean"}, {OnnxAttribute{"axes", std::vector<std::int64_t>{1}}})
        .addNode("Concat", {"lowMean", "highMean"}, {"halves"}, {OnnxAttribute{"axis", std::int64_t{1}}})
        .addNode("AveragePool", {"halves"}, {"pooled"},
                 {OnnxAttribute{"kernel_shape", std::vector<std::int64_t>{melPerFrame}},
                  OnnxAttribute{"strides", std::vector<std::int64_t>{melPerFrame}}});
    tdttest::addIntConstant(builder, "row0", {0});
    tdttest::addIntConstant(builder, "row1", {1});
    tdttest::addIntConstant(builder, "row2", {2});
    builder.addNode("Slice", {"pooled", "row0", "row1", "binAxis"}, {"lowLevel"})
        .addNode("Slice", {"pooled", "row1", "row2", "binAxis"}, {"highLevel"})
        .addNode("Greater", {"lowLevel", "loudThreshold"}, {"lowLoud"})
        .addNode("Greater", {"highLevel", "loudThreshold"}, {"highLoud"})
        .addNode("Where", {"highLoud", "highCode", "quietCode"}, {"highOrQuiet"})
        .addNode("Where", {"lowLoud", "lowCode", "highOrQuiet"}, {code});
}

/// "<code>" [1, 1, T] → "<output>" [1, 2, T] with the code in row 0 and zeros in row 1. With
/// `markQuietChunks`, a chunk whose frames are all quiet has code −2 everywhere (the end of an
/// utterance can be heard there).
inline void addCodeFrames(OnnxModelBuilder& builder, const std::string& code, const std::string& output,
                          bool markQuietChunks = false) {
    std::string row = code;
    if (markQuietChunks) {
        builder.addInitializer("minusHalfC", OnnxElementType::float32, {1}, {-0.5})
            .addInitializer("quietChunkCode", OnnxElementType::float32, {1}, {-2})
            .addNode("ReduceMax", {code}, {"loudest"}, {OnnxAttribute{"keepdims", std::int64_t{1}}})
            .addNode("Less", {"loudest", "minusHalfC"}, {"allQuiet"})
            .addNode("Where", {"allQuiet", "quietChunkCode", code}, {"markedCode"});
        row = "markedCode";
    }
    builder.addInitializer("zeroF", OnnxElementType::float32, {1}, {0})
        .addNode("Mul", {row, "zeroF"}, {"zeroRow"})
        .addNode("Concat", {row, "zeroRow"}, {output}, {OnnxAttribute{"axis", std::int64_t{1}}});
}

/// The cache-aware end-of-utterance encoder for one chunk size: caches echoed, the length cache
/// counting chunks.
inline std::string eouEncoderModel(halvenmoor::StreamingChunkSize size) {
    const std::int64_t melPerFrame = size == halvenmoor::StreamingChunkSize::ms160 ? 4 : 8;
    const std::int64_t preCache = halvenmoor::preCacheSize(size);
    OnnxModelBuilder builder;
    builder.addInput("audio_signal", OnnxElementType::float32, {1, 128, "frames"})
        .addInput("audio_length", OnnxElementType::int32, {1})
        .addInput("pre_cache", OnnxElementType::float32, {1, 128, preCache})
        .addInput("cache_last_channel", OnnxElementType::float32, {17, 1, 70, 512})
        .addInput("cache_last_time", OnnxElementType::float32, {17, 1, 512, 8})
        .addInput("cache_last_channel_len", OnnxElementType::int32, {1})
        .addInitializer("oneI", OnnxElementType::int32, {1}, {1});
    addWordDetector(builder, "audio_signal", melPerFrame, rawLoudThreshold, "code");
    addCodeFrames(builder, "code", "encoded_output", true);
    return builder.addNode("Identity", {"pre_cache"}, {"new_pre_cache"})
        .addNode("Identity", {"cache_last_channel"}, {"new_cache_last_channel"})
        .addNode("Identity", {"cache_last_time"}, {"new_cache_last_time"})
        .addNode("Add", {"cache_last_channel_len", "oneI"}, {"new_cache_last_channel_len"})
        .addOutput("encoded_output", OnnxElementType::float32, {1, 2, "encoded"})
        .addOutput("new_pre_cache", OnnxElementType::float32, {1, 128, preCache})
        .addOutput("new_cache_last_channel", OnnxElementType::float32, {17, 1, 70, 512})
        .addOutput("new_cache_last_time", OnnxElementType::float32, {17, 1, 512, 8})
        .addOutput("new_cache_last_channel_len", OnnxElementType::int32, {1})
        .serialize();
}

/// The unified encoder: "mel" [1, 128, frames] and "mel_length" → "encoder" [1, 2, frames / 8]
/// and "encoder_length" = mel_length / 8.
inline std::string unifiedEncoderModel(std::int64_t melFrames) {
    OnnxModelBuilder builder;
    builder.addInput("mel", OnnxElementType::float32, {1, 128, melFrames})
        .addInput("mel_length", OnnxElementType::int32, {1})
        .addInitializer("eightI", OnnxElementType::int32, {1}, {8});
    addWordDetector(builder, "mel", 8, normalisedLoudThreshold, "code");
    addCodeFrames(builder, "code", "encoder");
    return builder.addNode("Div", {"mel_length", "eightI"}, {"encoder_length"})
        .addOutput("encoder", OnnxElementType::float32, {1, 2, melFrames / 8})
        .addOutput("encoder_length", OnnxElementType::int32, {1})
        .serialize();
}

/// Nodes of the counting prediction network: "h_out", "c_out" and, unless `decoderOutput` is
/// empty, "<decoderOutput>" [1, 640, columns] whose last column holds the fed token and the count.
inline void addCountingDecoder(OnnxModelBuilder& builder, std::int64_t layers, std::int64_t columns,
                               const std::string& decoderOutput) {
    builder.addInput("targets", OnnxElementType::int32, {1, 1})
        .addInput("h_in", OnnxElementType::float32, {layers, 1, 640})
        .addInput("c_in", OnnxElementType::float32, {layers, 1, 640})
        .addInitializer("oneF", OnnxElementType::float32, {1}, {1})
        .addNode("Add", {"h_in", "oneF"}, {"h_out"})
        .addNode("Add", {"c_in", "oneF"}, {"c_out"})
        .addNode("Cast", {"targets"}, {"fedToken"}, {OnnxAttribute{"to", std::int64_t{1}}});
    if (decoderOutput.empty()) return;
    tdttest::addIntConstant(builder, "flatShape", {-1});
    tdttest::addIntConstant(builder, "firstStart", {0});
    tdttest::addIntConstant(builder, "firstEnd", {1});
    tdttest::addIntConstant(builder, "flatAxis", {0});
    tdttest::addIntConstant(builder, "pairShape", {1, 1});
    tdttest::addIntConstant(builder, "columnPads", {0, 0, 0, 638});
    tdttest::addIntConstant(builder, "columnShape", {1, 640, 1});
    builder.addNode("Reshape", {"h_out", "flatShape"}, {"hFlat"})
        .addNode("Slice", {"hFlat", "firstStart", "firstEnd", "flatAxis"}, {"count"})
        .addNode("Reshape", {"count", "pairShape"}, {"count2d"})
        .addNode("Concat", {"fedToken", "count2d"}, {"head"}, {OnnxAttribute{"axis", std::int64_t{1}}})
        .addNode("Pad", {"head", "columnPads"}, {"column"})
        .addNode("Reshape", {"column", "columnShape"}, {"lastColumn"});
    if (columns == 1) {
        builder.addNode("Identity", {"lastColumn"}, {decoderOutput});
    } else {
        builder.addInitializer("garbage", OnnxElementType::float32, {1, 640, columns - 1},
                               std::vector<double>(static_cast<std::size_t>(640 * (columns - 1)), -7.0))
            .addNode("Concat", {"garbage", "lastColumn"}, {decoderOutput}, {OnnxAttribute{"axis", std::int64_t{2}}});
    }
}

inline std::string decoderModel(std::int64_t layers, std::int64_t columns = 1) {
    OnnxModelBuilder builder;
    addCountingDecoder(builder, layers, columns, "decoder");
    return builder.addInput("target_length", OnnxElementType::int32, {1})
        .addOutput("decoder", OnnxElementType::float32, {1, 640, columns})
        .addOutput("h_out", OnnxElementType::float32, {layers, 1, 640})
        .addOutput("c_out", OnnxElementType::float32, {layers, 1, 640})
        .serialize();
}

/// Nodes choosing "token_id" [1, 1, 1] int32 and "token_prob" from "<encoderStep>" [1, 2, 1] and
/// the last token "<last>" (float, one element).
inline void addCodeJoint(OnnxModelBuilder& builder, const std::string& encoderStep, const std::string& last,
                         int blank, bool silenceAfterSpeech) {
    tdttest::addIntConstant(builder, "jFlat", {-1});
    tdttest::addIntConstant(builder, "jStart", {0});
    tdttest::addIntConstant(builder, "jEnd", {1});
    tdttest::addIntConstant(builder, "jAxis", {0});
    tdttest::addIntConstant(builder, "jOut", {1, 1, 1});
    builder.addInitializer("blankF", OnnxElementType::float32, {1}, {static_cast<double>(blank)})
        .addInitializer("silentF", OnnxElementType::float32, {1},
                        {static_cast<double>(silenceAfterSpeech ? eouToken : blank)})
        .addInitializer("minusHalf", OnnxElementType::float32, {1}, {-0.5})
        .addInitializer("minusOneHalf", OnnxElementType::float32, {1}, {-1.5})
        .addInitializer("wordProb", OnnxElementType::float32, {1}, {0.875})
        .addInitializer("otherProb", OnnxElementType::float32, {1}, {0.25})
        .addNode("Reshape", {encoderStep, "jFlat"}, {"stepFlat"})
        .addNode("Slice", {"stepFlat", "jStart", "jEnd", "jAxis"}, {"frameCode"})
        .addNode("Reshape", {last, "jFlat"}, {"lastFlat"})
        .addNode("Slice", {"lastFlat", "jStart", "jEnd", "jAxis"}, {"lastToken"})
        .addNode("Greater", {"frameCode", "minusHalf"}, {"isWord"})
        .addNode("Equal", {"frameCode", "lastToken"}, {"repeated"})
        .addNode("Equal", {"lastToken", "blankF"}, {"nothingYet"})
        .addNode("Where", {"repeated", "blankF", "frameCode"}, {"wordToken"})
        .addNode("Less", {"frameCode", "minusOneHalf"}, {"quietChunk"})
        .addNode("Where", {"quietChunk", "silentF", "blankF"}, {"quietChoice"})
        .addNode("Where", {"nothingYet", "blankF", "quietChoice"}, {"quietToken"})
        .addNode("Where", {"isWord", "wordToken", "quietToken"}, {"chosen"})
        .addNode("Cast", {"chosen"}, {"chosenI"}, {OnnxAttribute{"to", std::int64_t{6}}})
        .addNode("Reshape", {"chosenI", "jOut"}, {"token_id"})
        .addNode("Where", {"isWord", "wordProb", "otherProb"}, {"probChosen"})
        .addNode("Reshape", {"probChosen", "jOut"}, {"token_prob"});
}

inline std::string jointModel(int blank, bool silenceAfterSpeech) {
    OnnxModelBuilder builder;
    builder.addInput("encoder_step", OnnxElementType::float32, {1, 2, 1})
        .addInput("decoder_step", OnnxElementType::float32, {1, 640, "columns"});
    addCodeJoint(builder, "encoder_step", "decoder_step", blank, silenceAfterSpeech);
    return builder.addOutput("token_id", OnnxElementType::int32, {1, 1, 1})
        .addOutput("token_prob", OnnxElementType::float32, {1, 1, 1})
        .serialize();
}

/// Decoder and joint in one model (the fused end-of-utterance step model).
inline std::string fusedEouModel() {
    OnnxModelBuilder builder;
    addCountingDecoder(builder, 1, 1, "");
    builder.addInput("encoder_step", OnnxElementType::float32, {1, 2, 1});
    addCodeJoint(builder, "encoder_step", "fedToken", eouBlank, true);
    return builder.addOutput("token_id", OnnxElementType::int32, {1, 1, 1})
        .addOutput("h_out", OnnxElementType::float32, {1, 1, 640})
        .addOutput("c_out", OnnxElementType::float32, {1, 1, 640})
        .serialize();
}

/// Pieces "▁w<id>" for ids below `size`, with the two words named.
inline std::string vocabularyJson(int size) {
    nlohmann::json object = nlohmann::json::object();
    for (int id = 0; id < size; ++id) object[std::to_string(id)] = "\u2581w" + std::to_string(id);
    object[std::to_string(lowWord)] = "\u2581low";
    object[std::to_string(highWord)] = "\u2581high";
    return object.dump();
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

/// The text the joint spells for words in order (consecutive words of one kind collapse).
inline std::string expectedText(const std::vector<Word>& words) {
    std::string text;
    int last = -1;
    for (const auto& word : words) {
        const int id = word.high ? highWord : lowWord;
        if (id == last) continue;
        last = id;
        text += text.empty() ? "" : " ";
        text += word.high ? "high" : "low";
    }
    return text;
}

} // namespace streamingtest
