#pragma once
// Text to the NeuTTS language model's token ids: GPT-2's byte-level byte-pair encoding over the
// vocabulary, merges, added tokens and split pattern of the repository's "tokenizer.json". It
// only encodes. Immutable once made, so encoding may run on several threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
class RegularExpression;
} // namespace platform

namespace halvenmoor {

class NeuTtsBpeTokenizer {
public:
    class TokenizerError : public std::runtime_error {
    public:
        /// "Malformed tokenizer.json: " + what.
        static TokenizerError malformedTokenizerJson(const std::string& what);

    private:
        explicit TokenizerError(const std::string& description) : std::runtime_error(description) {}
    };

    /// The split pattern used when "tokenizer.json" names none.
    static const std::string& defaultSplitPattern();

    /// Reads "tokenizer.json". Throws std::runtime_error when the file cannot be read, the JSON
    /// parser's error for invalid JSON, TokenizerError for a root that is no object or missing
    /// vocabulary or merges, platform::RegularExpressionError for a pattern that does not compile.
    explicit NeuTtsBpeTokenizer(const std::filesystem::path& url);
    ~NeuTtsBpeTokenizer();

    /// The ids of the text; symbols missing from the vocabulary are dropped. Never throws.
    std::vector<std::int64_t> encode(std::string_view text) const;

    const std::unordered_map<std::string, std::int64_t>& vocab() const { return vocab_; }
    const std::unordered_map<std::string, std::int64_t>& addedTokens() const { return addedTokens_; }
    const std::string& splitPattern() const { return splitPattern_; }

private:
    std::vector<std::string> applyMerges(std::vector<std::string> symbols) const;

    std::unordered_map<std::string, std::int64_t> vocab_;
    std::unordered_map<std::string, std::int64_t> addedTokens_;
    std::unordered_map<std::string, std::int64_t> mergeRank_;
    std::string splitPattern_;
    std::unique_ptr<platform::RegularExpression> splitRegex_;
};

} // namespace halvenmoor
