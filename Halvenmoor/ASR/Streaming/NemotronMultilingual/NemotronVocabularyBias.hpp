#pragma once
// Steers the multilingual Nemotron recognizer's greedy token choice towards a user's custom
// vocabulary. Each term and alias is written in the tokenizer's piece alphabet (lower case,
// composed, "▁" before each word) and kept in a character trie; the bias keeps the tail of the
// decoded text and offers, before each decision, the tokens that start a term or continue one
// whose beginning the tail ends with, each with a logit bonus.

#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

class NemotronVocabularyBias {
public:
    struct TrieNode {
        std::map<char32_t, std::unique_ptr<TrieNode>> children;
        /// Every entry whose piece form has this node's path as a prefix, in entry order.
        std::vector<std::size_t> entryIndices;
    };
    struct Entry {
        std::vector<char32_t> pieceForm;
        float boost = 0;
        bool operator==(const Entry&) const = default;
    };
    struct Candidate {
        std::int64_t tokenId = 0;
        float boost = 0;
        bool operator==(const Candidate&) const = default;
    };
    /// Token id to the largest bonus offered for it.
    using CandidateMap = std::map<std::int64_t, float>;

    static constexpr float weightLimit = 6.0F;
    static constexpr char32_t wordMarker = U'\u2581';

    /// None when no term yields an entry. `vocabulary` maps token ids to their pieces.
    static std::unique_ptr<NemotronVocabularyBias> make(const std::vector<CustomVocabularyTerm>& terms,
                                                        const std::map<std::int64_t, std::string>& vocabulary,
                                                        float defaultBoost);

    /// A token was emitted: its piece joins the tail (ids without a piece change nothing).
    void observe(std::int64_t tokenId);
    /// Forgets the decoded text.
    void reset();
    /// The candidates for the next decision; computed once per tail change.
    const std::vector<Candidate>& nextTokenBonuses();

    /// The forms of a term that survive the length rule, with the term's bonus; none when the
    /// bonus is not positive. The bonus is the term's weight when at most 6.0, else the default.
    struct SurfaceForms {
        std::vector<std::string> forms;
        float boost = 0;
    };
    static SurfaceForms surfaceForms(const CustomVocabularyTerm& term, float defaultBoost);
    /// Lower-cased, composed, white space dropped, "▁" before each word unless the text begins
    /// with a CJK, kana or Hangul scalar.
    static std::vector<char32_t> pieceForm(const std::string& text);
    /// Adds every vocabulary token whose piece equals a prefix of `pieceForm` from `offset` on.
    static void addContinuations(const std::vector<char32_t>& pieceForm, std::size_t offset,
                                 const std::map<std::string, std::vector<std::int64_t>>& idsByPiece,
                                 CandidateMap& candidates, float boost);
    static bool isCjkScalar(char32_t scalar);

    const std::vector<Entry>& entries() const { return entries_; }
    const CandidateMap& freshStartCandidates() const { return freshStartCandidates_; }
    const std::vector<char32_t>& tail() const { return tail_; }
    std::size_t tailCap() const { return tailCap_; }

private:
    NemotronVocabularyBias() = default;

    std::vector<Entry> entries_;
    TrieNode trieRoot_;
    CandidateMap freshStartCandidates_;
    std::map<std::string, std::vector<std::int64_t>> idsByPiece_;
    std::map<std::int64_t, std::string> pieceById_;
    std::vector<char32_t> tail_;
    std::size_t tailCap_ = 0;
    std::optional<std::vector<Candidate>> cached_;
};

/// The names the bias-flip line gives the two tokens.
using NemotronTokenNamer = std::function<std::string(std::int64_t tokenId)>;

/// The token chosen from `count` float logits: the first index of the largest value, unless a
/// candidate of `bias` scores strictly more with its bonus added. A change is written to
/// standard error as "bias-flip: …" when HALVENMOOR_BIAS_LOG is on (read once per process).
std::int64_t nemotronBiasedBestToken(const float* logits, std::size_t count, NemotronVocabularyBias* bias,
                                     const NemotronTokenNamer& fromName, const NemotronTokenNamer& toName);

/// HALVENMOOR_BIAS_LOG: on when set, not empty, not "0" and not "false" in any case.
bool nemotronBiasLogSwitch(const std::optional<std::string>& value);

} // namespace halvenmoor
