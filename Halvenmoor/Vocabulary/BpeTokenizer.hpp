#pragma once
// Vocabulary terms in a CTC model's byte-pair vocabulary: lower-cased, NFKC, "▁" (U+2581) for
// spaces and at the start when asked, rank-ordered pair merges, and ids with an unknown-token
// fallback. Reads only what that needs from the model's "tokenizer.json".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvenmoor {

class BpeTokenizer {
public:
    class Error : public std::runtime_error {
    public:
        enum class Kind { fileNotFound, invalidJSON, missingField, unsupportedTokenizerType };
        Kind kind() const { return kind_; }
        /// The file path, the JSON problem, the field's path or the type found.
        const std::string& detail() const { return detail_; }

        static Error fileNotFound(const std::filesystem::path& file);
        static Error invalidJSON(std::string text);
        static Error missingField(std::string path);
        static Error unsupportedTokenizerType(std::string type);

    private:
        Error(Kind kind, std::string detail, const std::string& message);
        Kind kind_;
        std::string detail_;
    };

    /// Reads `folder`/"tokenizer.json". Throws Error, the file layer's FileError and
    /// platform::JsonError for text that is not JSON.
    static std::shared_ptr<const BpeTokenizer> load(const std::filesystem::path& folder);

    /// `addSpecialTokens` has no effect; `prependWordBoundary` marks the first word as a word start.
    std::vector<std::int64_t> encode(std::string_view text, bool addSpecialTokens = false,
                                     bool prependWordBoundary = true) const;

    const std::unordered_map<std::string, std::int64_t>& vocab() const { return vocab_; }
    const std::vector<std::pair<std::string, std::string>>& merges() const { return merges_; }
    const std::unordered_map<std::string, std::int64_t>& addedTokens() const { return addedTokens_; }

private:
    BpeTokenizer() = default;
    std::int64_t idOf(const std::string& piece) const;

    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<std::pair<std::string, std::string>> merges_;
    std::unordered_map<std::string, std::int64_t> addedTokens_;
};

} // namespace halvenmoor
