// The text side of rescoring: tokens grouped into timed words, the normalised forms under which
// spans and terms are compared, capitalisation of a replacement, and the placing of the words in
// the transcript text by UTF-8 byte ranges.

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "Platform/Text/TextSlices.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// Turns recogniser tokens into timed words, places words in the transcript, and reduces vocabulary
// terms and other text to one comparable form. wordTimings returns ranges of token positions,
// while trimmedUTF8Range and alignWords return byte ranges in the same IndexRange type, so the two
// kinds must not be mixed. Those byte ranges pass through CharacterGrid and trimmedCharacterRange,
// which keep them on character boundaries and strip quotes and closing punctuation. Both
// normalizedForms and vocabularyNormalizedForms go through normalizeForMatching, so their results
// can be compared directly.
constexpr std::string_view rescorerWordBoundaryMarker = "\u2581";

bool isRescorerLetterOrNumber(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    if (!scalar) return false;
    return platform::isAlphabeticScalar(*scalar) || platform::numericType(*scalar) != platform::NumericType::none;
}

/// True when the character is canonically equivalent to one of the single scalars.
bool isCharacterAmong(std::string_view character, std::initializer_list<char32_t> members) {
    // Composition lets canonical equivalents match: U+037E, the Greek question mark, composes to a
    // plain semicolon. ASCII is already composed and skips that work. A character that stays two
    // scalars matches nothing.
    const auto composed = platform::u32FromUtf8(platform::isAscii(character) ? std::string(character)
                                                                             : platform::canonicalComposition(character));
    return composed.size() == 1 && std::find(members.begin(), members.end(), composed[0]) != members.end();
}

bool isOpeningQuote(std::string_view character) {
    return isCharacterAmong(character, {U'"', U'\u201C', U'\u00AB', U'\u2039', U'\u300C', U'\u300E'});
}

bool isClosingQuoteOrTrailingPunctuation(std::string_view character) {
    return isCharacterAmong(character, {U'"', U'\u201D', U'\u00BB', U'\u203A', U'\u300D', U'\u300F', U'.', U',', U';',
                                        U'\u2026', U'\u3002', U'\u3001', U'\uFF1B'});
}

/// Spaces and tabs (not line breaks) trimmed from both ends.
std::string trimmedOfSpacesAndTabs(std::string_view text) {
    auto scalars = platform::u32FromUtf8(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && platform::isHorizontalWhitespaceScalar(scalars[begin])) ++begin;
    while (end > begin && platform::isHorizontalWhitespaceScalar(scalars[end - 1])) --end;
    return platform::utf8FromU32(std::u32string_view(scalars).substr(begin, end - begin));
}

/// The text cut into characters, with each character's byte offset (and the text's length last).
struct CharacterGrid {
    // The grid keeps only a view, so the text must outlive it. The added 0 makes count() 0 instead
    // of -1 when there are no boundaries.
    explicit CharacterGrid(std::string_view text) : text(text), offsets(platform::characterBoundaries(text)) {
        if (offsets.empty()) offsets.push_back(0);
    }
    std::int64_t count() const { return static_cast<std::int64_t>(offsets.size()) - 1; }
    std::string_view at(std::int64_t index) const {
        const auto start = offsets[static_cast<std::size_t>(index)];
        return text.substr(start, offsets[static_cast<std::size_t>(index) + 1] - start);
    }
    std::int64_t offset(std::int64_t index) const { return static_cast<std::int64_t>(offsets[static_cast<std::size_t>(index)]); }
    /// The character index at a byte offset; none inside a character.
    std::optional<std::int64_t> indexAt(std::size_t byteOffset) const {
        // The offsets ascend, so a binary search is enough. For "é!" with a two-byte é they are 0,
        // 2, 3: byte 2 gives index 1, byte 1 gives none.
        const auto found = std::lower_bound(offsets.begin(), offsets.end(), byteOffset);
        if (found == offsets.end() || *found != byteOffset) return std::nullopt;
        return static_cast<std::int64_t>(found - offsets.begin());
    }

    std::string_view text;
    std::vector<std::size_t> offsets;
};

// Takes character indexes and returns byte offsets. For the eight characters of "Hello," with its
// straight quotes, lower moves to 1 and upper from 8 to 6, leaving Hello. Only quotes are stripped
// in front, so the dot of .5 stays.
std::optional<VocabularyRescorer::IndexRange> trimmedCharacterRange(const CharacterGrid& grid, std::int64_t lower,
                                                                    std::int64_t upper) {
    while (lower < upper && isOpeningQuote(grid.at(lower))) ++lower;
    if (lower >= upper) return std::nullopt;
    while (upper > lower && isClosingQuoteOrTrailingPunctuation(grid.at(upper - 1))) --upper;
    if (upper <= lower) return std::nullopt;
    // Only the two ends are tested. A span still ending in a question mark, which is neither
    // trimmed nor a word character, has no range.
    if (!VocabularyRescorer::isWordCharacter(grid.at(lower)) || !VocabularyRescorer::isWordCharacter(grid.at(upper - 1)))
        return std::nullopt;
    return VocabularyRescorer::IndexRange{grid.offset(lower), grid.offset(upper)};
}

} // namespace

bool isWordBoundary(std::string_view token) {
    return token.starts_with(rescorerWordBoundaryMarker) || token.starts_with(' ');
}

std::string_view stripWordBoundaryPrefix(std::string_view token) {
    if (token.starts_with(rescorerWordBoundaryMarker)) return token.substr(rescorerWordBoundaryMarker.size());
    if (token.starts_with(' ')) return token.substr(1);
    return token;
}

// Joins tokens until the next one that opens a word. For ▁New, a blank, ▁Yo and rk the result is
// New with token range 0 to 1 and York with 2 to 4, upper bounds excluded.
std::vector<VocabularyRescorer::WordTiming> VocabularyRescorer::wordTimings(const std::vector<TokenTiming>& tokenTimings) {
    std::vector<WordTiming> words;
    std::string current;
    std::int64_t firstIndex = 0;
    double startTime = 0;
    // Turns false when a skipped token lies inside the word. The word is still emitted with its
    // times, but without a range, because that would cover the skipped token too.
    bool contiguous = true;
    std::int64_t lastIndex = 0;
    double lastEndTime = 0;
    bool skippedSinceLastTaken = false;
    const auto emit = [&] {
        auto trimmed = trimmedOfSpacesAndTabs(current);
        if (trimmed.empty()) return;
        std::optional<IndexRange> range;
        if (contiguous) range = IndexRange{firstIndex, lastIndex + 1};
        words.push_back({std::move(trimmed), startTime, lastEndTime, range});
    };
    for (std::size_t position = 0; position < tokenTimings.size(); ++position) {
        const auto& token = tokenTimings[position];
        if (token.token.empty() || token.token == "<blank>" || token.token == "<pad>") {
            skippedSinceLastTaken = true;
            continue;
        }
        const auto index = static_cast<std::int64_t>(position);
        // A continuation token with nothing collected starts a word itself. After a bare marker at
        // position 0, a token New at position 1 gives a word whose range and start time come from
        // position 1.
        if (!isWordBoundary(token.token) && !current.empty()) {
            current += token.token;
            if (skippedSinceLastTaken) contiguous = false;
        } else {
            emit();
            current = std::string(stripWordBoundaryPrefix(token.token));
            firstIndex = index;
            startTime = token.startTime;
            contiguous = true;
        }
        lastIndex = index;
        lastEndTime = token.endTime;
        skippedSinceLastTaken = false;
    }
    emit();
    return words;
}

std::string VocabularyRescorer::normalizeForMatching(std::string_view text) {
    std::string result;
    bool lastWasSpace = false;
    for (const char32_t scalar : platform::u32FromUtf8(platform::lowercased(text))) {
        const auto category = platform::generalCategory(scalar);
        // Relies on the declaration order of GeneralCategory, so reordering it would change the
        // matching. Other punctuation vanishes without leaving a space: U.S. becomes us.
        if (category <= platform::GeneralCategory::No || scalar == U'\'' || scalar == U'-') {
            platform::appendUtf8(result, scalar);
            lastWasSpace = false;
        } else if (scalar == U'\t' || scalar == U'\n' || scalar == U' ') {
            // In rock & roll the ampersand disappears and leaves lastWasSpace set, so only one
            // space is written. A single trailing space can remain, hence the final trim.
            if (!result.empty() && !lastWasSpace) {
                result += ' ';
                lastWasSpace = true;
            }
        }
    }
    return platform::trimmingWhitespaceAndNewlines(result);
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(
    std::string_view canonical, const std::vector<std::string>& aliases) {
    std::vector<NormalizedForm> forms;
    std::set<std::string, std::less<>> taken;
    // The first text to give a form keeps it. The canonical text goes in first, so an alias that
    // normalises to the same form is dropped.
    const auto consider = [&](std::string_view text, std::optional<std::string> alias) {
        auto normalized = normalizeForMatching(text);
        if (normalized.empty() || taken.contains(normalized)) return;
        taken.insert(normalized);
        const auto words = static_cast<std::int64_t>(platform::splitAtSpaces(normalized).size());
        forms.push_back({std::move(normalized), words, std::move(alias)});
    };
    consider(canonical, std::nullopt);
    for (const auto& alias : aliases) consider(alias, alias);
    return forms;
}

// Pools the aliases of all vocabulary entries sharing the term's lowercased text. The term's own
// are appended too, which covers a term that is not in vocabulary_; duplicates fall out in the
// other overload.
std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(const CustomVocabularyTerm& term) const {
    std::vector<std::string> aliases;
    for (const auto& other : vocabulary_.terms)
        if (other.textLowercased == term.textLowercased && other.aliases)
            aliases.insert(aliases.end(), other.aliases->begin(), other.aliases->end());
    if (term.aliases) aliases.insert(aliases.end(), term.aliases->begin(), term.aliases->end());
    return normalizedForms(term.text, aliases);
}

std::set<std::string, std::less<>> VocabularyRescorer::vocabularyNormalizedForms() const {
    std::set<std::string, std::less<>> forms;
    const auto add = [&](std::string_view text) {
        auto normalized = normalizeForMatching(text);
        if (!normalized.empty()) forms.insert(std::move(normalized));
    };
    for (const auto& term : vocabulary_.terms) {
        add(term.text);
        if (term.aliases)
            for (const auto& alias : *term.aliases) add(alias);
    }
    return forms;
}

std::string VocabularyRescorer::preserveCapitalization(std::string_view original, std::string_view replacement) {
    if (original.empty() || replacement.empty()) return std::string(replacement);
    const auto first = platform::firstScalar(original);
    const auto replacementFirst = platform::firstScalar(replacement);
    // Acts only on an uppercase original with a lowercase replacement: Cardio with kardia gives
    // Kardia, while cardio with kardia returns kardia unchanged.
    if (!first || !replacementFirst || !platform::isUppercaseScalar(*first) ||
        !platform::isLowercaseScalar(*replacementFirst))
        return std::string(replacement);
    // A whole character is uppercased, marks included. The rest is cut by the old length, since
    // the uppercase form may differ in bytes.
    const auto leading = platform::characters(replacement).front();
    return platform::uppercased(leading) + std::string(replacement.substr(leading.size()));
}

bool VocabularyRescorer::isWordCharacter(std::string_view character) {
    if (isRescorerLetterOrNumber(character)) return true;
    if (isCharacterAmong(character, {U'#', U'.', U'@', U'%', U'&', U'*', U'/', U'\\', U'_', U'-', U'`', U'\'',
                                     U'\u2019', U'^'}))
        return true;
    bool hasSymbol = false;
    for (const char32_t scalar : platform::u32FromUtf8(character)) {
        using Category = platform::GeneralCategory;
        const auto category = platform::generalCategory(scalar);
        if (category == Category::Sm || category == Category::Sc)
            hasSymbol = true;
        else if (category != Category::Mn && category != Category::Mc && category != Category::Me)
            return false;
    }
    return hasSymbol;
}

std::optional<VocabularyRescorer::IndexRange> VocabularyRescorer::trimmedUTF8Range(std::int64_t lower,
                                                                                   std::int64_t upper,
                                                                                   std::string_view text) {
    const CharacterGrid grid(text);
    // Checked before the casts below, where a negative value would wrap to a huge offset. An empty
    // range passes here and is refused in trimmedCharacterRange.
    if (lower < 0 || upper < lower || upper > static_cast<std::int64_t>(text.size())) return std::nullopt;
    const auto low = grid.indexAt(static_cast<std::size_t>(lower));
    const auto high = grid.indexAt(static_cast<std::size_t>(upper));
    if (!low || !high) return std::nullopt;
    return trimmedCharacterRange(grid, *low, *high);
}

std::optional<std::string_view> VocabularyRescorer::substring(std::string_view text, IndexRange utf8Range) {
    return platform::substringAtUtf8Offsets(text, utf8Range.lowerBound, utf8Range.upperBound);
}

// Depth-first search that places the words in order, matching byte for byte and leaving no letter
// or number of the text uncovered. The placing counts only if it is the sole one: New and York fit
// "New York." at 0 to 3 and 4 to 8, while a lone hyphen fits "- -" twice and so gets no range.
std::vector<std::optional<VocabularyRescorer::IndexRange>> VocabularyRescorer::alignWords(
    const std::vector<std::string>& words, std::string_view text) {
    const auto wordCount = static_cast<std::int64_t>(words.size());
    std::vector<std::optional<IndexRange>> unplaced(words.size());
    if (words.empty()) return {};
    // An empty word would match at any position, so its presence leaves all words unplaced.
    for (const auto& word : words)
        if (word.empty()) return unplaced;

    const CharacterGrid grid(text);
    const std::int64_t end = grid.count();
    // The first letter or number at or after each position.
    std::vector<std::int64_t> nextLetterOrNumber(static_cast<std::size_t>(end) + 1, end);
    // Filled from the back, each entry able to take over its right neighbour's answer. For "a, b"
    // the entries are 0, 3, 3, 3, 4, where 4 is the end and means none remains.
    for (std::int64_t index = end - 1; index >= 0; --index)
        nextLetterOrNumber[static_cast<std::size_t>(index)] =
            isRescorerLetterOrNumber(grid.at(index)) ? index : nextLetterOrNumber[static_cast<std::size_t>(index) + 1];

    using State = std::pair<std::int64_t, std::int64_t>;  // words placed, cursor
    // Here next is the start still to be tried and limit the last one allowed, since starting
    // later would jump over a letter or number.
    struct Frame {
        State state;
        std::int64_t limit;
        std::optional<std::int64_t> next;
        std::int64_t alignmentsAtEntry;
    };
    std::vector<Frame> stack{{{0, 0}, nextLetterOrNumber[0], 0, 0}};
    std::set<State> dead;
    // Holds one entry fewer than stack, as the root frame has placed no word; the pops below
    // therefore check for empty.
    std::vector<State> path;  // character ranges of the placed words
    std::vector<State> saved;
    std::int64_t alignments = 0;

    // A second alignment already proves the placing ambiguous, so the search stops there.
    while (!stack.empty() && alignments < 2) {
        // Refers into stack, so it must not be used after a push or pop.
        auto& frame = stack.back();
        const std::int64_t wordIndex = frame.state.first;
        if (wordIndex == wordCount) {
            // Accepted only when no letter or number follows the last word.
            if (frame.limit == end && ++alignments == 1) saved = path;
            stack.pop_back();
            if (!path.empty()) path.pop_back();
            continue;
        }
        if (!frame.next || *frame.next >= end) {
            // A dead end only if nothing was found since the frame was entered. A state that led
            // to an alignment must stay open, since reaching it another way makes a second one.
            if (alignments == frame.alignmentsAtEntry) dead.insert(frame.state);
            stack.pop_back();
            if (!path.empty()) path.pop_back();
            continue;
        }
        const std::int64_t start = *frame.next;
        frame.next = start < frame.limit ? std::optional<std::int64_t>(start + 1) : std::nullopt;
        const auto& word = words[static_cast<std::size_t>(wordIndex)];
        const auto byteStart = static_cast<std::size_t>(grid.offset(start));
        if (text.size() - byteStart < word.size() || text.compare(byteStart, word.size(), word) != 0) continue;
        // Rejects a match ending inside a character, such as a plain e against an e followed by a
        // combining accent.
        const auto matchEnd = grid.indexAt(byteStart + word.size());
        if (!matchEnd) continue;
        const State reached{wordIndex + 1, *matchEnd};
        if (dead.contains(reached)) continue;
        path.emplace_back(start, *matchEnd);
        const auto limit = nextLetterOrNumber[static_cast<std::size_t>(*matchEnd)];
        stack.push_back({reached, limit, *matchEnd, alignments});
    }
    if (alignments != 1) return unplaced;
    std::vector<std::optional<IndexRange>> ranges;
    // A placed word can still end up without a range, for instance a lone question mark.
    for (const auto& [lower, upper] : saved) ranges.push_back(trimmedCharacterRange(grid, lower, upper));
    return ranges;
}

} // namespace halvenmoor
