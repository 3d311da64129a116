/*
 * Classifies scalars, characters and words by script, and uses the result to decide where a space
 * belongs when word texts are put together. wordScript gathers the flags of one word, and the
 * looks… tests turn the flags of many words into a verdict on the whole text. needsSpaceBetween
 * then settles each boundary from the two scalars that meet there, for both joinCueWords and
 * joinWordTexts. Captions::tidy runs a finished text through the same path: it splits at spaces,
 * mends replacement codes, then joins. Apart from one constant string nothing is kept between
 * calls.
 */
#include "VellacordCore/Export/CJKJoining.hpp"

#include <vector>

#include <unicode/uchar.h>

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// Among the words that hold a letter, number or CJK character (K of them), those of the class
// (C of them): true when C > 0 and C is at least 30 per cent of K.
template <class Words, class Classify>
bool atLeastThirtyPercent(const Words& words, Classify&& classify, bool WordScript::*inClass) {
    std::size_t counted = 0, matching = 0;
    for (const auto& word : words) {
        const WordScript script = classify(word);
        // A word of punctuation alone, such as "-", counts neither for nor against the script, so
        // it cannot dilute the share.
        if (!script.counts) continue;
        ++counted;
        if (script.*inClass) ++matching;
    }
    // Whole-number arithmetic keeps the limit exact: 3 of 10 gives 30 >= 30 and passes, 2 of 7
    // gives 20 >= 21 and fails. Without the first test an empty list would pass as 0 >= 0.
    return matching > 0 && 10 * matching >= 3 * counted;
}

// The two classifiers let one template serve raw words and flags worked out earlier, so a caller
// holding WordScript values does not scan the texts again.
const auto scriptOfText = [](const std::string& word) { return wordScript(word); };
const auto scriptAsIs = [](const WordScript& script) { return script; };

bool isCJK(std::optional<char32_t> scalar) { return scalar && isCJKScalar(*scalar); }

} // namespace

// Half-width Katakana (from U+FF61) lies outside these ranges. It therefore takes one column in
// displayWidth and does not make containsCJK true, although isKanaScalar accepts part of it.
bool isCJKScalar(char32_t c) {
    return (c >= 0x2E80 && c <= 0x303F) || (c >= 0x3040 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCJKCharacter(std::string_view character) { return isCJK(firstScalar(character)); }

// The middle range also lies inside the CJK set, so a word with compatibility Jamo gets both the
// cjk and the hangul flag.
bool isHangulScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Decimal digits are not Alphabetic, so the numeric type is tested as well: "5" and "½" pass, "-"
// does not.
bool isLetterOrNumberScalar(char32_t scalar) {
    const auto c = static_cast<UChar32>(scalar);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A missing scalar counts as not CJK. Between "中" and "A" the answer is a space normally and none
// with withoutSpaces set.
bool needsSpaceBetween(std::optional<char32_t> before, std::optional<char32_t> after, bool withoutSpaces) {
    const bool left = isCJK(before);
    const bool right = isCJK(after);
    if (left && right) return false;
    if (withoutSpaces && (left || right)) return false;
    return true;
}

bool isKanaScalar(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

bool containsCJK(std::string_view text) {
    if (isAscii(text)) return false;
    for (const auto character : characters(text))
        if (isCJKCharacter(character)) return true;
    return false;
}

bool isJapaneseLocale(std::string_view locale) {
    // Leading separators are skipped: "_ja-JP" gives start 1 and end 3, hence "ja". A three-letter
    // code such as "jav" fails on its size.
    const auto start = locale.find_first_not_of("-_");
    if (start == std::string_view::npos) return false;
    const auto end = locale.find_first_of("-_", start);
    const auto code = locale.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return code.size() == 2 && (code[0] == 'j' || code[0] == 'J') && (code[1] == 'a' || code[1] == 'A');
}

std::int64_t displayWidth(std::string_view text) {
    if (isAscii(text)) {
        std::int64_t width = 0; // CR LF is one character
        // In "a\r\nb" the line feed is passed over, which gives 3.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(i > 0 && text[i] == '\n' && text[i - 1] == '\r')) ++width;
        return width;
    }
    std::int64_t width = 0;
    for (const auto character : characters(text)) {
        const char32_t scalar = *firstScalar(character);
        width += isCJKScalar(scalar) || isHangulScalar(scalar) ? 2 : 1;
    }
    return width;
}

WordScript wordScript(std::string_view word) {
    WordScript script;
    if (isAscii(word)) {
        for (const char c : word)
            if (isLetterOrNumberScalar(static_cast<unsigned char>(c))) script.counts = true;
        return script;
    }
    for (const auto character : characters(word)) {
        const char32_t scalar = *firstScalar(character);
        if (isCJKScalar(scalar)) script.cjk = true;
        if (isHangulScalar(scalar)) script.hangul = true;
        if (isKanaScalar(scalar)) script.kana = true;
        // The cjk flag stays set once found, and it makes the word count even when its only CJK
        // character is punctuation such as "。".
        if (script.cjk || isLetterOrNumberScalar(scalar)) script.counts = true;
    }
    return script;
}

bool looksCJK(std::span<const std::string> words) { return atLeastThirtyPercent(words, scriptOfText, &WordScript::cjk); }
bool looksCJK(std::span<const WordScript> words) { return atLeastThirtyPercent(words, scriptAsIs, &WordScript::cjk); }

bool looksKorean(std::span<const std::string> words) {
    return atLeastThirtyPercent(words, scriptOfText, &WordScript::hangul);
}
bool looksKorean(std::span<const WordScript> words) {
    return atLeastThirtyPercent(words, scriptAsIs, &WordScript::hangul);
}

std::string joinCueWords(std::span<const std::string> words, bool withoutSpaces) {
    std::string result;
    std::string_view lastWord; // the last non-empty text appended: it holds the result's end
    for (const auto& word : words) {
        if (word.empty()) continue;
        if (!result.empty() && needsSpaceBetween(firstScalarOfLastCharacter(lastWord), firstScalar(word), withoutSpaces))
            result += ' ';
        result += word;
        lastWord = word;
    }
    return result;
}

std::string joinWordTexts(std::span<const std::string> words) {
    // The Korean test comes first because a mixed text can pass both limits, and such a text must
    // keep its spaces.
    const bool withoutSpaces = !looksKorean(words) && looksCJK(words);
    static const std::string space = " ";
    std::string result;
    std::string_view last; // the last non-empty text appended: it holds the result's end
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& word = words[i];
        if (i > 0) {
            // Empty texts stand for extra spaces, so they keep theirs: "a", "", "b" gives "a", two
            // spaces, "b". Pointing last at the space makes the next boundary see a space and not
            // the word before it.
            if (result.empty() || word.empty()) {
                result += ' ';
                last = space;
            } else if (needsSpaceBetween(firstScalarOfLastCharacter(last), firstScalar(word), withoutSpaces)) {
                result += ' ';
            }
        }
        result += word;
        if (!word.empty()) last = word;
    }
    return result;
}

bool splitsCode(std::string_view before, std::string_view after) {
    const auto open = before.rfind('[');
    // A bare "[" at the very end has no code name after it and is not taken as an opening half.
    if (open == std::string_view::npos || open + 1 == before.size()) return false;
    if (before.find(']', open) != std::string_view::npos) return false;
    std::size_t digits = 0;
    while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
    return digits > 0 && digits < after.size() && after[digits] == ']';
}

std::vector<std::string> joiningCodes(std::vector<std::string> pieces) {
    std::vector<std::string> joined;
    joined.reserve(pieces.size());
    for (auto& piece : pieces) {
        // The test looks at the text joined so far, so codes can chain: "[A", "1]で[B", "2]" ends
        // as the single piece "[A 1]で[B 2]".
        if (!joined.empty() && splitsCode(joined.back(), piece))
            joined.back() += " " + piece;
        else
            joined.push_back(std::move(piece));
    }
    return joined;
}

namespace Captions {

std::string tidy(std::string_view text) {
    if (!containsCJK(text)) return std::string(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto space = text.find(' ', start);
        if (space == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        // Two spaces in a row yield an empty piece here, which joinWordTexts needs to see.
        pieces.emplace_back(text.substr(start, space - start));
        start = space + 1;
    }
    // Codes are mended before the join, because between "名" and "1" the joining rule could drop
    // the space and turn "[地名 1]" into "[地名1]".
    return joinWordTexts(joiningCodes(std::move(pieces)));
}

} // namespace Captions

std::string normalizedForComparison(std::span<const std::string> texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The separator makes the result independent of how the words were grouped: "good", "day"
        // and "good day" give the same form.
        if (i > 0) joined += ' ';
        joined += texts[i];
    }
    // Collapse runs of white space; remember for each kept space whether a CJK character stood
    // right before or after the run it replaces.
    std::string collapsed;
    const bool cjk = containsCJK(joined);
    const auto pieces = splitAtWhitespace(joined);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // One CJK side is enough here, unlike in needsSpaceBetween without its flag: "今日 は
            // good day" becomes "今日はgood day".
            const bool dropSpace = cjk && (isCJK(firstScalarOfLastCharacter(pieces[i - 1])) || isCJK(firstScalar(pieces[i])));
            if (!dropSpace) collapsed += ' ';
        }
        collapsed += pieces[i];
    }
    return collapsed;
}

} // namespace vellacord
