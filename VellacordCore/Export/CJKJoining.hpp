#pragma once
// Script tests and the joining of word texts with or without spaces: Chinese and Japanese words
// are written without spaces between them, Korean keeps its spaces. A character here is a
// user-perceived character, and every class test looks at its first scalar.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellacord {

/// The CJK set: radicals, CJK symbols and punctuation, kana, Bopomofo, compatibility Jamo,
/// enclosed and compatibility forms, the unified and compatibility ideographs, full-width forms
/// and the supplementary ideographic planes. Hangul syllables are not in it.
bool isCJKScalar(char32_t scalar);
/// A character (its first scalar) in the CJK set; false for an empty text.
bool isCJKCharacter(std::string_view character);
/// Hangul Jamo, compatibility Jamo and syllables.
bool isHangulScalar(char32_t scalar);
/// Hiragana, Katakana, Katakana phonetic extensions and half-width Katakana.
bool isKanaScalar(char32_t scalar);
/// The Alphabetic property or a numeric type.
bool isLetterOrNumberScalar(char32_t scalar);
/// Some character of the text is in the CJK set.
bool containsCJK(std::string_view text);

/// The locale's language code (before the first "-" or "_", any case) is "ja".
bool isJapaneseLocale(std::string_view locale);

/// Caption width: 2 for each character in the CJK set or the Hangul ranges, 1 for any other.
std::int64_t displayWidth(std::string_view text);

/// The scripts one word holds, by the first scalar of each of its characters.
struct WordScript {
    /// A letter, a number or a CJK character.
    bool counts = false;
    bool cjk = false;
    bool hangul = false;
    bool kana = false;

    bool operator==(const WordScript& other) const = default;
};
WordScript wordScript(std::string_view word);

/// At least 30 per cent of the words that hold a letter, number or CJK character hold a CJK
/// character (and at least one does).
bool looksCJK(std::span<const std::string> words);
bool looksCJK(std::span<const WordScript> words);
/// The same test for Hangul.
bool looksKorean(std::span<const std::string> words);
bool looksKorean(std::span<const WordScript> words);

/// The joining rule between a text ending in `before` and one starting with `after`: a space
/// unless both are CJK, or `withoutSpaces` is set and either is.
bool needsSpaceBetween(std::optional<char32_t> before, std::optional<char32_t> after, bool withoutSpaces);

/// Joins caption words: one space between two non-empty texts unless both sides are CJK, or
/// `withoutSpaces` is set and either side is CJK. Empty texts add no space.
std::string joinCueWords(std::span<const std::string> words, bool withoutSpaces);

/// Joins the word texts of a segment or a plain-text rendering: as joinCueWords, with the
/// no-space rule for either side when the words look Chinese or Japanese (not Korean), and
/// always a space next to an empty text or an empty result.
std::string joinWordTexts(std::span<const std::string> words);

/// The texts joined and with white space collapsed to single spaces; in a text holding CJK
/// characters the spaces next to a CJK character are dropped. Two word lists say the same when
/// these forms are canonically equal.
std::string normalizedForComparison(std::span<const std::string> texts);

/// True when `before` ends with the opening half of a replacement code ("[PERSON", "[地名") and
/// `after` starts with its closing half (a number and "]"): the two are one code cut at its
/// inner space, which no export may drop or break.
bool splitsCode(std::string_view before, std::string_view after);

/// Pieces of a text split at its spaces, with the halves of every replacement code joined
/// again by one space ("[地名" and "1]で" give "[地名 1]で").
std::vector<std::string> joiningCodes(std::vector<std::string> pieces);

namespace Captions {

/// A text that holds a CJK character is split at every space (empty pieces kept) and joined
/// again with joinWordTexts, so the spaces recognisers leave between CJK words go; any other
/// text is returned unchanged. A replacement code is one piece: it stays as the key writes it.
std::string tidy(std::string_view text);

} // namespace Captions

} // namespace vellacord
