#pragma once
// The text files of a small NeuTTS repository for tests: a "tokenizer.json" whose byte-level
// vocabulary gives every printable ASCII character its own code as id (space is "Ġ", 32), with
// one merge ("H i" → "Hi", 200), the prompt markers and emotion tags as added tokens, the end of
// speech in the plain vocabulary only, and "<|speech_0|>" at 2000 (speech ids 2000 to 67535);
// and one reference file per speaker preset.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace neutts_test {

inline constexpr std::int64_t textPromptStartId = 1001;
inline constexpr std::int64_t textPromptEndId = 1002;
inline constexpr std::int64_t speechGenerationStartId = 1003;
inline constexpr std::int64_t speechGenerationEndId = 1004;
/// "<|ANGRY|>" … "<|SURPRISED|>" in the order of the emotions (neutral has none): 1010 + index.
inline constexpr std::int64_t firstEmotionTagId = 1010;
inline constexpr std::int64_t speechZeroId = 2000;
inline constexpr std::int64_t hiId = 200;
/// Every id the tokenizer can give: the speech ids end below this.
inline constexpr std::int64_t vocabularySize = speechZeroId + halvenmoor::NeuTtsConstants::codebookSize;

/// `omitted` names a token left out of the file.
inline nlohmann::json tokenizerJson(std::string_view omitted = {}) {
    nlohmann::json vocab = nlohmann::json::object();
    for (int c = 33; c < 127; ++c) vocab[std::string(1, static_cast<char>(c))] = c;
    vocab["\u0120"] = 32;
    vocab["Hi"] = hiId;
    vocab["<|SPEECH_GENERATION_END|>"] = speechGenerationEndId;
    // Also an added token with another id: the added one wins.
    vocab["<|TEXT_PROMPT_START|>"] = 1;
    nlohmann::json added = nlohmann::json::array();
    const auto add = [&](const std::string& content, std::int64_t id) {
        if (content != omitted) added.push_back({{"id", id}, {"content", content}, {"special", true}});
    };
    add("<|TEXT_PROMPT_START|>", textPromptStartId);
    add("<|TEXT_PROMPT_END|>", textPromptEndId);
    add("<|SPEECH_GENERATION_START|>", speechGenerationStartId);
    std::int64_t tag = firstEmotionTagId;
    for (const auto emotion : halvenmoor::NeuTtsConstants::emotions)
        if (emotion != "neutral") add("<|" + platform::uppercased(emotion) + "|>", tag++);
    add("<|speech_0|>", speechZeroId);
    if (omitted == "<|SPEECH_GENERATION_END|>") vocab.erase("<|SPEECH_GENERATION_END|>");
    if (omitted == "<|TEXT_PROMPT_START|>") vocab.erase("<|TEXT_PROMPT_START|>");
    return {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"H i"}}}}, {"added_tokens", added}};
}

inline void writeTestFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

/// Speaker n of the presets (0 to 3): transcript "Ref" + n, codes {n, 10 + n, 65535}.
inline halvenmoor::NeuTtsPrompt::SpeakerReference speakerReference(std::size_t n) {
    const auto k = static_cast<std::int64_t>(n);
    return {{k, 10 + k, 65535}, "Ref" + std::to_string(n)};
}

/// "tokenizer.json" and "samples/<speaker>.json" for every preset, inside `repoDir`.
inline void writeTextFiles(const std::filesystem::path& repoDir) {
    writeTestFile(repoDir / halvenmoor::ModelNames::NeuTts::tokenizerFile, tokenizerJson().dump());
    for (std::size_t n = 0; n < halvenmoor::NeuTtsConstants::speakers.size(); ++n)
        writeTestFile(halvenmoor::NeuTtsPrompt::speakerFile(repoDir, halvenmoor::NeuTtsConstants::speakers[n]),
                      speakerReference(n).encode());
}

/// The repository-relative names of the whole repository: the three bundles' model files,
/// "tokenizer.json" and the speaker files.
inline std::vector<std::string> repositoryFiles() {
    namespace Names = halvenmoor::ModelNames::NeuTts;
    std::vector<std::string> files{std::string(Names::prefillFile) + "/model.onnx",
                                   std::string(Names::decodeFile) + "/model.onnx",
                                   std::string(Names::codecFile) + "/model.onnx", std::string(Names::tokenizerFile)};
    for (const auto speaker : halvenmoor::NeuTtsConstants::speakers) files.push_back("samples/" + std::string(speaker) + ".json");
    return files;
}

} // namespace neutts_test
