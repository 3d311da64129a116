/*
 * Cuts text into the vocabulary pieces whose scores add up highest. The constructor reads the
 * vocabulary once and builds an Index, made of a map from text to id and a byte trie, which is
 * only read afterwards. Each call of tokenize fills a fresh TokenLattice with the pieces the trie
 * finds at each character and asks it for the best path. The trie works in bytes and the lattice
 * in characters, so offsets are translated on the way in and back when the pieces are cut out.
 */
#include "QuorbelCore/Tokenizers/UnigramTokenizer.hpp"

#include <charconv>
#include <unordered_map>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {
namespace {

std::string shortest(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

} // namespace

std::string TokenLattice::Node::description() const {
    return "TokenLatticeNode(tokenId: " + std::to_string(tokenId) + ", startOffset: " + std::to_string(startOffset) +
           ", length: " + std::to_string(length) + ", score: " + shortest(score) + ", prev: " + (prev ? "true" : "false") +
           ", backtraceScore: " + shortest(backtraceScore) + ")";
}

TokenLattice::TokenLattice(std::string sentence, std::vector<std::size_t> characterOffsets, std::int64_t bosTokenId, std::int64_t eosTokenId)
    : sentence_(std::move(sentence)), offsets_(std::move(characterOffsets)) {
    const std::size_t n = offsets_.empty() ? 0 : offsets_.size() - 1;
    beginNodes_.resize(n + 1);
    endNodes_.resize(n + 1);
    // The start node must have index 0 and the end node index 1, because the two position lists
    // below name them by number. Both have score 0, so they add nothing to a path's sum.
    nodes_.push_back({bosTokenId, 0, 0, 0, std::nullopt, 0});
    nodes_.push_back({eosTokenId, static_cast<std::int64_t>(n), 0, 0, std::nullopt, 0});
    beginNodes_[n].push_back(1);
    endNodes_[0].push_back(0);
}

// Offset and length count characters, not bytes. Their sum must not exceed the character count,
// because both ends index the position lists directly.
void TokenLattice::addNode(std::int64_t startOffset, std::int64_t length, float score, std::int64_t tokenId) {
    const std::size_t index = nodes_.size();
    nodes_.push_back({tokenId, startOffset, length, score, std::nullopt, 0});
    beginNodes_[static_cast<std::size_t>(startOffset)].push_back(index);
    endNodes_[static_cast<std::size_t>(startOffset + length)].push_back(index);
}

std::vector<TokenLattice::Node> TokenLattice::bestPath() {
    const std::size_t n = beginNodes_.size() - 1;
    // Going left to right means that a node of length 1 or more ending here began earlier and
    // already has its final backtraceScore.
    for (std::size_t position = 0; position <= n; ++position) {
        // A position where nothing begins makes the whole path empty, even if other nodes span it.
        if (beginNodes_[position].empty()) return {};
        for (const std::size_t right : beginNodes_[position]) {
            auto& node = nodes_[right];
            node.prev.reset();
            std::optional<std::size_t> best;
            float bestScore = 0;
            for (const std::size_t left : endNodes_[position]) {
                const float score = nodes_[left].backtraceScore + node.score;
                // The strict comparison keeps the first of equal candidates, and tokenize adds
                // nodes by rising start. With "ab" at -3, "a" at -1 and "b" at -2, both ways to
                // reach position 2 sum to -3, and "ab" stays because it was added first.
                if (!best || score > bestScore) {
                    best = left;
                    bestScore = score;
                }
            }
            if (best) {
                node.prev = best;
                node.backtraceScore = bestScore;
            }
        }
    }
    std::vector<Node> path;
    // The constructor put the end node first at position n. Starting from its predecessor leaves
    // it out, and the walk stops before the start node, which has no predecessor.
    std::optional<std::size_t> current = nodes_[beginNodes_[n].front()].prev;
    while (current && nodes_[*current].prev) {
        path.push_back(nodes_[*current]);
        current = nodes_[*current].prev;
    }
    return {path.rbegin(), path.rend()};
}

std::vector<std::string> TokenLattice::bestPathPieces() {
    std::vector<std::string> pieces;
    for (const auto& node : bestPath()) {
        // Cutting from the sentence gives an unknown character its own text, not that of the
        // unknown piece. For "aé" the byte offsets are 0, 1 and 3, so a node at character 1 with
        // length 1 takes the two bytes from 1.
        const std::size_t begin = offsets_[static_cast<std::size_t>(node.startOffset)];
        const std::size_t end = offsets_[static_cast<std::size_t>(node.startOffset + node.length)];
        pieces.push_back(sentence_.substr(begin, end - begin));
    }
    return pieces;
}

// The pieces by text, and a byte trie of them: a child per (node, byte), a piece id per node
// where a piece ends.
struct UnigramTokenizer::Index {
    std::unordered_map<std::string, std::int64_t> tokensToIds;
    std::unordered_map<std::uint64_t, std::int32_t> children;
    std::vector<std::int64_t> pieceAt{-1};

    void add(const std::string& text, std::int64_t id) {
        std::int32_t node = 0;
        for (const char byte : text) {
            // The node number sits above the low 8 bits, which hold the byte: node 3 and byte 0x61
            // give 3 * 256 + 97 = 865. The unsigned cast keeps bytes above 127 from spilling into
            // the node's bits.
            const std::uint64_t key = (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(byte);
            const auto [found, added] = children.emplace(key, static_cast<std::int32_t>(pieceAt.size()));
            if (added) pieceAt.push_back(-1);
            node = found->second;
        }
        // The first id stays for a repeated text, in agreement with tokensToIds. An empty text
        // marks only the root, which tokenize never reads, so it cannot match.
        if (pieceAt[static_cast<std::size_t>(node)] < 0) pieceAt[static_cast<std::size_t>(node)] = id;
    }
};

// Defined here, where Index is complete, because unique_ptr needs the full type to delete it.
UnigramTokenizer::~UnigramTokenizer() = default;

UnigramTokenizer::UnigramTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens&) {
    const Config model = tokenizerData["model"];
    const auto* elements = model["vocab"].arrayElements();
    if (!elements) throw TokenizerError::missingVocab();
    vocab_.reserve(elements->size());
    for (const auto& element : *elements) {
        const auto* parts = element.arrayElements();
        if (!parts || parts->empty()) throw TokenizerError::malformedVocab();
        const auto* text = parts->front().binaryString();
        const Config& last = parts->back();
        const bool numeric = last.kind() == Config::Kind::integer || last.kind() == Config::Kind::floating;
        if (!text || !numeric) throw TokenizerError::malformedVocab();
        vocab_.push_back({text->string(), *last.floating()});
    }
    for (const auto& piece : vocab_)
        if (piece.score < minScore_) minScore_ = piece.score;

    // An unknown id outside the vocabulary names no piece: the description is refused.
    const auto unkId = model["unkId"].integer();
    if (!unkId || *unkId < 0 || *unkId >= static_cast<std::int64_t>(vocab_.size())) throw TokenizerError::malformedVocab();
    unknownTokenId_ = *unkId;
    // At 10 below the lowest score, an unknown character loses to a listed piece covering just
    // that character: a lowest score of -12.5 gives -22.5.
    unknownPiece_ = {vocab_[static_cast<std::size_t>(*unkId)].token, minScore_ - 10};

    auto index = std::make_unique<Index>();
    index->tokensToIds.reserve(vocab_.size());
    // A text listed twice keeps its first id.
    for (std::size_t id = 0; id < vocab_.size(); ++id) {
        index->tokensToIds.emplace(vocab_[id].token, static_cast<std::int64_t>(id));
        index->add(vocab_[id].token, static_cast<std::int64_t>(id));
    }
    if (const auto found = index->tokensToIds.find(" "); found != index->tokensToIds.end()) bosTokenId_ = found->second;
    eosToken_ = tokenizerConfig["eosToken"].string();
    if (eosToken_)
        if (const auto found = index->tokensToIds.find(*eosToken_); found != index->tokensToIds.end()) eosTokenId_ = found->second;
    index_ = std::move(index);
}

std::vector<std::string> UnigramTokenizer::tokenize(const std::string& text) const {
    std::vector<std::size_t> offsets = platform::characterBoundaries(std::string_view(text));
    const std::size_t n = offsets.size() - 1;
    // Byte offset to character index, for the ends of trie matches.
    std::unordered_map<std::size_t, std::size_t> characterAt;
    characterAt.reserve(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) characterAt.emplace(offsets[i], i);

    // The path does not depend on these two ids, so 0 serves when one is missing.
    TokenLattice lattice(text, offsets, bosTokenId_.value_or(0), eosTokenId_.value_or(0));
    for (std::size_t start = 0; start < n; ++start) {
        bool singleCharacter = false;
        std::int32_t node = 0;
        for (std::size_t byte = offsets[start]; byte < text.size(); ++byte) {
            const std::uint64_t key = (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(text[byte]);
            const auto child = index_->children.find(key);
            if (child == index_->children.end()) break;
            node = child->second;
            const std::int64_t id = index_->pieceAt[static_cast<std::size_t>(node)];
            if (id < 0) continue;
            // A piece counts only where it ends on a character boundary of the text.
            const auto end = characterAt.find(byte + 1);
            if (end == characterAt.end()) continue;
            const auto length = static_cast<std::int64_t>(end->second - start);
            lattice.addNode(static_cast<std::int64_t>(start), length, vocab_[static_cast<std::size_t>(id)].score, id);
            singleCharacter = singleCharacter || length == 1;
        }
        // Every start needs a node of length 1, or the lattice could have a gap. If "ab" is the
        // only match in the text "ab" and the lowest score is -3, two unknown characters sum to
        // -26, so "ab" still wins.
        if (!singleCharacter) lattice.addNode(static_cast<std::int64_t>(start), 1, unknownPiece_.score, unknownTokenId_.value_or(0));
    }
    return lattice.bestPathPieces();
}

// Text outside the vocabulary gets the unknown id and never none, since the constructor throws
// when there is no valid unknown id.
std::optional<std::int64_t> UnigramTokenizer::convertTokenToId(const std::string& token) const {
    const auto found = index_->tokensToIds.find(token);
    if (found != index_->tokensToIds.end()) return found->second;
    return unknownTokenId_;
}

std::optional<std::string> UnigramTokenizer::convertIdToToken(std::int64_t id) const {
    if (id < 0 || id >= static_cast<std::int64_t>(vocab_.size())) return std::nullopt;
    return vocab_[static_cast<std::size_t>(id)].token;
}

} // namespace quorbel
