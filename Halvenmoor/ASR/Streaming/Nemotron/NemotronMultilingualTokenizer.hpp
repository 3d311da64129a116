#pragma once
// Text of the multilingual Nemotron model's tokens: language-tag tokens ("<de>") are kept out of
// the text and the first one names the language that was spoken.

#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

struct NemotronMultilingualDecoded {
    std::string text;
    std::optional<std::string> detectedLanguage;
    bool operator==(const NemotronMultilingualDecoded&) const = default;
};

class NemotronMultilingualTokenizer {
public:
    /// Reads the vocabulary ("tokenizer.json"); the base tokenizer's errors pass unchanged.
    NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath, std::set<std::int64_t> langTagTokenIds);

    const Tokenizer& base() const { return base_; }
    const std::set<std::int64_t>& langTagTokenIds() const { return langTagTokenIds_; }

    /// The text of the ids without their language tags (runs of spaces collapsed to one), and
    /// the language of the first tag whose piece is known.
    NemotronMultilingualDecoded decode(const std::vector<int>& ids) const;
    /// The vocabulary piece of the id as stored, or nothing.
    std::optional<std::string> rawToken(int id) const { return base_.rawToken(id); }
    /// The tag id whose piece is exactly "<" + language + ">" (case-sensitive), or nothing.
    std::optional<int> langTagTokenId(std::string_view language) const;

private:
    Tokenizer base_;
    std::set<std::int64_t> langTagTokenIds_;
};

/// "<de>" → "de"; a piece without both brackets (or just "<") is returned unchanged.
std::string stripAngleBrackets(std::string_view piece);

} // namespace halvenmoor
