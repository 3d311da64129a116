// Joining the token lists of overlapping windows: the merge at each seam, timestamps that never
// decrease, and words that a seam repeated in another letter case.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/PieceClasses.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace halvenmoor {

namespace {

// Folds the token lists of successive windows into one transcript. mergeWindows derives two tables
// from the vocabulary, the ids at which a word may be cut and the ids that differ only in letter
// case, then hands the list so far and the next window to mergeChunks. That method aligns the two
// around their overlap and passes the alignment to mergeUsingMatches, or cuts both by time when
// nothing aligns. Timestamps count frames of 0.08 s on one timeline shared by the windows, and
// each list must be in time order, because its first and last tokens stand for its extent.
constexpr double secondsPerFrame = 0.08;

// An absent set contains nothing, so callers for which "no vocabulary" means something else test
// the optional first.
bool contains(const std::optional<std::unordered_set<int>>& set, int id) { return set && set->count(id) > 0; }

template <typename Iterator>
void append(std::vector<TokenTuple>& result, Iterator begin, Iterator end) {
    result.insert(result.end(), begin, end);
}

// An unknown id yields a static empty string, so the returned reference never points at a
// temporary; for a known id it is valid only as long as the vocabulary entry.
const std::string& pieceOf(const ChunkProcessor::Vocabulary& vocabulary, int id) {
    static const std::string empty;
    const auto found = vocabulary.find(id);
    return found == vocabulary.end() ? empty : found->second;
}

} // namespace

// Punctuation and symbol pieces count as boundaries too, so a merge may cut in front of them. An
// empty vocabulary gives no set, which switches the word logic of the merge off; an empty set
// would instead say that no token starts a word.
std::optional<std::unordered_set<int>> ChunkProcessor::wordBoundaryTokenIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::unordered_set<int> ids;
    for (const auto& [id, piece] : vocabulary) {
        if (!piece.empty() && (pieces::startsWord(piece) || pieces::isPunctuationOrSymbolOnly(piece))) ids.insert(id);
    }
    return ids;
}

// Ids whose piece has no case variant get no entry, so tokensMatch compares those by id alone.
// With "The" as 5 and "the" as 9, both map to 9.
std::optional<std::unordered_map<int, int>> ChunkProcessor::canonicalTokenIds(const Vocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    // Ids in ascending order, so the canonical id of a group does not depend on hashing.
    std::map<std::string, std::vector<int>> groups;
    const std::map<int, std::string> ordered(vocabulary.begin(), vocabulary.end());
    for (const auto& [id, piece] : ordered) groups[pieces::lowercased(piece)].push_back(id);
    std::unordered_map<int, int> canonical;
    for (const auto& [lower, ids] : groups) {
        if (ids.size() < 2) continue;
        const std::string& group = lower; // clang before 16 cannot capture a structured binding
        const auto exact = std::find_if(ids.begin(), ids.end(), [&](int id) { return ordered.at(id) == group; });
        // The piece that is already lowercase wins. A group such as "THE" 3 and "The" 5 has none
        // and falls back to its lowest id, 3.
        const int target = exact != ids.end() ? *exact : *std::min_element(ids.begin(), ids.end());
        for (const int id : ids) canonical[id] = target;
    }
    if (canonical.empty()) return std::nullopt;
    return canonical;
}

// Different ids match only when both have a canonical entry and the entries agree. The time limit
// is strict: with a tolerance of 1 s, starts 12 frames apart (0.96 s) match and starts 13 frames
// apart (1.04 s) do not.
bool ChunkProcessor::tokensMatch(const IndexedToken& a, const IndexedToken& b,
                                 const std::optional<std::unordered_map<int, int>>& canonicalTokenIds,
                                 double tolerance) {
    bool sameToken = a.token.token == b.token.token;
    if (!sameToken && canonicalTokenIds && !canonicalTokenIds->empty()) {
        const auto first = canonicalTokenIds->find(a.token.token);
        const auto second = canonicalTokenIds->find(b.token.token);
        sameToken = first != canonicalTokenIds->end() && second != canonicalTokenIds->end() &&
                    first->second == second->second;
    }
    return sameToken && std::abs(a.start - b.start) < tolerance;
}

std::vector<TokenTuple> ChunkProcessor::mergeChunks(
    const std::vector<TokenTuple>& previous, const std::vector<TokenTuple>& next,
    const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds,
    const std::optional<std::unordered_map<int, int>>& canonicalTokenIds) const {
    if (previous.empty()) return next;
    if (next.empty()) return previous;

    // A token is taken to last one frame. With the last token at frame 100 and the next list
    // starting at 102, 8.08 s lies before 8.16 s, so nothing overlaps and the lists are simply
    // joined.
    const double previousEnd = previous.back().timestamp * secondsPerFrame + secondsPerFrame;
    const double nextStart = next.front().timestamp * secondsPerFrame;
    if (previousEnd <= nextStart) {
        auto joined = previous;
        append(joined, next.begin(), next.end());
        return joined;
    }

    const auto indexed = [](const TokenTuple& token, std::size_t index) {
        const double start = token.timestamp * secondsPerFrame;
        return IndexedToken{static_cast<std::int64_t>(index), token, start, start + secondsPerFrame};
    };
    // Both regions reach overlapSeconds beyond the measured overlap, so tokens whose timestamps
    // shifted between the windows can still be paired. With 2 s of overlap, previousEnd 12 s and
    // nextStart 10 s, previous tokens ending after 8 s and next tokens starting before 14 s take
    // part.
    std::vector<IndexedToken> previousOverlap;
    for (std::size_t index = 0; index < previous.size(); ++index) {
        const auto token = indexed(previous[index], index);
        if (token.end > nextStart - overlapSeconds) previousOverlap.push_back(token);
    }
    std::vector<IndexedToken> nextOverlap;
    for (std::size_t index = 0; index < next.size(); ++index) {
        const auto token = indexed(next[index], index);
        if (token.start < previousEnd + overlapSeconds) nextOverlap.push_back(token);
    }

    const double tolerance = overlapSeconds / 2;
    const auto matches = [&](const IndexedToken& a, const IndexedToken& b) {
        return tokensMatch(a, b, canonicalTokenIds, tolerance);
    };

    // With fewer than two tokens on either side no alignment is tried, and the cut by time below
    // decides.
    if (previousOverlap.size() >= 2 && nextOverlap.size() >= 2) {
        std::vector<SequenceMatch> bestRun;
        for (std::size_t i = 0; i < previousOverlap.size(); ++i) {
            for (std::size_t j = 0; j < nextOverlap.size(); ++j) {
                std::vector<SequenceMatch> run;
                for (std::size_t step = 0; i + step < previousOverlap.size() && j + step < nextOverlap.size() &&
                                           matches(previousOverlap[i + step], nextOverlap[j + step]);
                     ++step) {
                    run.push_back(SequenceMatch{static_cast<std::int64_t>(i + step),
                                                static_cast<std::int64_t>(j + step), 1});
                }
                // Strictly longer, so among runs of equal length the earliest one stays.
                if (run.size() > bestRun.size()) bestRun = std::move(run);
            }
        }
        // The unbroken run must cover half of the previous overlap, rounded down: 2 of 5 tokens
        // are enough. A shorter run gives way to a common subsequence, which may skip tokens that
        // the windows recognized differently.
        if (!bestRun.empty() && bestRun.size() >= previousOverlap.size() / 2)
            return mergeUsingMatches(bestRun, previousOverlap, nextOverlap, previous, next, wordBoundaryTokenIds);
        const auto common = longestCommonSubsequence(previousOverlap, nextOverlap, matches);
        if (!common.empty())
            return mergeUsingMatches(common, previousOverlap, nextOverlap, previous, next, wordBoundaryTokenIds);
    }

    // No usable alignment: cut both lists at the middle of their overlap, at word starts.
    const double cut = (previousEnd + nextStart) / 2;
    const auto firstAtOrAfter = [cut](const std::vector<TokenTuple>& tokens) {
        std::size_t position = 0;
        while (position < tokens.size() && tokens[position].timestamp * secondsPerFrame < cut) ++position;
        return position;
    };
    // From here on, previous contributes the tokens before k and next those from l on. With
    // previousEnd 12 s and nextStart 10 s, both are first set at 11 s.
    std::size_t k = firstAtOrAfter(previous);
    std::size_t l = firstAtOrAfter(next);
    if (wordBoundaryTokenIds) {
        // k moves forward so that the word running across the cut is finished from previous. At k
        // == 0 previous contributes nothing, so there is no word to finish.
        if (k > 0 && k < previous.size()) {
            while (k < previous.size() && !contains(wordBoundaryTokenIds, previous[k].token)) ++k;
        }
        // The next list drops the rest of a word that began before the cut. If no later token
        // starts a word, l stays where it is, because moving it to the end would lose the
        // remaining tokens.
        std::size_t boundary = l;
        while (boundary < next.size() && !contains(wordBoundaryTokenIds, next[boundary].token)) ++boundary;
        if (boundary < next.size()) l = boundary;
    }
    std::vector<TokenTuple> result(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(k));
    append(result, next.begin() + static_cast<std::ptrdiff_t>(l), next.end());
    return result;
}

// The matches must be in ascending order. Their positions refer to the overlap lists, and the
// index stored in each IndexedToken leads back to the full lists.
std::vector<TokenTuple> ChunkProcessor::mergeUsingMatches(
    const std::vector<SequenceMatch>& matches, const std::vector<IndexedToken>& previousOverlap,
    const std::vector<IndexedToken>& nextOverlap, const std::vector<TokenTuple>& previous,
    const std::vector<TokenTuple>& next, const std::optional<std::unordered_set<int>>& wordBoundaryTokenIds) {
    std::vector<TokenTuple> result;
    if (matches.empty()) return result;
    const auto left = [&](std::size_t m) {
        return static_cast<std::size_t>(previousOverlap[static_cast<std::size_t>(matches[m].leftStartIndex)].index);
    };
    const auto right = [&](std::size_t m) {
        return static_cast<std::size_t>(nextOverlap[static_cast<std::size_t>(matches[m].rightStartIndex)].index);
    };
    const auto at = [](const std::vector<TokenTuple>& tokens, std::size_t position) {
        return tokens.begin() + static_cast<std::ptrdiff_t>(position);
    };

    // Up to the first match only previous counts; whatever next holds before its own first match
    // is dropped.
    append(result, previous.begin(), at(previous, left(0)));
    for (std::size_t m = 0; m < matches.size(); ++m) {
        result.push_back(previous[left(m)]);
        if (m + 1 == matches.size()) break;
        // Between two matches the side with more tokens wins, and previous wins a tie. Matches at
        // 10 and 12 on the left and 3 and 6 on the right leave gaps of 1 and 2, so tokens 4 and 5
        // of next are taken. The comparison before subtracting keeps the unsigned difference from
        // wrapping.
        const std::size_t previousGap = left(m + 1) > left(m) + 1 ? left(m + 1) - left(m) - 1 : 0;
        const std::size_t nextGap = right(m + 1) > right(m) + 1 ? right(m + 1) - right(m) - 1 : 0;
        if (nextGap > previousGap) {
            append(result, at(next, right(m) + 1), at(next, right(m + 1)));
        } else if (previousGap > 0) {
            append(result, at(previous, left(m) + 1), at(previous, left(m + 1)));
        }
    }

    const std::size_t lastLeft = left(matches.size() - 1);
    const std::size_t lastRight = right(matches.size() - 1);
    const std::size_t tail = lastRight + 1;
    if (tail >= next.size()) return result;
    // When next goes on with a new word, or words cannot be told apart, its remainder can follow
    // the last match directly.
    if (!wordBoundaryTokenIds || contains(wordBoundaryTokenIds, next[tail].token)) {
        append(result, at(next, tail), next.end());
        return result;
    }

    // The last matched token lies inside a word: take the whole word from the next window when
    // it shows where the word starts.
    std::optional<std::size_t> wordStart;
    // Counts down from the last match itself to position 0; testing before decrementing lets the
    // unsigned index stop there.
    for (std::size_t position = lastRight + 1; position-- > 0;) {
        if (contains(wordBoundaryTokenIds, next[position].token)) {
            wordStart = position;
            break;
        }
    }
    const auto resultWordStart = std::find_if(result.rbegin(), result.rend(), [&](const TokenTuple& token) {
        return contains(wordBoundaryTokenIds, token.token);
    });
    if (wordStart && resultWordStart != result.rend()) {
        // base() points one past the token found, so std::prev is needed to erase the word's first
        // token as well. If the result ends in "▁Ham", "bur" and next holds "▁ham", "bur", "ger",
        // both old tokens go and the three from next replace them, so no word mixes two windows.
        result.erase(std::prev(resultWordStart.base()), result.end());
        append(result, at(next, *wordStart), next.end());
        return result;
    }

    // Otherwise complete the word from the list so far and resume at the next word start.
    for (std::size_t position = lastLeft + 1;
         position < previous.size() && !contains(wordBoundaryTokenIds, previous[position].token); ++position)
        result.push_back(previous[position]);
    // The word was just completed from previous, so the rest of it in next is skipped. Without a
    // later word start everything from the tail is kept.
    std::size_t resume = tail;
    while (resume < next.size() && !contains(wordBoundaryTokenIds, next[resume].token)) ++resume;
    append(result, at(next, resume < next.size() ? resume : tail), next.end());
    return result;
}

// Windows must come in time order, since each one is merged onto the result of all before it. The
// tables are built once because they depend on the vocabulary alone.
std::vector<TokenTuple> ChunkProcessor::mergeWindows(std::vector<std::vector<TokenTuple>> windows,
                                                     const Vocabulary& vocabulary) const {
    if (windows.empty()) return {};
    const auto boundaries = wordBoundaryTokenIds(vocabulary);
    const auto canonical = canonicalTokenIds(vocabulary);
    auto merged = std::move(windows.front());
    for (std::size_t index = 1; index < windows.size(); ++index)
        merged = mergeChunks(merged, windows[index], boundaries, canonical);
    return merged;
}

// Raises a late token to the highest timestamp before it and leaves the order alone: 5, 9, 7, 12
// becomes 5, 9, 9, 12.
std::vector<TokenTuple> ChunkProcessor::enforceMonotonicTimestamps(std::vector<TokenTuple> tokens) {
    for (std::size_t index = 1; index < tokens.size(); ++index)
        tokens[index].timestamp = std::max(tokens[index].timestamp, tokens[index - 1].timestamp);
    return tokens;
}

// Seam positions are not known here, so the whole list is scanned and only the distance between
// two words limits what counts as a repeat.
std::vector<TokenTuple> ChunkProcessor::removeRepeatedSeamWords(const std::vector<TokenTuple>& tokens,
                                                                const Vocabulary& vocabulary) const {
    if (vocabulary.empty() || tokens.size() < 2) return tokens;
    // The distance in frames: 2 s of overlap gives 25.
    const auto window = static_cast<std::int64_t>(std::round(overlapSeconds / secondsPerFrame));

    struct Word {
        std::vector<TokenTuple> tokens;
        std::u32string core;
        int startTimestamp = 0;
        bool endsSentence = false;
        bool stays = true;
    };
    std::vector<Word> words;
    std::vector<std::u32string> texts;
    for (const auto& token : tokens) {
        const std::string& piece = pieceOf(vocabulary, token.token);
        // The first token opens a word even without a word mark, so words.back() below is always
        // valid. texts grows in step with words.
        if (words.empty() || pieces::startsWord(piece)) {
            words.push_back(Word{{}, {}, token.timestamp});
            texts.emplace_back();
        }
        words.back().tokens.push_back(token);
        auto scalars = platform::u32FromUtf8(piece);
        if (!scalars.empty() && (scalars.front() == U'\u2581' || scalars.front() == U' ')) scalars.erase(0, 1);
        texts.back() += scalars;
    }
    const auto trimmable = [](char32_t scalar) { return platform::isPunctuationScalar(scalar) || platform::isHorizontalWhitespaceScalar(scalar); };
    const auto lower = [](std::u32string text) {
        for (auto& scalar : text) scalar = platform::lowercaseScalar(scalar);
        return text;
    };
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& text = texts[index];
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && trimmable(text[begin])) ++begin;
        while (end > begin && trimmable(text[end - 1])) --end;
        words[index].core = text.substr(begin, end - begin);
        // Judged on the untrimmed text, because the core has already lost its closing punctuation.
        words[index].endsSentence = !text.empty() && std::u32string_view(U".?!:").find(text.back()) != std::u32string_view::npos;
    }

    std::size_t reference = 0;
    for (std::size_t index = 1; index < words.size(); ++index) {
        Word& r = words[reference];
        Word& w = words[index];
        // Any of these makes the word the new reference and keeps both. Identical spelling is kept
        // as a genuine repetition ("very very"), and after a sentence end a capital is expected
        // ("ja. Ja").
        if (r.core.empty() || w.core.empty() || r.core == w.core || lower(r.core) != lower(w.core) ||
            !pieces::isLetter(w.core.front()) || r.endsSentence ||
            static_cast<std::int64_t>(w.startTimestamp) - r.startTimestamp > window) {
            reference = index;
        } else if (w.core != lower(w.core)) {
            // "das Das" loses the second word. The reference stays, so a third variant is still
            // compared with the word that survived.
            w.stays = false;
        } else if (r.core != lower(r.core)) {
            // "Das das" loses the first word instead, and the lowercase one becomes the reference.
            r.stays = false;
            reference = index;
        } else {
            w.stays = false;
        }
    }
    std::vector<TokenTuple> result;
    for (const auto& word : words) {
        if (word.stays) append(result, word.tokens.begin(), word.tokens.end());
    }
    return result;
}

// Stability matters: tokens that share a frame keep their order, otherwise the pieces of a word
// could be swapped.
void sortByTimestamp(std::vector<TokenTuple>& tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const TokenTuple& a, const TokenTuple& b) { return a.timestamp < b.timestamp; });
}

} // namespace halvenmoor
