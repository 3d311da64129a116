/*
 * Finds the cheapest way to cut a text into dictionary and unknown words with a Viterbi search
 * over byte offsets. One left-to-right pass builds nodes, each linked to its best predecessor, and
 * files them in endMap under the offset where they end, which is how a later character finds what
 * may come before it. The words are then read backwards from the cheapest node at the end of the
 * text. All working state is local to tokenize.
 */
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseTokenizer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

struct LatticeCandidate {
    std::int64_t byteLength = 0, leftID = 0, rightID = 0, cost = 0, featureOffset = 0;
    bool isUnknown = false;
};

// cost is the total from the start of the text through this word, not the word's own cost. The
// default values describe the start node at index 0, whose previous of -1 means no predecessor.
struct LatticeNode {
    std::size_t start = 0, end = 0;
    std::int64_t cost = 0, rightID = 0, featureOffset = -1;
    bool isUnknown = false;
    int charType = 0;
    std::int64_t previous = -1;
};

struct LatticeCharacter {
    std::size_t offset = 0, length = 0;
    char32_t scalar = 0;
};

// Gets each length by encoding the scalar again, so offsets match the input only when it is
// well-formed UTF-8. For "aあ" the entries are offset 0 length 1 and offset 1 length 3.
std::vector<LatticeCharacter> latticeCharacters(std::string_view bytes) {
    std::vector<LatticeCharacter> out;
    std::size_t offset = 0;
    for (const char32_t scalar : platform::scalars(bytes)) {
        std::string encoded;
        platform::appendUtf8(encoded, scalar);
        const std::size_t length = encoded.size();
        out.push_back({offset, length, scalar});
        offset += length;
    }
    return out;
}

} // namespace

JapaneseTokenizer::JapaneseTokenizer(std::shared_ptr<const JapaneseMecabDictionary> dictionary)
    : dictionary_(std::move(dictionary)) {}

std::vector<JapaneseTokenizer::Word> JapaneseTokenizer::tokenize(std::string_view input) const {
    std::vector<Word> words;
    if (input.empty()) return words;
    // Ill-formed bytes read as U+FFFD, so every scalar's offset is that of its UTF-8 form.
    const std::string valid = platform::isWellFormedUtf8(input) ? std::string(input) : platform::validUtf8(input);
    const std::string_view text = valid;
    const auto& dict = *dictionary_;
    const auto chars = latticeCharacters(text);
    std::vector<LatticeNode> nodes{LatticeNode{}};
    std::map<std::size_t, std::vector<std::size_t>> endMap{{0, {0}}};

    for (std::size_t ci = 0; ci < chars.size(); ++ci) {
        const auto& ch = chars[ci];
        const auto reached = endMap.find(ch.offset);
        if (reached == endMap.end() || reached->second.empty()) continue;
        const std::vector<std::size_t> predecessors = reached->second;
        // Whitespace gets no node of its own: whatever ended before it also counts as ending after
        // it, so the words on both sides connect directly.
        if (platform::isWhiteSpaceScalar(ch.scalar)) {
            auto& after = endMap[ch.offset + ch.length];
            after.insert(after.end(), predecessors.begin(), predecessors.end());
            continue;
        }
        std::vector<LatticeCandidate> candidates;
        for (const auto& entry : dict.system().lookup(text, ch.offset))
            candidates.push_back({entry.byteLength, entry.leftID, entry.rightID, entry.cost, entry.featureOffset, false});
        const std::uint32_t info = dict.characterInfo(ch.scalar);
        const int d = static_cast<int>((info >> 18) & 0xFF);
        // Unknown-word candidates are added when the dictionary has nothing here, or when bit 31
        // asks for them regardless.
        if (candidates.empty() || (info >> 31) != 0) {
            // The bit of this character's default category. The bound keeps the shift within 32
            // bits, and an index from 18 to 31 gives 0, which matches no character and leads to
            // the single-character fallback below.
            const std::uint32_t mask = d <= 31 ? (1u << d) & 0x3FFFF : 0;
            const auto sharesMask = [&](std::size_t index) {
                return (dict.characterInfo(chars[index].scalar) & 0x3FFFF & mask) != 0;
            };
            // Candidate byte lengths; the set drops repeats that the two rules can produce. With
            // three matching 3-byte characters, grouping gives 9 and a fixed count of 2 gives 3
            // and 6, so three lengths are tried.
            std::set<std::size_t> lengths;
            if ((info >> 30) & 1) {
                std::size_t total = 0;
                for (std::size_t k = ci; k < chars.size() && sharesMask(k); ++k) total += chars[k].length;
                if (total > 0) lengths.insert(total);
            }
            const std::size_t fixed = (info >> 26) & 0xF;
            std::size_t span = 0;
            for (std::size_t j = 1; j <= fixed; ++j) {
                const std::size_t k = ci + j - 1;
                if (k >= chars.size() || !sharesMask(k)) break;
                span += chars[k].length;
                lengths.insert(span);
            }
            if (lengths.empty()) lengths.insert(ch.length);
            const auto& names = dict.categoryNames();
            const std::string name = static_cast<std::size_t>(d) < names.size() ? names[static_cast<std::size_t>(d)] : "DEFAULT";
            const auto templates = dict.unknown().exactLookup(name);
            for (const std::size_t length : lengths)
                for (const auto& entry : templates)
                    candidates.push_back({static_cast<std::int64_t>(length), entry.leftID, entry.rightID, entry.cost,
                                          entry.featureOffset, true});
        }
        for (const auto& candidate : candidates) {
            std::optional<std::size_t> best;
            std::int64_t bestTotal = 0;
            for (const std::size_t index : predecessors) {
                const auto& previous = nodes[index];
                const std::int64_t total =
                    previous.cost + candidate.cost + dict.connectionCost(previous.rightID, candidate.leftID);
                // The strict comparison keeps the earliest listed predecessor on a tie.
                if (!best || total < bestTotal) {
                    best = index;
                    bestTotal = total;
                }
            }
            if (!best) continue;
            const std::size_t end = ch.offset + static_cast<std::size_t>(candidate.byteLength);
            nodes.push_back({ch.offset, end, bestTotal, candidate.rightID, candidate.featureOffset, candidate.isUnknown, d,
                             static_cast<std::int64_t>(*best)});
            endMap[end].push_back(nodes.size() - 1);
        }
    }

    const auto atEnd = endMap.find(text.size());
    if (atEnd == endMap.end()) return words;
    std::optional<std::size_t> final;
    std::int64_t finalTotal = 0;
    for (const std::size_t index : atEnd->second) {
        // The start node reaches the end when the text is only whitespace; it is no word, so the
        // result stays empty.
        if (index == 0) continue;
        const std::int64_t total = nodes[index].cost + dict.connectionCost(nodes[index].rightID, 0);
        if (!final || total < finalTotal) {
            final = index;
            finalTotal = total;
        }
    }
    if (!final) return words;
    std::vector<std::size_t> path;
    // Stops before index 0, the start node. A predecessor has a lower index than its node, so the
    // walk ends.
    for (std::int64_t index = static_cast<std::int64_t>(*final); index >= 1; index = nodes[static_cast<std::size_t>(index)].previous)
        path.push_back(static_cast<std::size_t>(index));
    std::reverse(path.begin(), path.end());
    for (const std::size_t index : path) {
        const auto& node = nodes[index];
        Word word;
        word.surface = std::string(text.substr(node.start, node.end - node.start));
        // An unknown word's featureOffset comes from dict.unknown(), so it must not be looked up
        // in dict.system().
        if (!node.isUnknown) {
            const auto fields = dict.system().features(node.featureOffset);
            word.pron = fields[1];
            word.kana = fields[2];
        }
        word.charType = node.charType;
        word.isUnknown = node.isUnknown;
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace halvenmoor
