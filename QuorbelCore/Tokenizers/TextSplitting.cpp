/*
 * Walks a text from left to right for matches of a literal or a regular expression and turns the
 * match positions into pieces. A Finder hides which of the two is searched, so the scanning and
 * splitting loops are shared and deal in UTF-8 byte offsets only. Entry points that take a regular
 * expression as text compile it and hand over to the overload for a compiled one.
 * splitKeepingCaptures goes through the full match list instead, because it needs the capture
 * groups. The byte-level character table and its inverse are served from here too.
 */
#include "QuorbelCore/Tokenizers/TextSplitting.hpp"

#include <algorithm>
#include <optional>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Platform/Text/Utf16Text.hpp"

namespace quorbel {
namespace {

// Finds the first match at or after a byte offset, by literal text or by a regular expression.
class Finder {
public:
    // Leaves scanner_ empty, which is how find knows to search for the literal.
    Finder(std::string_view text, std::string_view literal) : text_(text), literal_(literal) {}
    Finder(std::string_view text, const platform::RegularExpression& expression)
        : text_(text), utf16_(text), scanner_(std::in_place, expression, utf16_) {}

    std::optional<TextRange> find(std::size_t from) {
        // An offset equal to the text size still passes, so an empty match at the very end can be
        // found.
        if (from > text_.size()) return std::nullopt;
        if (!scanner_) {
            const auto at = text_.find(literal_, from);
            if (at == std::string_view::npos) return std::nullopt;
            return TextRange{at, literal_.size()};
        }
        // The scanner counts in UTF-16 units and the callers in bytes, so offsets are converted
        // both ways. In "é1" the digit is at unit 1 but at byte 2, since "é" takes one unit and
        // two bytes.
        const auto match = scanner_->find(utf16_.utf16Offset(from));
        if (!match) return std::nullopt;
        const auto range = match->range();
        const auto start = utf16_.utf8Offset(range.location);
        return TextRange{start, utf16_.utf8Offset(range.end()) - start};
    }

    // The byte offset one character after `offset`.
    std::size_t nextCharacter(std::size_t offset) {
        // One past the size is deliberate: the callers loop while the offset is at most the size,
        // so this value ends them after an empty match at the end.
        if (offset >= text_.size()) return text_.size() + 1;
        // Computed on first need and then kept, since only empty matches ask for the next
        // character.
        if (boundaries_.empty()) boundaries_ = platform::characterBoundaries(text_);
        const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), offset);
        return next == boundaries_.end() ? text_.size() : *next;
    }

private:
    std::string_view text_;
    std::string_view literal_;
    // The scanner is constructed from utf16_, and members are initialized in declaration order, so
    // utf16_ has to stay declared above scanner_.
    platform::Utf16Text utf16_;
    std::optional<platform::RegularExpression::Scanner> scanner_;
    std::vector<std::size_t> boundaries_;
};

// Every step moves the position forward, even after an empty match, so the loop ends. An empty
// literal in "ab" matches at 0, 1 and 2; the next position is 3, past the size, and three empty
// ranges come back.
std::vector<TextRange> scanMatches(std::string_view text, Finder& finder) {
    std::vector<TextRange> ranges;
    std::size_t position = 0;
    while (position <= text.size()) {
        const auto match = finder.find(position);
        if (!match) break;
        ranges.push_back(*match);
        position = match->length > 0 ? match->end() : finder.nextCharacter(match->location);
    }
    return ranges;
}

std::vector<std::string> splitAroundWith(std::string_view text, Finder& finder, bool keepSeparators) {
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    std::size_t searchFrom = 0;
    while (searchFrom <= text.size()) {
        const auto match = finder.find(searchFrom);
        if (!match) break;
        // Adjacent matches leave no text between them and so add no empty piece. Splitting "a,,b"
        // at "," gives "a" and "b", or "a", ",", ",", "b" with separators kept.
        if (match->location > pieceStart) pieces.emplace_back(text.substr(pieceStart, match->location - pieceStart));
        if (keepSeparators && match->length > 0) pieces.emplace_back(text.substr(match->location, match->length));
        pieceStart = match->end();
        // An empty separator cuts the text there and yields no piece of its own; the search
        // moves on one character, which starts the next piece.
        searchFrom = match->length > 0 ? match->end() : finder.nextCharacter(match->location);
    }
    if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

// Expects the ranges in ascending order of location; their lengths play no part. For "a▁▁b" the
// three-byte "▁" matches at bytes 1 and 4, so the pieces are bytes 0–1, 1–4 and 4–8.
std::vector<std::string> splitBeforeWith(std::string_view text, const std::vector<TextRange>& ranges) {
    std::vector<std::string> pieces;
    std::size_t cut = 0;
    for (const auto& range : ranges) {
        // Nothing precedes a match at the start, so the first piece simply begins with it.
        if (range.location == 0) continue;
        if (range.location > cut) pieces.emplace_back(text.substr(cut, range.location - cut));
        cut = range.location;
    }
    if (cut < text.size()) pieces.emplace_back(text.substr(cut));
    return pieces;
}

std::optional<platform::RegularExpression> compiledPattern(std::string_view pattern) {
    return platform::RegularExpression::make(pattern, {.timeLimit = platform::defaultUntrustedPatternTimeLimit});
}

} // namespace

std::vector<TextRange> matchRanges(std::string_view text, std::string_view pattern, PatternKind kind) {
    if (kind == PatternKind::literal) {
        Finder finder(text, pattern);
        return scanMatches(text, finder);
    }
    const auto expression = compiledPattern(pattern);
    if (!expression) return {};
    return matchRanges(text, *expression);
}

std::vector<TextRange> matchRanges(std::string_view text, const platform::RegularExpression& expression) {
    Finder finder(text, expression);
    return scanMatches(text, finder);
}

std::vector<std::string> splitAround(std::string_view text, std::string_view pattern, PatternKind kind, bool keepSeparators) {
    if (kind == PatternKind::literal) {
        Finder finder(text, pattern);
        return splitAroundWith(text, finder, keepSeparators);
    }
    const auto expression = compiledPattern(pattern);
    // A pattern that does not compile acts like one without a match: the whole text is the only
    // piece, and an empty text gives none.
    if (!expression) return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(text)};
    return splitAround(text, *expression, keepSeparators);
}

std::vector<std::string> splitAround(std::string_view text, const platform::RegularExpression& expression, bool keepSeparators) {
    Finder finder(text, expression);
    return splitAroundWith(text, finder, keepSeparators);
}

std::vector<std::string> splitBeforeMatches(std::string_view text, std::string_view pattern) {
    const auto expression = compiledPattern(pattern);
    if (!expression) return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(text)};
    return splitBeforeMatches(text, *expression);
}

std::vector<std::string> splitBeforeMatches(std::string_view text, const platform::RegularExpression& expression) {
    return splitBeforeWith(text, matchRanges(text, expression));
}

std::vector<std::string> splitKeepingCaptures(std::string_view text, const platform::RegularExpression& regex) {
    const platform::Utf16Text utf16(text);
    const auto matches = regex.matches(utf16);
    // Without a match even an empty text comes back as one piece, unlike in the other splitters.
    if (matches.empty()) return {std::string(text)};
    std::vector<std::string> pieces;
    std::size_t cut = 0;
    for (const auto& match : matches) {
        const auto range = match.range();
        const auto start = utf16.utf8Offset(range.location);
        if (start > cut) pieces.emplace_back(text.substr(cut, start - cut));
        // Testing before decrementing lets the unsigned counter run from the last group down to 0
        // without wrapping. For "a(b)" in "xaby" group 1 is taken first, so the pieces are "x",
        // "b", "y" and the "a" is dropped.
        for (std::size_t group = match.numberOfRanges(); group-- > 0;) {
            if (const auto captured = match.rangeAt(group)) {
                pieces.push_back(utf16.substring(*captured));
                break;
            }
        }
        cut = utf16.utf8Offset(range.end());
    }
    if (cut < text.size()) pieces.emplace_back(text.substr(cut));
    return pieces;
}

const std::array<std::string, 256>& byteToUnicode() { return platform::byteLevelCharacters(); }

const std::unordered_map<std::string, std::uint8_t>& unicodeToByte() {
    static const std::unordered_map<std::string, std::uint8_t> table = [] {
        std::unordered_map<std::string, std::uint8_t> made;
        const auto& forward = byteToUnicode();
        // The counter is wider than a byte because a std::uint8_t could never reach 256 and the
        // loop would not end.
        for (unsigned byte = 0; byte < 256; ++byte) made.emplace(forward[byte], static_cast<std::uint8_t>(byte));
        return made;
    }();
    return table;
}

} // namespace quorbel
