#pragma once
// Words of a text as regular expressions see white space, and the stretches of text around
// chosen words. A rule that can only match near certain words reads just those stretches (with
// look-around seeing the whole text) and finds what it finds in the whole text, as long as a
// stretch reaches as many words either side as a match of the rule can hold.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Utf16Text.hpp"

namespace platform {

/// A maximal run of characters other than white space (the White_Space property, which is what
/// "\s" matches), as UTF-16 offsets [begin, end).
struct TextWord {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::vector<TextWord> textWords(std::u16string_view units);

/// The word after full case folding, as case-insensitive expressions compare it ("ß" → "ss");
/// none when ICU cannot fold it.
std::optional<std::u16string> caseFoldedWord(std::u16string_view word);
/// The same into `folded`, whose memory is reused from word to word; false when ICU cannot fold.
bool caseFoldWord(std::u16string_view word, std::u16string& folded);

/// Whether the word holds a decimal digit of any script ("\d").
bool holdsDecimalDigit(std::u16string_view word);

/// Whether every character of the word is a word character ("\w": alphabetic, mark, decimal
/// digit, connector punctuation, zero-width joiner or non-joiner) or one of `others` (ASCII).
bool isWordCharacters(std::u16string_view word, std::u16string_view others);

/// The stretches from word `first(i)` to word `last(i)` for every word index i that `wanted`
/// accepts (first(i) <= i <= last(i), both within the words), joined where they overlap, in
/// order of the text.
template <typename Wanted, typename First, typename Last>
std::vector<Utf16Range> stretchesOfWords(const std::vector<TextWord>& words, Wanted wanted, First first, Last last) {
    std::vector<Utf16Range> stretches;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!wanted(i)) continue;
        const std::size_t begin = words[first(i)].begin;
        const std::size_t end = words[last(i)].end;
        if (!stretches.empty() && begin <= stretches.back().end()) {
            stretches.back().length = std::max(stretches.back().end(), end) - stretches.back().location;
        } else {
            stretches.push_back({begin, end - begin});
        }
    }
    return stretches;
}

/// The stretches within `reach` words either side of every word `wanted` accepts.
template <typename Wanted>
std::vector<Utf16Range> stretchesAroundWords(const std::vector<TextWord>& words, std::size_t reach, Wanted wanted) {
    return stretchesOfWords(
        words, wanted, [reach](std::size_t i) { return i >= reach ? i - reach : 0; },
        [&words, reach](std::size_t i) { return std::min(words.size() - 1, i + reach); });
}

} // namespace platform
