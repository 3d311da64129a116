#pragma once
// A prefix tree of symbol sequences (characters, for texts). It finds, shortest first, the stored
// sequences that a text begins with. Nodes live in one vector and refer to each other by index.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {

template <class Symbol, class Hash = std::hash<Symbol>>
class Trie {
public:
    struct TrieNode {
        bool isLeaf = false;
        std::unordered_map<Symbol, std::size_t, Hash> children;
    };

    /// The stored sequences that are prefixes of `text`, produced one by one, shortest first.
    class LeavesWithCommonPrefixIterator {
    public:
        LeavesWithCommonPrefixIterator(const Trie& trie, std::vector<Symbol> text) : trie_(&trie), text_(std::move(text)) {}
        /// The next stored prefix, or none when there is no further one.
        std::optional<std::vector<Symbol>> next() {
            while (position_ < text_.size()) {
                const auto& children = trie_->nodes_[node_].children;
                const auto child = children.find(text_[position_]);
                if (child == children.end()) {
                    position_ = text_.size();
                    return std::nullopt;
                }
                seq_.push_back(text_[position_++]);
                node_ = child->second;
                if (trie_->nodes_[node_].isLeaf) return seq_;
            }
            return std::nullopt;
        }

    private:
        const Trie* trie_;
        std::vector<Symbol> text_;
        std::vector<Symbol> seq_;
        std::size_t node_ = 0;
        std::size_t position_ = 0;
    };

    Trie() : nodes_(1) {}

    /// Stores one sequence; an empty one marks the root as a leaf.
    void addSequence(const std::vector<Symbol>& sequence) {
        std::size_t node = 0;
        for (const auto& symbol : sequence) {
            const auto found = nodes_[node].children.find(symbol);
            if (found != nodes_[node].children.end()) {
                node = found->second;
            } else {
                nodes_.emplace_back();
                nodes_[node].children.emplace(symbol, nodes_.size() - 1);
                node = nodes_.size() - 1;
            }
        }
        nodes_[node].isLeaf = true;
    }
    void addSequences(const std::vector<std::vector<Symbol>>& sequences) {
        for (const auto& sequence : sequences) addSequence(sequence);
    }
    LeavesWithCommonPrefixIterator leavesWithCommonPrefix(std::vector<Symbol> text) const {
        return LeavesWithCommonPrefixIterator(*this, std::move(text));
    }
    const TrieNode& root() const { return nodes_.front(); }

private:
    std::vector<TrieNode> nodes_;
};

/// A trie of texts by their characters (compared by their exact bytes).
class CharacterTrie : public Trie<std::string> {
public:
    static std::vector<std::string> charactersOf(std::string_view text) {
        std::vector<std::string> characters;
        for (const auto character : platform::characters(text)) characters.emplace_back(character);
        return characters;
    }
    void addText(std::string_view text) { addSequence(charactersOf(text)); }
    /// The stored texts that `text` begins with, shortest first.
    std::vector<std::string> commonPrefixes(std::string_view text) const {
        std::vector<std::string> prefixes;
        auto leaves = leavesWithCommonPrefix(charactersOf(text));
        while (const auto leaf = leaves.next()) {
            std::string joined;
            for (const auto& character : *leaf) joined += character;
            prefixes.push_back(std::move(joined));
        }
        return prefixes;
    }
};

} // namespace quorbel
