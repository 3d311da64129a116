#pragma once
// Files the vocabulary tests write: a small byte-pair "tokenizer.json" and vocabulary files.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace halvenmoor::testing {

/// Pieces: single letters a–z at ids 10–35, "▁" 1, "<unk>" 2 (an added token), and merges that
/// build "▁new" (40), "york" (41), "▁york" (42), "ne" (43), "ew" (44), "yo" (45), "rk" (46),
/// "yor" (47); "▁x" shares the id of "x" (33).
inline nlohmann::json bpeTokenizerJson() {
    nlohmann::json vocab = nlohmann::json::object();
    for (int letter = 0; letter < 26; ++letter) vocab[std::string(1, static_cast<char>('a' + letter))] = 10 + letter;
    vocab["\u2581"] = 1;
    vocab["<unk>"] = 3;
    vocab["ne"] = 43;
    vocab["ew"] = 44;
    vocab["\u2581new"] = 40;
    vocab["\u2581ne"] = 48;
    vocab["yo"] = 45;
    vocab["rk"] = 46;
    vocab["yor"] = 47;
    vocab["york"] = 41;
    vocab["\u2581york"] = 42;
    vocab["\u2581x"] = 33;  // the same id as "x"
    return {{"model",
             {{"type", "BPE"},
              {"vocab", vocab},
              {"merges", {"n e", "\u2581 ne", "\u2581ne w", "y o", "yo r", "yor k", "\u2581 york", "\u2581 x", "x", "  ", ""}}}},
            {"added_tokens", {{{"content", "<unk>"}, {"id", 2}}, {{"content", 7}, {"id", 9}}, "skipped"}},
            {"normalizer", nullptr}};
}

inline void writeTextFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline void writeBpeTokenizer(const std::filesystem::path& folder, const nlohmann::json& json = bpeTokenizerJson()) {
    writeTextFile(folder / "tokenizer.json", json.dump());
}

} // namespace halvenmoor::testing
