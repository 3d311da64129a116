#pragma once
// Identifiers without a fixed shape (names, streets, cities, ...) found by the token-classification
// model: the text is tokenized, cut into overlapping word-aligned windows, run window by window,
// and each token's best label is grouped into entities by its B-/I- tag and repaired.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PIICore/Span.hpp"
#include "PIICore/WordPieceTokenizer.hpp"

namespace pii {

class NerModel;

/// The most tokens of text in one window (the two marker tokens come on top).
inline constexpr std::size_t nerTokenBudget = 500;
/// The fewest tokens consecutive windows share, where the words allow it.
inline constexpr std::size_t nerTokenOverlap = 64;

/// A half-open range of token indices.
struct TokenWindow {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const TokenWindow&) const = default;
};

/// Windows of at most `budget` tokens that never cut a word (a longer word gets a window of its
/// own), each starting at least `overlap` tokens before the previous one ended.
std::vector<TokenWindow> planWindows(const std::vector<Token>& tokens, std::size_t budget, std::size_t overlap);

/// A token the model tagged with something other than "O".
struct TokenPrediction {
    std::string label; // the model's label name, with its B-/I- prefix
    double score = 0;
    std::string piece;
    int start = 0;
    int end = 0;
};

/// Consecutive predictions grouped into one identifier.
struct Entity {
    std::string group; // the label name without prefix
    double score = 0;  // mean of the tokens' scores
    int start = 0;
    int end = 0;
    bool operator==(const Entity&) const = default;
};

std::vector<Entity> groupEntities(const std::vector<TokenPrediction>& predictions);

/// The spans of one window's entities (unknown names and weak entities dropped), repaired.
std::vector<Span> entitySpans(const std::vector<Entity>& entities, std::u16string_view text, double minScore);

/// The identifier label of a model entity name ("GIVEN_NAME", "given_name", "GIVENNAME", ...).
std::optional<PiiLabel> labelForEntity(std::string_view group);

class NerDetector {
public:
    NerDetector(WordPieceTokenizer tokenizer, std::shared_ptr<const NerModel> model, double minScore);

    /// Model spans in `text` (UTF-16 offsets into it), source `ner`. Throws what the model run
    /// throws; nothing is returned for the text then.
    std::vector<Span> detect(std::u16string_view text) const;

    /// One run over the markers and the vocabulary's largest id: throws when the model does not
    /// fit the label list or the vocabulary.
    void probe() const;

    const WordPieceTokenizer& tokenizer() const { return tokenizer_; }
    const NerModel& model() const { return *model_; }
    double minScore() const { return minScore_; }

private:
    WordPieceTokenizer tokenizer_;
    std::shared_ptr<const NerModel> model_;
    double minScore_;
};

} // namespace pii
