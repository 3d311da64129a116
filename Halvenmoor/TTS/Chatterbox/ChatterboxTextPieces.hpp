#pragma once
// What the two Chatterbox tokenizers share: splitting text at special tokens, the byte-pair
// merge loop, and the punctuation clean-up frame (each tokenizer brings its own rules).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace halvenmoor::chatterbox_internal {

struct ChatterboxAddedToken {
    std::string content;
    std::int64_t id = 0;
    /// Length in characters (grapheme clusters).
    std::size_t characters = 0;
};

/// A special token's id, or the plain text between special tokens.
using ChatterboxSegment = std::variant<std::int64_t, std::string>;

/// Orders special tokens by descending character count, keeping the given order among equals.
void sortAddedTokens(std::vector<ChatterboxAddedToken>& tokens);

/// Walks the characters; where a special token may start (at every position, or only at "["
/// when `onlyAtBracket`), the tokens are tried in order and the first canonically equal one
/// wins.
std::vector<ChatterboxSegment> splitAtAddedTokens(std::string_view text, const std::vector<ChatterboxAddedToken>& tokens,
                                                  bool onlyAtBracket);

/// Joins adjacent symbols by lowest merge rank (leftmost on ties) until no pair has a rank.
void mergeSymbols(std::vector<std::string>& symbols, const std::unordered_map<std::string, std::int64_t>& mergeRank);

/// The clean-up frame: a first lower-case character upper-cased, white space collapsed to
/// single spaces, `replacements` in order, trailing spaces removed, and a period appended
/// unless the text ends with one of `finalMarks`. An empty input becomes the "add some text"
/// sentence; a text empty after the collapse becomes `emptyResult`.
std::string cleanChatterboxText(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& replacements,
                                const std::vector<std::string_view>& finalMarks, std::string_view emptyResult);

} // namespace halvenmoor::chatterbox_internal
