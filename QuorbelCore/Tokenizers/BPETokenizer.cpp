/*
 * Splits text into the pieces of a byte-pair vocabulary and translates between pieces and ids. The
 * constructor turns the merge list, the vocabulary and the added tokens into lookup tables held in
 * Merges, and the const methods then only read them. tokenize() joins characters through
 * Merges::apply(), cuts the result at spaces, and spells out a piece that has no usable id as
 * bytes. Two kinds of numbers must not be mixed up: symbol ids are internal indices for merging,
 * while token ids come from the vocabulary and the added tokens.
 */
#include "QuorbelCore/Tokenizers/BPETokenizer.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <string_view>
#include <unordered_map>

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/Gpt2Pattern.hpp"

namespace quorbel {
namespace {

// Marks a character that occurs in no merge. Real symbol ids start at 0, so -1 cannot clash with
// one.
constexpr std::int32_t noSymbol = -1;

// Packs an ordered pair into one key, a in the upper half and b in the lower: (1, 2) gives
// 4294967298, and (2, 1) gives a different key. Going through uint32 keeps a negative b from
// filling the upper half with ones.
std::uint64_t pairKey(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// The characters (grapheme clusters) of a text. Below U+0300 no scalar joins its neighbour
// except CR LF, which covers every byte-level piece without asking the break rules.
std::vector<std::string_view> charactersOf(std::string_view text) {
    bool simple = true;
    for (std::size_t i = 0; i < text.size() && simple; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0xCC || byte == '\r') simple = false;  // 0xCC starts U+0300
    }
    if (!simple) return platform::characters(text);
    std::vector<std::string_view> characters;
    characters.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Limits the length to what is left, so a sequence cut off at the end of the text is taken
        // as it is and not read past.
        const std::size_t take = std::min(length, text.size() - i);
        // The pieces are views into text and are valid only as long as its bytes are.
        characters.push_back(text.substr(i, take));
        i += take;
    }
    return characters;
}

// Hashing that looks texts up by view, without making a string for each lookup.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// Lookup by view needs the equality to be transparent as well as the hash, hence std::equal_to<>
// without a type.
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

} // namespace

struct BPETokenizer::Merges {
    // The rank is the position in the merge list, and a lower rank is merged earlier. The other
    // field is the symbol id of the joined text.
    struct Merge {
        std::int32_t rank;
        std::int32_t merged;
    };
    // symbolIds and symbols are inverses of each other: symbols[id] is the text stored under that
    // id. intern() has to keep them in step.
    TextMap<std::int32_t> symbolIds;
    std::vector<std::string> symbols;
    std::unordered_map<std::uint64_t, Merge> pairs;
    TextMap<std::int64_t> tokensToIds;
    std::unordered_map<std::int64_t, std::string> idsToTokens;

    std::int32_t intern(const std::string& symbol) {
        // The size before the push is the index the new text will get. For a text already known,
        // emplace() changes nothing and the earlier id is returned.
        const auto [found, added] = symbolIds.emplace(symbol, static_cast<std::int32_t>(symbols.size()));
        if (added) symbols.push_back(symbol);
        return found->second;
    }
    std::int32_t idOf(std::string_view symbol) const {
        const auto found = symbolIds.find(symbol);
        return found == symbolIds.end() ? noSymbol : found->second;
    }
    // Returns null when either side is noSymbol or the pair is not listed. The pointer leads into
    // pairs, which apply() leaves unchanged.
    const Merge* merge(std::int32_t a, std::int32_t b) const {
        if (a == noSymbol || b == noSymbol) return nullptr;
        const auto found = pairs.find(pairKey(a, b));
        return found == pairs.end() ? nullptr : &found->second;
    }

    // The merge loop: each round merges every non-overlapping occurrence, leftmost first, of the
    // best-ranked pair present, as a plain rescan of the list would. Pairs wait in a heap by rank
    // and position; an entry is checked against the list when it comes out, so stale entries
    // (a neighbour merged meanwhile) are dropped.
    std::vector<std::string> apply(std::string_view text) const {
        const auto characters = charactersOf(text);
        const std::size_t n = characters.size();
        std::vector<std::string> pieces;
        // With fewer than two characters there is nothing to merge: empty text gives no pieces,
        // and a single character is returned as it stands.
        if (n < 2) {
            if (n == 1) pieces.emplace_back(text);
            return pieces;
        }
        // A doubly linked list kept in a vector, with indices as links and -1 at both ends. A
        // merge extends the left node and unlinks the right one, so positions stay fixed and also
        // tell the order in the text.
        struct Node {
            std::int32_t symbol;
            std::int32_t previous;
            std::int32_t next;
            bool alive;
        };
        std::vector<Node> nodes(n);
        for (std::size_t i = 0; i < n; ++i) {
            nodes[i] = {idOf(characters[i]), static_cast<std::int32_t>(i) - 1,
                        i + 1 < n ? static_cast<std::int32_t>(i + 1) : -1, true};
        }
        struct Entry {
            std::int32_t rank;
            std::int32_t left;
            std::int32_t right;
            // Together with std::greater this puts the lowest rank on top of the heap, and the
            // leftmost position among equal ranks.
            bool operator>(const Entry& other) const {
                return rank != other.rank ? rank > other.rank : left > other.left;
            }
        };
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        // Queues the pair that starts at this node, if there is a right neighbour and the two can
        // merge. Accepts -1, so callers can pass a previous link without checking it.
        const auto consider = [&](std::int32_t left) {
            if (left < 0) return;
            const std::int32_t right = nodes[static_cast<std::size_t>(left)].next;
            if (right < 0) return;
            if (const Merge* found = merge(nodes[static_cast<std::size_t>(left)].symbol, nodes[static_cast<std::size_t>(right)].symbol))
                heap.push({found->rank, left, right});
        };
        for (std::size_t i = 0; i + 1 < n; ++i) consider(static_cast<std::int32_t>(i));

        std::size_t count = n;
        std::vector<Entry> round;
        // With the merges a b (rank 0) and ab c (rank 1), abcab first joins both a b pairs in one
        // round, leaving ab, c, ab. That queues ab c, and the next round gives abc, ab.
        while (!heap.empty() && count > 1) {
            const std::int32_t rank = heap.top().rank;
            round.clear();
            while (!heap.empty() && heap.top().rank == rank) {
                round.push_back(heap.top());
                heap.pop();
            }
            // Entries come out by position already; merge left to right.
            std::vector<std::int32_t> merged;
            for (const auto& entry : round) {
                auto& left = nodes[static_cast<std::size_t>(entry.left)];
                // Drops an entry whose nodes are no longer neighbours. For aaa and the merge a a,
                // the pairs (0, 1) and (1, 2) are both queued; the first merge consumes node 1, so
                // the second is skipped and the result is aa, a.
                if (!left.alive || left.next != entry.right) continue;
                auto& right = nodes[static_cast<std::size_t>(entry.right)];
                // An entry holds positions, not symbols, and a node may have grown since it was
                // queued. Looking the pair up again makes sure that it still has the rank of this
                // round.
                const Merge* found = merge(left.symbol, right.symbol);
                if (!found || found->rank != rank) continue;
                left.symbol = found->merged;
                left.next = right.next;
                if (right.next >= 0) nodes[static_cast<std::size_t>(right.next)].previous = entry.left;
                right.alive = false;
                --count;
                merged.push_back(entry.left);
            }
            // New pairs are queued only after the round, so that they cannot join it. Two merged
            // neighbours may queue the same pair twice, as in abab; once the first copy has
            // merged, the second fails the neighbour check.
            for (const std::int32_t left : merged) {
                if (!nodes[static_cast<std::size_t>(left)].alive) continue;
                consider(nodes[static_cast<std::size_t>(left)].previous);
                consider(left);
            }
        }
        // A node that never merged holds its own character (which may be in no merge at all).
        for (std::int32_t i = 0; i >= 0; i = nodes[static_cast<std::size_t>(i)].next) {
            const auto symbol = nodes[static_cast<std::size_t>(i)].symbol;
            if (symbol == noSymbol)
                pieces.emplace_back(characters[static_cast<std::size_t>(i)]);
            else
                pieces.push_back(symbols[static_cast<std::size_t>(symbol)]);
        }
        return pieces;
    }
};

// Defined here because destroying the owned Merges needs its full definition, which only this
// source file has.
BPETokenizer::~BPETokenizer() = default;

// Reads both forms of a merge entry, the text "a b" and the array ["a", "b"]. Returns nothing if
// merges is not an array. An element of another type is left out and takes no position, so the
// ranks after it move up by one.
std::optional<std::vector<std::vector<std::string>>> BPETokenizer::mergeList(const Config& merges) {
    const auto* elements = merges.arrayElements();
    if (!elements) return std::nullopt;
    std::vector<std::vector<std::string>> list;
    list.reserve(elements->size());
    for (const auto& element : *elements) {
        if (const auto* text = element.binaryString()) {
            std::vector<std::string> pieces;
            const std::string whole = text->string();
            std::size_t start = 0;
            // Cuts at each space, so "a b" gives a and b. Two spaces in a row give an empty piece
            // between them.
            for (std::size_t space = whole.find(' '); space != std::string::npos; space = whole.find(' ', start)) {
                pieces.push_back(whole.substr(start, space - start));
                start = space + 1;
            }
            pieces.push_back(whole.substr(start));
            list.push_back(std::move(pieces));
        } else if (const auto* parts = element.arrayElements()) {
            std::vector<std::string> pieces;
            // Pieces in the array form are taken whole and may contain spaces themselves, which
            // tokenize() later has to cut.
            for (const auto& part : *parts)
                if (const auto* piece = part.binaryString()) pieces.push_back(piece->string());
            list.push_back(std::move(pieces));
        }
    }
    return list;
}

// Throws if the merge list or the vocabulary is missing, and checks the merges first. The tables
// are built in a local object and handed to the member at the end.
BPETokenizer::BPETokenizer(const Config& tokenizerConfig, const Config& tokenizerData, const AddedTokens& addedTokens) {
    const Config model = tokenizerData["model"];
    const auto list = mergeList(model["merges"]);
    if (!list) throw TokenizerBuildError("BPETokenizer requires merges");
    const auto* vocab = model["vocab"].dictionaryMembers();
    if (!vocab) throw TokenizerError::missingVocab();

    auto merges = std::make_unique<Merges>();
    // A merge entry of fewer than two pieces forms no pair and is skipped; it still takes its
    // position, as every listed entry does.
    for (std::size_t rank = 0; rank < list->size(); ++rank) {
        const auto& pieces = (*list)[rank];
        if (pieces.size() < 2) continue;
        const std::int32_t a = merges->intern(pieces[0]);
        const std::int32_t b = merges->intern(pieces[1]);
        const std::int32_t merged = merges->intern(pieces[0] + pieces[1]);
        // Assignment replaces an earlier entry, so a pair listed twice has the rank of its last
        // position. Pieces after the second are ignored.
        merges->pairs[pairKey(a, b)] = {static_cast<std::int32_t>(rank), merged};
    }

    merges->tokensToIds.reserve(vocab->size() + addedTokens.size());
    // An entry whose id is not an integer is skipped.
    for (const auto& [key, value] : *vocab)
        if (const auto id = value.integer()) merges->tokensToIds[key.string()] = *id;
    // Runs after the vocabulary so that an added token overrides the id of an equal text.
    for (const auto& [text, id] : addedTokens) merges->tokensToIds[text] = id;
    // emplace() keeps the first text it meets for an id. If two texts share an id, the iteration
    // order of the map decides which one stays.
    for (const auto& [text, id] : merges->tokensToIds) merges->idsToTokens.emplace(id, text);

    // Gives no id for a token that is not configured or not in the tables. The token text itself
    // is kept by the members either way.
    const auto idOf = [&](const std::optional<std::string>& token) -> std::optional<std::int64_t> {
        if (!token) return std::nullopt;
        const auto found = merges->tokensToIds.find(*token);
        if (found == merges->tokensToIds.end()) return std::nullopt;
        return found->second;
    };
    unknownToken_ = unknownTokenText(tokenizerConfig);
    unknownTokenId_ = idOf(unknownToken_);
    eosToken_ = tokenText(tokenizerConfig["eosToken"]);
    eosTokenId_ = idOf(eosToken_);
    bosToken_ = tokenText(tokenizerConfig["bosToken"]);
    bosTokenId_ = idOf(bosToken_);
    fuseUnknownTokens_ = tokenizerConfig["fuseUnk"].boolean(false);
    // Has to come last, because idOf reads the tables through the local pointer, which is null
    // after the move.
    merges_ = std::move(merges);
}

std::string BPETokenizer::applyMerges(const std::string& text) const {
    std::string joined;
    for (const auto& symbol : merges_->apply(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined += symbol;
    }
    return joined;
}

std::vector<std::string> BPETokenizer::tokenize(const std::string& text) const {
    auto symbols = merges_->apply(text);
    // The merged symbols are split at spaces, empty pieces dropped.
    if (std::any_of(symbols.begin(), symbols.end(), [](const std::string& s) { return s.find(' ') != std::string::npos; })) {
        std::vector<std::string> pieces;
        for (const auto& symbol : symbols) {
            std::size_t start = 0;
            while (start <= symbol.size()) {
                const auto space = symbol.find(' ', start);
                const auto end = space == std::string::npos ? symbol.size() : space;
                if (end > start) pieces.push_back(symbol.substr(start, end - start));
                // No further space means that the last piece has been taken. Otherwise the search
                // goes on behind the space, and the end > start test drops the empty pieces
                // between neighbouring spaces.
                if (space == std::string::npos) break;
                start = space + 1;
            }
        }
        symbols = std::move(pieces);
    }
    std::vector<std::string> tokens;
    tokens.reserve(symbols.size());
    for (auto& piece : symbols) {
        const auto found = merges_->tokensToIds.find(piece);
        // A piece that maps to the unknown id is treated like a missing one, so its bytes are kept
        // instead of being lost in a single unknown token.
        if (found != merges_->tokensToIds.end() && (!unknownTokenId_ || found->second != *unknownTokenId_)) {
            tokens.push_back(std::move(piece));
        } else {
            for (auto& byte : byteFallbackPieces(piece)) tokens.push_back(std::move(byte));
        }
    }
    return tokens;
}

std::vector<std::string> BPETokenizer::byteFallbackPieces(const std::string& text) {
    std::vector<std::string> tokens;
    for (const auto& range : gpt2PatternMatches(text)) {
        for (std::size_t i = range.location; i < range.end(); ++i) {
            char token[8];
            // A token takes 6 characters and a terminator, which fits into 8. The cast to unsigned
            // char keeps bytes from 0x80 up from being sign-extended into more digits.
            std::snprintf(token, sizeof token, "<0x%02X>", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            tokens.emplace_back(token);
        }
    }
    return tokens;
}

// Falls back to the unknown id, so the result is empty only when the text is not in the tables and
// no unknown id was found.
std::optional<std::int64_t> BPETokenizer::convertTokenToId(const std::string& token) const {
    const auto found = merges_->tokensToIds.find(token);
    if (found != merges_->tokensToIds.end()) return found->second;
    return unknownTokenId_;
}

// Unlike the other direction there is no fallback: an id outside the tables gives nothing, not the
// unknown token.
std::optional<std::string> BPETokenizer::convertIdToToken(std::int64_t id) const {
    const auto found = merges_->idsToTokens.find(id);
    if (found == merges_->idsToTokens.end()) return std::nullopt;
    return found->second;
}

} // namespace quorbel
