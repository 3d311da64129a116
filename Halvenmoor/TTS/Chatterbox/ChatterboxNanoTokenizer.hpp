#pragma once
// The Chatterbox Nano text front end: a byte-level byte-pair-encoding tokenizer in the GPT-2
// manner (no language tag, no lower-casing), read from "tokenizer/vocab.json",
// "tokenizer/merges.txt" and "tokenizer/added_tokens.json". Immutable after construction.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxTextPieces.hpp"

namespace platform {
class RegularExpression;
}

namespace halvenmoor {

class ChatterboxNanoTokenizer {
public:
    /// Reads the three files. Read and JSON errors pass through; format errors are
    /// ChatterboxError::malformedAsset naming the file. Merge lines may end in CR LF.
    ChatterboxNanoTokenizer(const std::filesystem::path& vocabURL, const std::filesystem::path& mergesURL,
                            const std::filesystem::path& addedTokensURL);
    ~ChatterboxNanoTokenizer();

    /// Every vocabulary and special-token id must lie in 0..<vocabSize.
    void validate(std::int64_t vocabSize) const;
    /// The ids of a cleaned text; symbols missing from the vocabulary are left out.
    std::vector<std::int64_t> encode(std::string_view text) const;
    /// The clean-up applied to raw text before `encode`.
    static std::string normalizePunctuation(std::string_view text);

    /// The pieces the pre-split cuts a text segment into.
    std::vector<std::string> pieces(std::string_view text) const;
    /// The byte character standing for each byte value (the GPT-2 table).
    static const std::array<std::string, 256>& byteChars();

    const std::unordered_map<std::string, std::int64_t>& mergeRank() const { return mergeRank_; }

private:
    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<chatterbox_internal::ChatterboxAddedToken> addedTokens_;
    std::unordered_map<std::string, std::int64_t> mergeRank_;
    std::unique_ptr<platform::RegularExpression> splitRegex_;
};

} // namespace halvenmoor
