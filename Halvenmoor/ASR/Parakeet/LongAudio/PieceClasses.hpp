#pragma once
// Classes of vocabulary pieces used where windows are joined at their seams.

#include <string>

namespace halvenmoor::pieces {

/// Not empty, and every scalar is a punctuation or symbol character.
bool isPunctuationOrSymbolOnly(const std::string& piece);
/// Begins with the word-start marker "▁" or a space.
bool startsWord(const std::string& piece);
/// Every scalar lower-cased.
std::string lowercased(const std::string& text);
bool isLetter(char32_t scalar);

} // namespace halvenmoor::pieces
