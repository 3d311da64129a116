#pragma once
// The unigram model: every vocabulary piece has a score, and a piece of text is cut into the
// pieces whose scores sum highest (a lattice of candidates found through a trie, best path by
// Viterbi). Ties go to the path whose last piece starts earliest.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {

/// Candidate pieces of one text and the best path through them. Nodes live in one arena and
/// refer to their predecessor by index.
class TokenLattice {
public:
    struct Node {
        std::int64_t tokenId = 0;
        std::int64_t startOffset = 0;
        std::int64_t length = 0;
        float score = 0;
        std::optional<std::size_t> prev;
        float backtraceScore = 0;
        std::string description() const;
    };

    /// `characterOffsets` are the byte offsets of the sentence's characters, its end included.
    TokenLattice(std::string sentence, std::vector<std::size_t> characterOffsets, std::int64_t bosTokenId, std::int64_t eosTokenId);

    void addNode(std::int64_t startOffset, std::int64_t length, float score, std::int64_t tokenId);
    /// The best path's nodes, start and end excluded, left to right.
    std::vector<Node> bestPath();
    std::vector<std::string> bestPathPieces();
    const std::vector<Node>& nodes() const { return nodes_; }

private:
    std::string sentence_;
    std::vector<std::size_t> offsets_;
    std::vector<Node> nodes_;
    std::vector<std::vector<std::size_t>> beginNodes_;
    std::vector<std::vector<std::size_t>> endNodes_;
};

class UnigramTokenizer : public PreTrainedTokenizerModel {
public:
    struct SentencePieceToken {
        std::string token;
        float score = 0;
    };

    /// Throws TokenizerError.missingVocab or .malformedVocab. `addedTokens` are not used.
    UnigramTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens& addedTokens);
    ~UnigramTokenizer() override;

    std::vector<std::string> tokenize(const std::string& text) const override;
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(std::int64_t id) const override;
    std::optional<std::string> bosToken() const override { return std::string(" "); }
    std::optional<std::int64_t> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<std::int64_t> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return unknownPiece_.token; }
    std::optional<std::int64_t> unknownTokenId() const override { return unknownTokenId_; }
    bool fuseUnknownTokens() const override { return true; }

    float minScore() const { return minScore_; }

private:
    struct Index;
    std::vector<SentencePieceToken> vocab_;
    SentencePieceToken unknownPiece_;
    std::optional<std::int64_t> unknownTokenId_;
    float minScore_ = 999;
    std::unique_ptr<const Index> index_;
    std::optional<std::int64_t> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<std::int64_t> eosTokenId_;
};

/// The assembly's name for a unigram model described by a T5 configuration.
class T5Tokenizer : public UnigramTokenizer {
public:
    using UnigramTokenizer::UnigramTokenizer;
};

} // namespace quorbel
