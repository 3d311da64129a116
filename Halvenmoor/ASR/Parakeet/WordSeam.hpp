#pragma once
// Grouping vocabulary pieces into words, and the reconciliation at the seam between a restarted
// streaming window and the tokens already emitted for the stream: which trailing previous tokens
// to drop (a cut last word decoded again in full) and which leading current tokens repeat what
// was already kept. Also the token-level overlap searches of the seam merge.
//
// A boundary piece begins with "▁" or a space; other pieces (punctuation, apostrophes, hyphens,
// continuations) join the word before them. Timestamps handed to the reconciliation are global
// encoder frames.

#include "Halvenmoor/ASR/Parakeet/ASRConstants.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor {

/// Without one leading "▁" and trimmed of whitespace, not empty and all punctuation.
bool isPunctuationOnly(const std::string& piece);
/// Begins with "▁" or a space.
bool isBoundaryPiece(const std::string& piece);
/// Whether a word starts at `index` (inside the list).
bool startsWord(const std::vector<std::string>& pieces, std::size_t index);
/// Exclusive end of the word that starts at `start`.
std::size_t wordEnd(const std::vector<std::string>& pieces, std::size_t start);
/// The last boundary piece's index, only when above 0.
std::optional<std::size_t> lastWordStartIndex(const std::vector<std::string>& pieces);
/// The pieces of the first word; empty when no piece starts one.
std::vector<std::string> firstWordPieces(const std::vector<std::string>& pieces);
/// Joined, "▁" as a space, "’" as "'", lower-cased, trimmed of whitespace and punctuation at
/// both ends: «▁Don’t» and «don't,» both give «don't».
std::string normalizedWordKey(const std::vector<std::string>& pieces, std::size_t begin, std::size_t end);
std::string normalizedWordKey(const std::vector<std::string>& pieces);

struct SeamWord {
    std::string key;
    int timestamp = 0;
    bool operator==(const SeamWord&) const = default;
};

/// The words among the first min(limit, pieces, timestamps) pieces with their start frames; a
/// word crossing the limit is cut there.
std::vector<SeamWord> seamWords(const std::vector<std::string>& pieces, const std::vector<int>& timestamps,
                                std::size_t limit);

struct WordSeamDrops {
    /// Trailing previous tokens to remove.
    std::size_t dropPrevious = 0;
    /// Leading current tokens to remove.
    std::size_t dropCurrent = 0;
    bool operator==(const WordSeamDrops&) const = default;
};

struct WordSeamInput {
    std::vector<int> previousTokens;
    std::vector<int> previousTimestamps;
    /// Index of the previous last word's first piece.
    std::size_t anchorIndex = 0;
    std::vector<int> currentTokens;
    std::vector<int> currentTimestamps;
    std::vector<std::string> currentPieces;
    std::vector<std::string> previousPieces;
    std::vector<std::string> suppressedPieces;
    std::vector<int> suppressedTimestamps;
    int restartMargin = 5;
    int matchWindow = 10;
};

WordSeamDrops reconcileWordSeam(const WordSeamInput& input);

using TimedTokenMatch = std::function<bool(const TimedToken&, const TimedToken&)>;

/// The longest k from min(maxOverlap, counts) down to 2 whose last k previous entries match the
/// first k current entries pairwise.
std::optional<std::size_t> findSuffixPrefixOverlap(const std::vector<TimedToken>& previous,
                                                   const std::vector<TimedToken>& current, std::size_t maxOverlap,
                                                   const TimedTokenMatch& matches);

struct BoundaryDuplicate {
    std::size_t previousStart = 0;
    std::size_t currentStart = 0;
    std::size_t length = 0;
    bool operator==(const BoundaryDuplicate&) const = default;
};

/// The longest run (then the earliest previous start, then the earliest current start) of at
/// least 2 entries among the last `searchLength` previous entries that reappears in the current
/// entries starting before `maxCurrentStart`.
std::optional<BoundaryDuplicate> findBoundaryDuplicate(const std::vector<TimedToken>& previous,
                                                       const std::vector<TimedToken>& current, std::size_t searchLength,
                                                       int maxCurrentStart, const TimedTokenMatch& matches);

} // namespace halvenmoor
