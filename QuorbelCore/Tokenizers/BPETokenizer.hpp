#pragma once
// The byte-pair model: a piece's characters are merged pair by pair, best merge rank first, into
// vocabulary tokens; pieces outside the vocabulary become byte tokens ("<0xC3>").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {

class BPETokenizer : public PreTrainedTokenizerModel {
public:
    /// Throws TokenizerBuildError ("BPETokenizer requires merges") or TokenizerError.missingVocab.
    BPETokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens& addedTokens);
    ~BPETokenizer() override;

    std::vector<std::string> tokenize(const std::string& text) const override;
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(std::int64_t id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<std::int64_t> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<std::int64_t> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return unknownToken_; }
    std::optional<std::int64_t> unknownTokenId() const override { return unknownTokenId_; }
    bool fuseUnknownTokens() const override { return fuseUnknownTokens_; }

    /// The merge loop on one text: its characters merged by rank, joined by single spaces.
    std::string applyMerges(const std::string& text) const;
    /// The byte tokens of a text, one per UTF-8 byte of each GPT-2 pre-tokenization match.
    static std::vector<std::string> byteFallbackPieces(const std::string& text);
    /// The merge list of a description's "merges" member: each entry's pieces, in order; none
    /// when the member is not a list.
    static std::optional<std::vector<std::vector<std::string>>> mergeList(const Config& merges);

private:
    struct Merges;
    std::unique_ptr<const Merges> merges_;
    std::optional<std::string> bosToken_;
    std::optional<std::int64_t> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<std::int64_t> eosTokenId_;
    std::optional<std::string> unknownToken_;
    std::optional<std::int64_t> unknownTokenId_;
    bool fuseUnknownTokens_ = false;
};

} // namespace quorbel
