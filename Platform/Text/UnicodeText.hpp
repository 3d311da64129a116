#pragma once
// Unicode services on UTF-8 text: user-perceived characters (extended grapheme clusters) and
// scalars, canonical equivalence and the four normalisation forms, full lower-casing without a
// locale, general categories, the white-space classes, diacritic folding and a search that treats
// canonically equivalent texts alike. ICU stays behind this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// True when every byte is ASCII (such a text needs no Unicode tables).
bool isAscii(std::string_view text);

/// The text in canonical composition (NFC).
std::string canonicalComposition(std::string_view text);

/// True when the two texts are canonically equivalent ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);

/// True when the texts are equal ignoring letter case: full case folding, then canonical
/// equivalence ("ana" equals "ANA"; "Straße" equals "STRASSE"; spaces and accents count).
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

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

/// The Unicode Uppercase property.
bool isUppercaseScalar(char32_t scalar);

/// True when the bytes are well-formed UTF-8: no overlong forms, surrogates, values past
/// U+10FFFF or cut sequences.
bool isWellFormedUtf8(std::string_view bytes);

/// Space separators, tab and the line breaks (U+000A to U+000D, U+0085, U+2028, U+2029).
bool isWhitespaceOrNewlineScalar(char32_t scalar);

/// Splits at characters whose first scalar is white space; empty pieces are dropped.
std::vector<std::string> splitAtWhitespace(std::string_view text);

/// Splits at every space, tab or line-break scalar; empty pieces are dropped.
std::vector<std::string> splitAtWhitespaceAndNewlines(std::string_view text);

/// Removes spaces, tabs and line breaks (isWhitespaceOrNewlineScalar) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
/// Removes space separators and tabs (isHorizontalWhitespaceScalar) from both ends.
std::string trimmingHorizontalWhitespace(std::string_view text);

/// Decodes the scalars of UTF-8 text; each maximal ill-formed subsequence gives one U+FFFD.
std::vector<char32_t> scalars(std::string_view text);

/// Appends the UTF-8 form of a scalar (a surrogate or a value past U+10FFFF appends U+FFFD).
void appendUtf8(std::string& text, char32_t scalar);
/// The UTF-8 text of scalars.
std::string utf8FromScalars(const std::vector<char32_t>& scalars);

/// Bytes read as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

/// The UTF-16 code units of UTF-8 text (ill-formed sequences give U+FFFD).
std::u16string utf16FromUtf8(std::string_view text);
/// The UTF-8 text of UTF-16 code units; an unpaired surrogate gives U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);

/// The UTF-16 offsets of the character boundaries of UTF-16 text, 0 and its length included.
std::vector<std::size_t> characterBoundaries(std::u16string_view units);
/// The byte offsets of the character boundaries of UTF-8 text, 0 and its length included.
std::vector<std::size_t> characterBoundaries(std::string_view text);

enum class NormalizationForm { nfd, nfc, nfkd, nfkc };

/// The byte-to-character table of byte-level tokenizers (GPT-2's): the printable Latin-1 bytes
/// (33–126, 161–172, 174–255) stand for the character of the same code point, the other 68 bytes,
/// in increasing order, for U+0100 … U+0143. Each entry is one character's UTF-8 text.
const std::array<std::string, 256>& byteLevelCharacters();

/// The text in the given normalisation form.
std::string normalized(std::string_view text, NormalizationForm form);

/// The full lower-case mapping without a locale ("ẞ" to "ß", final sigma by context, "İ" to
/// "i" with a combining dot).
std::string lowercased(std::string_view text);
/// The full upper-case mapping without a locale ("ß" to "SS").
std::string uppercased(std::string_view text);
/// Full Unicode case folding without a locale ("Café" and "CAFÉ" both give "café", "ß" gives
/// "ss"); accents and letter widths stay.
std::string caseFolded(std::string_view text);

/// The text without diacritics: decomposed, nonspacing marks removed, composed again
/// ("Crème Brûlée" to "Creme Brulee"). Letters without a decomposition ("ø", "ł") stay.
std::string foldingDiacritics(std::string_view text);

/// The Unicode general categories.
enum class GeneralCategory : std::uint8_t {
    Lu, Ll, Lt, Lm, Lo,
    Mn, Mc, Me,
    Nd, Nl, No,
    Pc, Pd, Ps, Pe, Pi, Pf, Po,
    Sm, Sc, Sk, So,
    Zs, Zl, Zp,
    Cc, Cf, Cs, Co, Cn,
};

GeneralCategory generalCategory(char32_t scalar);
/// Pc, Pd, Ps, Pe, Pi, Pf or Po.
bool isPunctuationCategory(GeneralCategory category);

/// Space separators (Zs) and tab.
bool isHorizontalWhitespaceScalar(char32_t scalar);

/// A character (one grapheme cluster) is white space when its first scalar is: line breaks
/// included.
bool isWhitespaceCharacter(std::string_view character);

/// The byte range of one match of a canonical-equivalence search.
struct TextMatch {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextMatch&) const = default;
};

/// Every non-overlapping occurrence of `target` in `text`, from left to right, where canonically
/// equivalent sequences match ("e" + U+0301 finds "é"); a match always spans whole characters,
/// so "e" is not found inside "é" written with a combining mark. An empty target finds nothing.
std::vector<TextMatch> canonicalOccurrences(std::string_view text, std::string_view target);

/// The text with every canonical-equivalence occurrence of `target` replaced by `replacement`.
std::string replacingCanonicalOccurrences(std::string_view text, std::string_view target, std::string_view replacement);

/// The order a file browser shows names in: ICU's root collation with runs of digits compared by
/// value ("Scan 9" before "Scan 10") and letter case ignored; texts that collate equal are told
/// apart by their bytes, so the result is 0 only for equal texts. Negative when `a` comes first.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace platform
