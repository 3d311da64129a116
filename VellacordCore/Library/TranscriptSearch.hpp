#pragma once
// The review window's phrase search: finds a phrase across the words of each turn, ignoring case,
// diacritics, punctuation and symbols, and reports each occurrence as a turn and word range.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcript/WordRange.hpp"

namespace vellacord {

struct SearchUnit {
    std::string text;
    WordRange words;
    bool operator==(const SearchUnit&) const = default;
};

struct SearchTurn {
    int id = 0;
    std::vector<SearchUnit> units;
    bool operator==(const SearchTurn&) const = default;
};

struct SearchMatch {
    int turn = 0;
    WordRange words;
    bool operator==(const SearchMatch&) const = default;
};

struct TranscriptSearch {
    /// The characters of the folded text without punctuation, symbols and U+02BC.
    static std::vector<std::string> normalized(std::string_view text);
    /// Every occurrence, turn by turn, left to right, never overlapping within a turn.
    static std::vector<SearchMatch> matches(std::string_view query, const std::vector<SearchTurn>& turns);
    /// The position of the match in the list; 0 when absent or not there.
    static int index(const std::optional<SearchMatch>& match, const std::vector<SearchMatch>& matches);
    /// (position + step) modulo count, always in 0 ... count - 1; 0 when count is 0 or less.
    static int step(int position, int step, int count);
};

} // namespace vellacord
