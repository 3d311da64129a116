/*
 * Query and turn are both reduced to lists of normalised characters, with one space between words,
 * and the query's list is slid along each turn's. A parallel list remembers which unit every
 * character came from, so a hit among characters becomes a word range again.
 */
#include "VellacordCore/Library/TranscriptSearch.hpp"

#include <optional>

#include <unicode/uchar.h>

#include "VellacordCore/Library/LibraryText.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// Judges a character by its first scalar alone. U+02BC is tested by itself because Unicode classes
// it as a letter, which the punctuation and symbol masks would let through.
bool isDropped(std::string_view character) {
    const auto scalar = firstScalar(character);
    if (!scalar) return true;
    if (*scalar == 0x02BC) return true;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(*scalar));
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

} // namespace

std::vector<std::string> TranscriptSearch::normalized(std::string_view text) {
    const std::string folded = librarytext::folded(text);
    std::vector<std::string> result;
    for (const auto character : characters(folded))
        if (!isDropped(character)) result.emplace_back(character);
    return result;
}

std::vector<SearchMatch> TranscriptSearch::matches(std::string_view query, const std::vector<SearchTurn>& turns) {
    std::vector<std::string> needle;
    for (const auto& piece : splitAtWhitespace(query)) {
        auto characters = normalized(piece);
        // A piece made only of punctuation vanishes together with its space, so "a - b" searches
        // for "a b". The turn's units are treated alike below, which keeps the two lists
        // comparable.
        if (characters.empty()) continue;
        if (!needle.empty()) needle.emplace_back(" ");
        for (auto& character : characters) needle.push_back(std::move(character));
    }
    std::vector<SearchMatch> result;
    if (needle.empty()) return result;
    for (const auto& turn : turns) {
        std::vector<std::string> haystack;
        std::vector<const SearchUnit*> owner;
        for (const auto& unit : turn.units) {
            auto characters = normalized(unit.text);
            if (characters.empty()) continue;
            if (!haystack.empty()) {
                haystack.emplace_back(" ");
                // The space belongs to no unit, but needs an entry so that both lists keep the
                // same indices.
                owner.push_back(nullptr);
            }
            for (auto& character : characters) {
                haystack.push_back(std::move(character));
                owner.push_back(&unit);
            }
        }
        if (haystack.size() < needle.size()) continue;
        for (std::size_t p = 0; p + needle.size() <= haystack.size();) {
            bool equal = true;
            for (std::size_t i = 0; i < needle.size() && equal; ++i)
                equal = canonicallyEqual(std::string_view(haystack[p + i]), std::string_view(needle[i]));
            if (!equal) {
                ++p;
                continue;
            }
            // A hit may begin or end inside a word; the range still covers the whole first and
            // last units it touches.
            const SearchUnit* first = nullptr;
            const SearchUnit* last = nullptr;
            for (std::size_t i = p; i < p + needle.size(); ++i)
                if (owner[i]) {
                    if (!first) first = owner[i];
                    last = owner[i];
                }
            if (first) result.push_back({turn.id, WordRange{first->words.lowerBound, last->words.upperBound}});
            // Continues behind the hit: "aa" in "aaaa" is found at 0 and 2, not at 1.
            p += needle.size();
        }
    }
    return result;
}

int TranscriptSearch::index(const std::optional<SearchMatch>& match, const std::vector<SearchMatch>& matches) {
    if (!match) return 0;
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (matches[i] == *match) return static_cast<int>(i);
    return 0;
}

int TranscriptSearch::step(int position, int step, int count) {
    if (count <= 0) return 0;
    // The remainder takes the sign of the dividend in C++, hence the added count: position 0, step
    // -1 and count 5 give -1, then 4.
    return ((position + step) % count + count) % count;
}

} // namespace vellacord
