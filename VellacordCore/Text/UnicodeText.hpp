#pragma once
// Unicode text as the document model treats it: strings are equal when they are canonically
// equivalent, ordered by their canonical composition, and split into user-perceived characters
// (extended grapheme clusters). ICU stays behind this header.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vellacord {

/// True when every byte is ASCII (such a text needs no Unicode tables).
bool isAscii(std::string_view text);

/// The text in canonical composition (NFC).
std::string canonicalComposition(std::string_view text);

/// True when the two texts are canonically equivalent ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);

/// Orders texts by the scalars of their canonical composition: negative, zero or positive.
int canonicalCompare(std::string_view a, std::string_view b);

/// Strict ordering for sets and maps whose keys compare as texts (canonically equivalent keys
/// are one key).
struct CanonicalLess {
    bool operator()(std::string_view a, std::string_view b) const { return canonicalCompare(a, b) < 0; }
};

using TextSet = std::set<std::string, CanonicalLess>;
template <class Value>
using TextMap = std::map<std::string, Value, CanonicalLess>;

inline bool canonicallyEqual(const std::string& a, const std::string& b) {
    return canonicallyEqual(std::string_view(a), std::string_view(b));
}

/// Compares two optional texts: both absent, or both present and canonically equivalent.
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

/// The user-perceived characters of a text, in order.
std::vector<std::string_view> characters(std::string_view text);

/// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);

/// The first scalar of the text (of its first character); absent for an empty text.
std::optional<char32_t> firstScalar(std::string_view text);

/// The first scalar of the text's last character; absent for an empty text.
std::optional<char32_t> firstScalarOfLastCharacter(std::string_view text);

/// The Unicode White_Space property.
bool isWhiteSpaceScalar(char32_t scalar);

/// Space separators, tab and the line breaks (U+000A to U+000D, U+0085, U+2028, U+2029).
bool isWhitespaceOrNewlineScalar(char32_t scalar);

/// Splits at characters whose first scalar is white space; empty pieces are dropped.
std::vector<std::string> splitAtWhitespace(std::string_view text);

/// Splits at every space, tab or line-break scalar; empty pieces are dropped.
std::vector<std::string> splitAtWhitespaceAndNewlines(std::string_view text);

/// Removes spaces, tabs and line breaks (isWhitespaceOrNewlineScalar) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// Decodes the scalars of UTF-8 text; an ill-formed sequence gives U+FFFD.
std::vector<char32_t> scalars(std::string_view text);

} // namespace vellacord
