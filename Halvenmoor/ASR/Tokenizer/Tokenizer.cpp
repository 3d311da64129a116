/*
 * Loads a vocabulary from JSON into two maps, one by the file's own keys and one by numeric id,
 * and turns id sequences back into text. The constructor fills both maps; decode and piece only
 * read the id map afterwards.
 */
#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"

#include "Platform/Foundation/Json.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Shared/NumberParsing.hpp"

namespace halvenmoor {

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath) {
    const nlohmann::json document = platform::readJsonFile(vocabPath);
    if (!document.is_object()) {
        throw platform::JsonError("The vocabulary at " + vocabPath.string() +
                                  " is not an object of token ids to pieces.");
    }
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            throw platform::JsonError("The vocabulary at " + vocabPath.string() + " has a piece under \"" + key +
                                      "\" that is not a string.");
        }
        vocab_[key] = value.get<std::string>();
    }
    // The map is walked in key order, so when two keys parse to one id the later wins: "7" sorts
    // after "+7" and replaces it.
    for (const auto& [key, piece] : vocab_) {
        if (const auto id = parseStrictInt(key)) {
            idToToken_[*id] = piece;
        }
    }
}

std::string Tokenizer::decode(const std::vector<int>& ids) const {
    std::string joined;
    for (const int id : ids) {
        if (const auto found = idToToken_.find(id); found != idToToken_.end()) {
            joined += found->second;
        }
    }
    std::string text;
    text.reserve(joined.size());
    // Pieces are joined before marks are replaced, so a mark whose bytes are split across two
    // pieces is still found. "▁he", "llo", "▁you" become " hello you", then "hello you" after
    // trimming.
    constexpr std::string_view mark = "\u2581";
    for (std::size_t position = 0; position < joined.size();) {
        if (joined.compare(position, mark.size(), mark) == 0) {
            text.push_back(' ');
            position += mark.size();
        } else {
            text.push_back(joined[position++]);
        }
    }
    const auto first = text.find_first_not_of(" \t");
    // Nothing but spaces and tabs, or no known ids at all, gives an empty text.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> Tokenizer::piece(int id) const {
    if (const auto found = idToToken_.find(id); found != idToToken_.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace halvenmoor
