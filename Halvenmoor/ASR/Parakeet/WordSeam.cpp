/*
 * Groups vocabulary pieces into words and uses those words to decide how many tokens to cut on
 * each side of a join between two decodes. startsWord finds a word's first piece, wordEnd its end,
 * and normalizedWordKey turns the span into text that compares equal across case, apostrophe style
 * and outer punctuation. reconcileWordSeam weighs such keys together with frame distances and
 * returns counts, leaving the cutting to its caller. The two searches at the end compare tokens
 * through a match function the caller supplies. No state is kept between calls.
 */
#include "Halvenmoor/ASR/Parakeet/WordSeam.hpp"

#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <cstdlib>

namespace halvenmoor {
namespace {

constexpr std::u32string_view wordBoundary = U"\u2581";

// Returns a view into `text`, so the string behind it must outlive the result.
std::u32string_view trimmed(std::u32string_view text, bool (*drop)(char32_t)) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
    return text;
}

bool allPunctuation(std::u32string_view text) {
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), platform::isPunctuationScalar);
}

/// "'", "’" or "-": the marks that glue to a following continuation piece.
bool isGlueMark(std::u32string_view text) { return text == U"'" || text == U"\u2019" || text == U"-"; }

/// A glue mark followed by a continuation piece that is neither a boundary nor punctuation.
bool gluesToNext(const std::vector<std::string>& pieces, std::size_t index) {
    // A mark at the end of the list glues to nothing.
    return index + 1 < pieces.size() && !isBoundaryPiece(pieces[index + 1]) && !isPunctuationOnly(pieces[index + 1]);
}

/// Trimmed of whitespace, empty, or holding a scalar that is not punctuation: part of a word.
bool continuesWord(const std::string& piece) {
    const auto scalars = platform::u32FromUtf8(piece);
    // Settled first because all_of is true for an empty string, which would make an empty piece
    // end the word.
    if (trimmed(scalars, platform::isHorizontalWhitespaceScalar).empty()) return true;
    return !std::all_of(scalars.begin(), scalars.end(), platform::isPunctuationScalar);
}

/// Leading pieces of `pieces` from `index` that do not start words: continuations, and glue
/// marks with their continuation.
std::size_t skipFragments(const std::vector<std::string>& pieces, std::size_t index) {
    // For "▁don", "'", "t", "," a scan from index 1 takes "'" and "t" together and stops at the
    // comma, giving 3. Punctuation that glues to nothing is thus left outside the word.
    while (index < pieces.size()) {
        const auto& piece = pieces[index];
        if (isBoundaryPiece(piece)) break;
        if (continuesWord(piece)) {
            ++index;
        } else if (isGlueMark(platform::u32FromUtf8(piece)) && gluesToNext(pieces, index)) {
            index += 2;
        } else {
            break;
        }
    }
    return std::min(index, pieces.size());
}

// The key alone is not enough, since a word may be said twice; the start frames must also lie
// within `window`, inclusive.
bool hasMatchingWord(const std::vector<SeamWord>& words, const std::string& key, int timestamp, int window) {
    return std::any_of(words.begin(), words.end(), [&](const SeamWord& word) {
        return word.key == key && std::abs(word.timestamp - timestamp) <= window;
    });
}

} // namespace

bool isPunctuationOnly(const std::string& piece) {
    std::u32string_view text;
    const auto scalars = platform::u32FromUtf8(piece);
    text = scalars;
    // The marker goes before the whitespace trim, so "▁," counts as punctuation while a bare "▁"
    // becomes empty and does not.
    if (text.starts_with(wordBoundary)) text.remove_prefix(1);
    return allPunctuation(trimmed(text, platform::isHorizontalWhitespaceScalar));
}

bool isBoundaryPiece(const std::string& piece) {
    return piece.starts_with(ASRConstants::sentencePieceWordBoundary) || piece.starts_with(' ');
}

// `index` must be inside the list. A boundary piece of pure punctuation starts a word just when it
// is a glue mark with a continuation: "▁'" before "tis" does, "▁-" before "▁a" does not.
bool startsWord(const std::vector<std::string>& pieces, std::size_t index) {
    const auto& piece = pieces[index];
    if (!isBoundaryPiece(piece)) return false;
    if (!isPunctuationOnly(piece)) return true;
    auto scalars = platform::u32FromUtf8(piece);
    std::erase(scalars, wordBoundary.front());
    return isGlueMark(trimmed(scalars, platform::isHorizontalWhitespaceScalar)) && gluesToNext(pieces, index);
}

std::size_t wordEnd(const std::vector<std::string>& pieces, std::size_t start) {
    // The first piece belongs to the word unconditionally; starting at `start` itself, the scan
    // would stop at once on its boundary marker.
    return skipFragments(pieces, start + 1);
}

std::optional<std::size_t> lastWordStartIndex(const std::vector<std::string>& pieces) {
    // The comparison happens before the decrement, so indexes run from the last down to 1 and an
    // empty list ends immediately. Index 0 is no use as an anchor: reconcileWordSeam returns no
    // drops for it.
    for (std::size_t index = pieces.size(); index-- > 1;)
        if (isBoundaryPiece(pieces[index])) return index;
    return std::nullopt;
}

std::vector<std::string> firstWordPieces(const std::vector<std::string>& pieces) {
    for (std::size_t index = 0; index < pieces.size(); ++index)
        if (startsWord(pieces, index))
            return {pieces.begin() + static_cast<std::ptrdiff_t>(index),
                    pieces.begin() + static_cast<std::ptrdiff_t>(wordEnd(pieces, index))};
    return {};
}

// Trimming comes after joining, so marks inside the word stay and those at its ends go. A span of
// pure punctuation gives an empty key, which callers must not take for a word.
std::string normalizedWordKey(const std::vector<std::string>& pieces, std::size_t begin, std::size_t end) {
    std::u32string text;
    for (std::size_t index = begin; index < end && index < pieces.size(); ++index) {
        for (char32_t scalar : platform::u32FromUtf8(pieces[index])) {
            if (scalar == wordBoundary.front()) scalar = U' ';
            if (scalar == U'\u2019') scalar = U'\'';
            text.push_back(platform::lowercaseScalar(scalar));
        }
    }
    return platform::utf8FromU32(trimmed(text, [](char32_t scalar) {
        return platform::isHorizontalWhitespaceScalar(scalar) || platform::isPunctuationScalar(scalar);
    }));
}

std::string normalizedWordKey(const std::vector<std::string>& pieces) {
    return normalizedWordKey(pieces, 0, pieces.size());
}

std::vector<SeamWord> seamWords(const std::vector<std::string>& pieces, const std::vector<int>& timestamps,
                                std::size_t limit) {
    const std::size_t count = std::min({limit, pieces.size(), timestamps.size()});
    std::vector<SeamWord> words;
    std::size_t index = 0;
    while (index < count) {
        if (!startsWord(pieces, index)) {
            ++index;
            continue;
        }
        // The end is found on the full list and then cut: with a limit of 2, "▁un", "der", "stand"
        // gives the key "under". It is at least index + 1, so the loop advances.
        const std::size_t end = std::min(wordEnd(pieces, index), count);
        words.push_back({normalizedWordKey(pieces, index, end), timestamps[index]});
        index = end;
    }
    return words;
}

// L counts the leading current tokens to drop and moves forward step by step; the previous side
// loses either nothing or everything from the anchor on. The order matters, because each step
// starts from where the earlier ones left L.
WordSeamDrops reconcileWordSeam(const WordSeamInput& input) {
    const auto& P = input.previousTokens;
    const auto& PT = input.previousTimestamps;
    const auto& PP = input.previousPieces;
    const auto& C = input.currentTokens;
    const auto& CT = input.currentTimestamps;
    const auto& CP = input.currentPieces;
    const std::size_t a = input.anchorIndex;
    const std::size_t n = P.size();
    const std::size_t m = CT.size();
    const int R = input.restartMargin;
    const int W = input.matchWindow;
    // Uneven lists, an empty window or an anchor with nothing before it give no drops on either
    // side. The indexing and the max_element dereference below rely on this.
    if (a < 1 || a >= n || PT.size() != n || PP.size() != n || C.size() != m || CP.size() != m || m == 0) return {};

    const int anchorTs = PT[a];
    const int lastPrevTs = PT[n - 1];
    // The window reaches no further than R frames past the previous last token, so it may not
    // replace that word in step 4. With a last frame of 200 and R of 5, a latest token at 205 is
    // stalled and one at 206 is not.
    const bool stalled = *std::max_element(CT.begin(), CT.end()) <= lastPrevTs + R;
    // Punctuation that trails a word already emitted before the anchor.
    const auto isEchoedPunctuation = [&](std::size_t index) {
        return isPunctuationOnly(CP[index]) && !startsWord(CP, index) && CT[index] <= anchorTs;
    };

    // 1. Fragments of a word cut at the window's start.
    std::size_t L = skipFragments(CP, 0);
    // Kept apart because L moves on, while step 4 still needs to know whether the window opened in
    // the middle of a word.
    const std::size_t fragmentLength = L;

    // 2. Earlier previous words decoded again.
    const auto previousWords = seamWords(PP, PT, a);
    // The previous words stop before the anchor, so the last word is left to the later steps. The
    // first current word without a match ends the run, even if later ones would match.
    while (L < m) {
        if (isEchoedPunctuation(L)) {
            ++L;
            continue;
        }
        if (!startsWord(CP, L)) break;
        const std::size_t end = wordEnd(CP, L);
        const auto key = normalizedWordKey(CP, L, end);
        // A word more than R frames past the anchor is taken as new, and an empty key gives
        // nothing to compare.
        if (CT[L] > anchorTs + R || key.empty()) break;
        if (!hasMatchingWord(previousWords, key, CT[L], W)) break;
        L = end;
    }

    // 3. The previous last word against the current first word.
    const auto previousLastKey = normalizedWordKey(PP, a, n);
    // L may equal m here, which gives an empty list and an empty first key. The index i then finds
    // the same word in the full list, where its timestamp can be read.
    const std::vector<std::string> rest(CP.begin() + static_cast<std::ptrdiff_t>(L), CP.end());
    const auto currentFirstKey = normalizedWordKey(firstWordPieces(rest));
    std::size_t i = L;
    while (i < m && !startsWord(CP, i)) ++i;

    // 4. Drop the previous last word when the current window decodes it in full.
    bool replace = false;
    if (!stalled && i < m && !previousLastKey.empty() && !currentFirstKey.empty() && previousLastKey != currentFirstKey) {
        const bool nearEnd = CT[i] <= lastPrevTs + R;
        // The previous word is a cut form of the current one: "under" followed by "understand"
        // near the end is replaced.
        if (nearEnd && currentFirstKey.starts_with(previousLastKey)) {
            // The window opened with a fragment at or after the anchor, so that fragment is taken
            // as part of the previous last word, and the full word after it as the next one. The
            // previous word stays.
            replace = true;
        } else if (fragmentLength > 0 && CT[0] >= anchorTs) {
            replace = false;
        } else {
            // Otherwise a different word starting by lastPrevTs + R wins over the previous one:
            // with 200 and 5, a start at 204 replaces it and one at 206 does not.
            replace = nearEnd;
        }
    }
    WordSeamDrops drops;
    drops.dropPrevious = replace ? n - a : 0;
    // After a replacement, step 7 compares against the tokens before the anchor alone, so the new
    // word is not dropped for resembling the one it replaces.
    const std::size_t keep = replace ? a : n;
    const int lastKeptTs = keep > 0 ? PT[keep - 1] : -1;

    // 6. The previous last word decoded twice.
    bool foundInSuppressed = false;
    // Suppressed lists of unequal length are ignored. A copy of the last word found there near the
    // anchor blocks the drop in this step.
    if (input.suppressedPieces.size() == input.suppressedTimestamps.size()) {
        const auto suppressedWords =
            seamWords(input.suppressedPieces, input.suppressedTimestamps, input.suppressedPieces.size());
        foundInSuppressed = hasMatchingWord(suppressedWords, previousLastKey, anchorTs, W);
    }
    // With an anchor at 190 and W of 10, the same word at 198 is dropped here and at 201 it is
    // not. Anything between L and that word goes with it.
    if (!replace && !foundInSuppressed && i < m && currentFirstKey == previousLastKey && std::abs(CT[i] - anchorTs) <= W) {
        L = wordEnd(CP, i);
        // Punctuation after the repeated word is dropped here just when the previous side already
        // ends in some; after "hello", this step lets the comma of a second "hello," through.
        if (isPunctuationOnly(PP[n - 1]))
            while (L < m && isPunctuationOnly(CP[L]) && !startsWord(CP, L)) ++L;
    }

    // 7. Tokens the kept previous tokens already hold.
    while (L < m) {
        if (isEchoedPunctuation(L)) {
            ++L;
            continue;
        }
        if (CT[L] > lastKeptTs + R) break;
        // A word is dropped whole or not at all, so a partial match cannot leave its tail behind.
        // A piece that starts no word is judged alone.
        const std::size_t end = startsWord(CP, L) ? wordEnd(CP, L) : L + 1;
        bool allKept = true;
        for (std::size_t j = L; j < end && allKept; ++j) {
            bool kept = false;
            // Matches by token id rather than by key, within W frames, against every kept token.
            for (std::size_t k = 0; k < keep && !kept; ++k) kept = P[k] == C[j] && std::abs(PT[k] - CT[j]) <= W;
            allKept = kept;
        }
        if (!allKept) break;
        L = end;
    }
    drops.dropCurrent = L;
    return drops;
}

std::optional<std::size_t> findSuffixPrefixOverlap(const std::vector<TimedToken>& previous,
                                                   const std::vector<TimedToken>& current, std::size_t maxOverlap,
                                                   const TimedTokenMatch& matches) {
    // Also guards the back() and front() calls below.
    if (previous.empty() || current.empty()) return std::nullopt;
    // A lone token counts only when both sides carry times that agree: a one-token word read
    // again by the next window. Without times it may be a word said twice.
    const bool timed = previous.back().timestamp >= 0 && current.front().timestamp >= 0;
    const std::size_t least = timed ? 1 : 2;
    // Longest first: for A B C and B C D, k = 3 fails and k = 2 matches B C. Since `least` is at
    // least 1, the unsigned k stops before it could wrap below zero.
    for (std::size_t k = std::min({maxOverlap, previous.size(), current.size()}); k >= least; --k) {
        bool all = true;
        for (std::size_t index = 0; index < k && all; ++index)
            all = matches(previous[previous.size() - k + index], current[index]);
        if (all) return k;
    }
    return std::nullopt;
}

std::optional<BoundaryDuplicate> findBoundaryDuplicate(const std::vector<TimedToken>& previous,
                                                       const std::vector<TimedToken>& current, std::size_t searchLength,
                                                       int maxCurrentStart, const TimedTokenMatch& matches) {
    // The limit is checked while still signed; a negative value would become huge in the cast
    // below.
    if (previous.size() < 2 || current.size() < 2 || maxCurrentStart <= 0) return std::nullopt;
    const std::size_t s = std::min(searchLength, previous.size());
    const auto currentStarts = static_cast<std::size_t>(maxCurrentStart);
    // The loop order sets the preference: length first, then previous start, then current start.
    // For A B C D and X B C Y, with limits wide enough, lengths 4 and 3 fail and length 2 gives
    // previous start 1, current start 1.
    for (std::size_t length = std::min(current.size(), s); length >= 2; --length) {
        for (std::size_t p = previous.size() - s; p + length <= previous.size(); ++p) {
            // `length` does not exceed current.size(), so the unsigned subtraction cannot wrap.
            // The limit applies to where a run starts; the run itself may extend past it.
            for (std::size_t c = 0; c < std::min(current.size() - length + 1, currentStarts); ++c) {
                bool all = true;
                for (std::size_t index = 0; index < length && all; ++index)
                    all = matches(previous[p + index], current[c + index]);
                if (all) return BoundaryDuplicate{p, c, length};
            }
        }
    }
    return std::nullopt;
}

} // namespace halvenmoor
