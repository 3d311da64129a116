#pragma once
// The few Unicode classes that grouping vocabulary pieces into words needs, over UTF-8 text.

#include <string>
#include <string_view>

namespace halvenmoor::unicode {

/// General category P (connector, dash, open, close, quotes, other): "'", "’" and "-" are
/// punctuation, "$" (a symbol) is not.
bool isPunctuation(char32_t scalar);
/// Space separators and the tab character (not line breaks).
bool isWhitespace(char32_t scalar);
/// Every separator plus line feed, vertical tab, form feed, carriage return and next line.
bool isWhitespaceOrNewline(char32_t scalar);
char32_t toLower(char32_t scalar);

/// Malformed bytes become U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view scalars);

} // namespace halvenmoor::unicode
