#pragma once
// Per-scalar Unicode properties and scalar-level helpers beside UnicodeText: Alphabetic,
// Numeric_Type, punctuation, simple lower-casing of one scalar, UTF-32 strings, characters
// taken in canonical composition (so canonically equivalent characters compare equal) and
// splitting at every Unicode line break. ICU stays behind this header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The Unicode Alphabetic property (letters, letter numbers and the marks that join letters).
bool isAlphabeticScalar(char32_t scalar);

/// The Unicode Numeric_Type property.
enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t scalar);
/// The scalar's Numeric_Value when it is a whole number ("7", "٣", "①", "五"); none otherwise.
std::optional<long long> wholeNumberValue(char32_t scalar);

/// The Unicode Emoji property (pictographs, and also the digits, "#" and "*").
bool isEmojiScalar(char32_t scalar);
/// The Unicode Emoji_Presentation property (shown as an emoji by default).
bool isEmojiPresentationScalar(char32_t scalar);

/// General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po): "'", "’" and "-" are punctuation, "$" is not.
bool isPunctuationScalar(char32_t scalar);

/// The Unicode Lowercase property.
bool isLowercaseScalar(char32_t scalar);

/// The simple (one-to-one) lower-case mapping of a scalar, without a locale.
char32_t lowercaseScalar(char32_t scalar);

/// The scalars of UTF-8 text; each maximal ill-formed subsequence gives one U+FFFD.
std::u32string u32FromUtf8(std::string_view text);
/// The UTF-8 text of scalars (a surrogate or a value past U+10FFFF gives U+FFFD).
std::string utf8FromU32(std::u32string_view scalars);

/// The user-perceived characters of a text, each in canonical composition, so that two
/// characters are equal exactly when they are canonically equivalent.
std::vector<std::string> canonicalCharacters(std::string_view text);

/// True for the scalars that break a line: LF, VT, FF, CR, U+0085, U+2028 and U+2029.
bool isLineBreakScalar(char32_t scalar);

/// The pieces between line breaks (CR LF counts as one break); empty pieces are kept, and a
/// text ending in a break ends with an empty piece.
std::vector<std::string> splitAtLineBreaks(std::string_view text);

} // namespace platform
