#pragma once
// The WordPiece model: text is cut into words (CJK spacing, accent folding and lower-casing,
// white space and punctuation), and every word into the longest vocabulary pieces from its start,
// later pieces marked "##". The vocabulary treats canonically equivalent texts as one key.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {

/// A vocabulary keyed by canonical equivalence (each key held in composed form).
class CanonicalVocabulary {
public:
    void set(const std::string& token, std::int64_t id);
    std::optional<std::int64_t> find(std::string_view token) const;
    /// Id to token text as it was given (the last text given for each canonical key).
    std::unordered_map<std::int64_t, std::string> tokensById() const;

private:
    struct Entry {
        std::int64_t id;
        std::string text;
    };
    std::unordered_map<std::string, Entry> ids_;
};

class BasicTokenizer {
public:
    explicit BasicTokenizer(bool doLowerCase) : doLowerCase_(doLowerCase) {}
    std::vector<std::string> tokenize(const std::string& text) const;
    static const std::vector<std::string>& neverSplit();

private:
    bool doLowerCase_;
};

class WordpieceTokenizer {
public:
    explicit WordpieceTokenizer(const CanonicalVocabulary& vocab) : vocab_(&vocab) {}
    std::vector<std::string> tokenize(const std::string& word) const;
    static constexpr const char* unkToken = "[UNK]";
    static constexpr std::size_t maxInputCharsPerWord = 100;

private:
    const CanonicalVocabulary* vocab_;
};

class BertTokenizer : public PreTrainedTokenizerModel {
public:
    /// Throws TokenizerError.missingVocab when the description has no vocabulary object.
    BertTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens& addedTokens);
    BertTokenizer(const BertTokenizer&) = delete;
    BertTokenizer& operator=(const BertTokenizer&) = delete;

    std::vector<std::string> tokenize(const std::string& text) const override;
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(std::int64_t id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<std::int64_t> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<std::int64_t> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return std::string(WordpieceTokenizer::unkToken); }
    std::optional<std::int64_t> unknownTokenId() const override { return vocab_.find(WordpieceTokenizer::unkToken); }
    bool fuseUnknownTokens() const override { return fuseUnknownTokens_; }

private:
    CanonicalVocabulary vocab_;
    std::unordered_map<std::int64_t, std::string> idsToTokens_;
    BasicTokenizer basicTokenizer_;
    WordpieceTokenizer wordpieceTokenizer_;
    bool tokenizeChineseChars_;
    std::optional<std::string> bosToken_;
    std::optional<std::int64_t> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<std::int64_t> eosTokenId_;
    bool fuseUnknownTokens_;
};

} // namespace quorbel
