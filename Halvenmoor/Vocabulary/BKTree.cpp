/*
 * Builds a tree in which each child hangs under its edit distance to the parent, and searches it
 * by skipping branches whose distance rules them out. Building and searching must use the same
 * distance function and lower-casing, or matches are lost.
 */
#include "Halvenmoor/Vocabulary/BKTree.hpp"

#include "Halvenmoor/Vocabulary/StringUtils.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms) : termCount_(static_cast<std::int64_t>(terms.size())) {
    std::vector<Pair> pairs;
    pairs.reserve(terms.size());
    for (const auto& term : terms) pairs.emplace_back(&term, term.textLowercased);
    root_ = buildNode(std::move(pairs));
}

// The first pair becomes the node and the rest are grouped by distance to it, so each call handles
// fewer pairs and the recursion ends. Equal texts land under distance 0 and are kept.
std::unique_ptr<BKTree::Node> BKTree::buildNode(std::vector<Pair> pairs) {
    if (pairs.empty()) return nullptr;
    auto node = std::make_unique<Node>(Node{*pairs.front().first, pairs.front().second, {}});
    std::map<std::int64_t, std::vector<Pair>> groups;
    for (std::size_t index = 1; index < pairs.size(); ++index) {
        const auto distance = StringUtils::levenshteinDistance(pairs[index].second, node->normalizedText);
        groups[distance].push_back(std::move(pairs[index]));
    }
    for (auto& [distance, group] : groups) node->children[distance] = buildNode(std::move(group));
    return node;
}

std::vector<BKTree::SearchResult> BKTree::search(std::string_view query, std::int64_t maxDistance) const {
    std::vector<SearchResult> results;
    if (!root_ || maxDistance < 0) return results;
    const std::string lowered = platform::lowercased(query);
    std::vector<const Node*> stack{root_.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        const auto distance = StringUtils::levenshteinDistance(lowered, node->normalizedText);
        if (distance <= maxDistance) results.push_back({node->term, node->normalizedText, distance});
        // By the triangle inequality a match can only lie under keys within `maxDistance` of this
        // node's distance: at distance 3 with limit 1, only children 2 to 4 are visited.
        const auto low = std::max<std::int64_t>(0, distance - maxDistance);
        for (auto child = node->children.lower_bound(low);
             child != node->children.end() && child->first <= distance + maxDistance; ++child)
            stack.push_back(child->second.get());
    }
    return results;
}

} // namespace halvenmoor
