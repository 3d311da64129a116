#pragma once
// Vocabulary terms indexed by the edit distance of their lower-cased texts, so that the terms
// within a few edits of a word are found without comparing it with every term.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"

namespace halvenmoor {

class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        std::string normalizedText;
        std::int64_t distance = 0;
        bool operator==(const SearchResult&) const = default;
    };

    /// The first term is the root; the shape depends only on the order of the terms.
    explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);

    /// Every term whose lower-cased text lies within `maxDistance` edits of the lower-cased
    /// query (not trimmed), in traversal order (no meaning; callers sort).
    std::vector<SearchResult> search(std::string_view query, std::int64_t maxDistance) const;

    bool isEmpty() const { return root_ == nullptr; }
    /// The number of terms given, duplicates included.
    std::int64_t count() const { return termCount_; }

private:
    struct Node {
        CustomVocabularyTerm term;
        std::string normalizedText;
        std::map<std::int64_t, std::unique_ptr<Node>> children;
    };
    using Pair = std::pair<const CustomVocabularyTerm*, std::string>;
    static std::unique_ptr<Node> buildNode(std::vector<Pair> pairs);

    std::unique_ptr<Node> root_;
    std::int64_t termCount_ = 0;
};

} // namespace halvenmoor
