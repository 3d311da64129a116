#pragma once
// The multilingual Chatterbox text front end: punctuation clean-up, then lower-cased,
// decomposed letters tagged with their language, spaces as a special token, and a merge table
// that joins Unicode scalars into vocabulary entries. Read from the repository's
// "tokenizer/grapheme_mtl_merged_expanded_v1.json"; immutable afterwards, so one tokenizer may
// serve several threads.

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

class ChatterboxTokenizer {
public:
    /// Reads the tokenizer file. Read and JSON errors pass through; format errors are
    /// ChatterboxError::malformedAsset.
    explicit ChatterboxTokenizer(const std::filesystem::path& url);
    ~ChatterboxTokenizer();

    /// Every id (vocabulary, special tokens, the unknown id) must lie in 0..<vocabSize.
    void validate(std::int64_t vocabSize) const;
    /// The ids of a cleaned text for a language code; no start or stop token is added.
    std::vector<std::int64_t> encode(std::string_view text, std::string_view language) const;
    /// The clean-up applied to raw text before `encode`.
    static std::string normalizePunctuation(std::string_view text);

    std::int64_t unkId() const { return unkId_; }
    const std::vector<chatterbox_internal::ChatterboxAddedToken>& addedTokens() const { return addedTokens_; }
    const std::unordered_map<std::string, std::int64_t>& mergeRank() const { return mergeRank_; }

private:
    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<chatterbox_internal::ChatterboxAddedToken> addedTokens_;
    std::unordered_map<std::string, std::int64_t> mergeRank_;
    std::int64_t unkId_ = 1;
    std::unique_ptr<platform::RegularExpression> splitRegex_;
};

} // namespace halvenmoor
