#pragma once
// Tiny stand-ins for the CTC keyword-spotting models, run by onnxruntime. The mel stand-in cuts
// the 240000-sample buffer into 100 frames of 2400 samples and keeps the first `width` of each,
// so the samples a test writes become the encoder's scores directly: token k of frame t is
// sample 2400·t + k. The encoder hands them on as rank-3 [1, frames, width] or rank-4
// [1, width, 1, frames] CTC output. The last column is the blank.

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Vocabulary/VocabularyFixtures.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor::testing {

inline constexpr int ctcSamplesPerFrame = 2400;

inline testsupport::OnnxModelBuilder ctcMelModel(int width,
                                                 testsupport::OnnxElementType audioType = testsupport::OnnxElementType::float32,
                                                 bool batched = false) {
    using testsupport::OnnxElementType;
    testsupport::OnnxModelBuilder builder;
    const std::vector<testsupport::OnnxDimension> audioShape =
        batched ? std::vector<testsupport::OnnxDimension>{1, 240000} : std::vector<testsupport::OnnxDimension>{240000};
    builder.addInput("audio", audioType, audioShape)
        .addInput("audio_length", OnnxElementType::int32, {1})
        .addInitializer("frameShape", OnnxElementType::int64, {3}, {1, 100, ctcSamplesPerFrame})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {static_cast<double>(width)})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addNode("Cast", {"audio"}, {"audioFloat"}, {{"to", std::int64_t{1}}})
        .addNode("Reshape", {"audioFloat", "frameShape"}, {"frames"})
        .addNode("Slice", {"frames", "starts", "ends", "axes"}, {"melspectrogram_features"})
        .addOutput("melspectrogram_features", OnnxElementType::float32, {1, 100, width});
    return builder;
}

inline testsupport::OnnxModelBuilder ctcEncoderModel(int width, bool rank4 = false) {
    using testsupport::OnnxElementType;
    testsupport::OnnxModelBuilder builder;
    builder.addInput("melspectrogram_features", OnnxElementType::float32, {1, 100, width})
        .addInput("mel_length", OnnxElementType::int32, {1});
    if (rank4) {
        builder.addInitializer("outShape", OnnxElementType::int64, {4}, {1, static_cast<double>(width), 1, 100})
            .addNode("Transpose", {"melspectrogram_features"}, {"tokenMajor"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .addNode("Reshape", {"tokenMajor", "outShape"}, {"ctc_head_output"})
            .addOutput("ctc_head_output", OnnxElementType::float32, {1, width, 1, 100});
    } else {
        builder.addNode("Identity", {"melspectrogram_features"}, {"ctc_head_raw_output"})
            .addOutput("ctc_head_raw_output", OnnxElementType::float32, {1, 100, width});
    }
    return builder;
}

/// The two bundles of a model `width` columns wide.
inline void writeCtcBundles(const std::filesystem::path& folder, int width) {
    ctcMelModel(width).writeBundle(folder / "MelSpectrogram.mlmodelc");
    ctcEncoderModel(width).writeBundle(folder / "AudioEncoder.mlmodelc");
}

/// "vocab.json" with ids 0 … count − 1 (so the blank is `count`).
inline void writeNumberedCtcVocabulary(const std::filesystem::path& folder, int count) {
    nlohmann::json vocabulary = nlohmann::json::object();
    for (int id = 0; id < count; ++id) vocabulary[std::to_string(id)] = "t" + std::to_string(id);
    writeTextFile(folder / "vocab.json", vocabulary.dump());
}

/// The blank scores 20 in every frame of every chunk: chunks start at multiples of 208000
/// samples, whose frames lie 0, 1600 and 800 samples past the first chunk's frame grid.
inline std::vector<float> ctcSilence(std::size_t samples, int blankId) {
    std::vector<float> audio(samples, 0.0f);
    for (const std::size_t shift : {0, 1600, 800})
        for (std::size_t at = shift + static_cast<std::size_t>(blankId); at < samples; at += ctcSamplesPerFrame)
            audio[at] = 20;
    return audio;
}

/// The given tokens spoken at the given frames of the chunk that starts at `offset` samples.
inline void ctcSpeak(std::vector<float>& audio, std::int64_t offset, int blankId,
                     const std::vector<std::pair<int, int>>& frameTokens) {
    for (const auto& [frame, token] : frameTokens) {
        const auto base = static_cast<std::size_t>(offset + static_cast<std::int64_t>(frame) * ctcSamplesPerFrame);
        audio[base + static_cast<std::size_t>(blankId)] = 0;
        audio[base + static_cast<std::size_t>(token)] = 20;
    }
}

/// A byte-pair "tokenizer.json" without merges: "▁" is 0, the letters a–z 1–26, "'" 27 and
/// "<unk>" 28, so every text encodes letter by letter.
inline nlohmann::json letterTokenizerJson() {
    nlohmann::json vocab = nlohmann::json::object();
    vocab["\u2581"] = 0;
    for (int letter = 0; letter < 26; ++letter) vocab[std::string(1, static_cast<char>('a' + letter))] = 1 + letter;
    vocab["'"] = 27;
    vocab["<unk>"] = 28;
    return {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
}

/// The letter tokenizer's ids of a lower-case text, "▁" first.
inline std::vector<std::int64_t> letterIds(std::string_view text) {
    std::vector<std::int64_t> ids{0};
    for (const char c : text) ids.push_back(c == ' ' ? 0 : c == '\'' ? 27 : 1 + (c - 'a'));
    return ids;
}

/// One recognizer token per word, " word", over the given seconds.
inline std::vector<TokenTiming> spokenWords(const std::vector<std::tuple<std::string, double, double>>& words) {
    std::vector<TokenTiming> tokens;
    for (const auto& [word, start, end] : words)
        tokens.push_back({" " + word, static_cast<std::int64_t>(tokens.size()), start, end, 1.0f});
    return tokens;
}

/// A private home, and a fake hub serving the 110M CTC model repository.
class CtcHubTest : public ::testing::Test {
protected:
    CtcHubTest() { environment.unset("CI"); }

    /// Serves the set written in `folder`: both bundles, "vocab.json" and "tokenizer.json".
    void publishFrom(const std::filesystem::path& folder) {
        hub.addFilesFrom(folder, {"MelSpectrogram.mlmodelc/model.onnx", "AudioEncoder.mlmodelc/model.onnx", "vocab.json",
                                  "tokenizer.json"});
        hub.publish();
    }

    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    FakeHub hub{remotePath(Repo::parakeetCtc110m), std::string(revision(Repo::parakeetCtc110m))};
};

} // namespace halvenmoor::testing
