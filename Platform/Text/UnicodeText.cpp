/*
 * Wraps ICU for UTF-8 and UTF-16 text: character boundaries, normalisation, case mapping,
 * splitting, trimming, searching and ordering. Many functions answer ASCII input directly and call
 * ICU only for the rest. Character work starts from a sorted list of boundaries, which the
 * splitting and searching code turns into slices of the original text. Canonical comparison goes
 * through composed forms, while searching goes through decomposed ones. The break iterator and the
 * collator are kept per thread and reused between calls.
 */
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

// ICU owns the returned singleton, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("The Unicode normalisation data is missing.");
    return *normalizer;
}

// A failed check counts as "not composed", which sends the caller on to the full composition
// instead of trusting the bytes as they are.
bool isComposed(std::string_view text) {
    if (isAscii(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool composed = nfc().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && composed;
}

// One character-break iterator per thread: making one is costly, pointing it at a text is not.
icu::BreakIterator& characterBreaks() {
    // If creation throws, the variable stays uninitialised and the thread's next call tries again.
    // The iterator is shared by the whole thread, so its results must be read out before another
    // text is set.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("The Unicode character-break data is missing.");
        return made;
    }();
    return *iterator;
}

// The offset must be smaller than the text size, because the macro reads the first byte without
// checking. An ill-formed sequence decodes to a negative value and is reported as U+FFFD.
char32_t scalarAt(std::string_view text, std::size_t offset) {
    int32_t index = static_cast<int32_t>(offset);
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), scalar);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

// Splits at scalars the predicate accepts and drops empty pieces, so a run of separators acts as
// one. Bytes are copied unchanged, including ill-formed ones, which can never be separators.
template <class IsSeparator>
std::vector<std::string> splitScalars(std::string_view text, IsSeparator isSeparator) {
    std::vector<std::string> pieces;
    std::string current;
    int32_t index = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (index < length) {
        const int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar >= 0 && isSeparator(static_cast<char32_t>(scalar))) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next piece.
            current.clear();
        } else {
            current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// Every ASCII character stands alone except CR LF, which is one character.
template <class Unit>
std::vector<std::size_t> asciiBoundaries(std::basic_string_view<Unit> text) {
    std::vector<std::size_t> boundaries;
    boundaries.reserve(text.size() + 1);
    // "a\r\nb" gives 0, 1, 3 and 4: offset 2 is skipped because it lies between CR and LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && text[i] == Unit('\n') && text[i - 1] == Unit('\r')) continue;
        boundaries.push_back(i);
    }
    // The end is a boundary too. Empty text therefore gives the single boundary 0, and the number
    // of characters is one less than the number of boundaries.
    boundaries.push_back(text.size());
    return boundaries;
}

// The character boundaries of an opened text, which this closes.
std::vector<std::size_t> breakBoundaries(UText* utext, UErrorCode status) {
    icu::BreakIterator& iterator = characterBreaks();
    // The status carries the outcome of opening the text; ICU does nothing when it already holds a
    // failure, so one check covers both steps.
    iterator.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        throw std::runtime_error("Cannot find the characters of a text.");
    }
    std::vector<std::size_t> boundaries;
    // The boundaries are copied out at once, which leaves the shared iterator free for the next
    // text. They are offsets in the text's own units: bytes for UTF-8, 16-bit units for UTF-16.
    for (int32_t boundary = iterator.first(); boundary != icu::BreakIterator::DONE; boundary = iterator.next())
        boundaries.push_back(static_cast<std::size_t>(boundary));
    utext_close(utext);
    return boundaries;
}

} // namespace

// The list ascends from 0 to the text size, so neighbouring entries delimit one character. Callers
// use it for binary search and for slicing.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    if (isAscii(text)) return asciiBoundaries(text);
    UErrorCode status = U_ZERO_ERROR;
    return breakBoundaries(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), status);
}

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Returns a plain copy when the text is already composed, and also when ICU reports a failure, so
// the caller gets a usable string either way.
std::string canonicalComposition(std::string_view text) {
    if (isComposed(text)) return std::string(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Canonically equivalent texts have one composed form, so two composed texts with different
    // bytes cannot be equal. Only when one is not composed, as with "e" plus U+0301 against "é",
    // is the conversion needed.
    if (isComposed(a) && isComposed(b)) return false;
    return canonicalComposition(a) == canonicalComposition(b);
}

// Two absent values are equal, and an absent value never equals a present one, not even an empty
// string.
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order, so composed texts compare byte by byte.
    if (isComposed(a) && isComposed(b)) return a.compare(b);
    return canonicalComposition(a).compare(canonicalComposition(b));
}

// The views point into `text`, which must stay alive while they are used. Empty text has one
// boundary, so the loop does not run and the result is empty.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    const auto boundaries = characterBoundaries(text);
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        result.push_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    return result;
}

std::size_t characterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

std::optional<char32_t> firstScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return scalarAt(text, 0);
}

// For "e" followed by U+0301 this gives "e", the base of the last character, not the mark that
// ends the text.
std::optional<char32_t> firstScalarOfLastCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto last = static_cast<unsigned char>(text.back());
    // A text of one byte takes 0 as its predecessor, which lets a lone ASCII character use the
    // shortcut.
    const auto before = text.size() > 1 ? static_cast<unsigned char>(text[text.size() - 2]) : 0;
    // An ASCII character after another ASCII character stands alone, except LF after CR.
    if (last < 0x80 && before < 0x80 && last != '\n') return static_cast<char32_t>(last);
    // Reached for a final LF, which may belong to CR LF, and when non-ASCII bytes are near the
    // end. The next-to-last boundary is where the last character starts; non-empty text has at
    // least two boundaries. "\r\n" has 0 and 2, so the answer is CR.
    const auto boundaries = characterBoundaries(text);
    return scalarAt(text, boundaries[boundaries.size() - 2]);
}

bool isWhiteSpaceScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

bool isUppercaseScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_UPPERCASE); }

bool isWellFormedUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    if (length > INT32_MAX) {
        // U8_NEXT counts in 32 bits; very long texts are checked in pieces cut at lead bytes.
        int64_t start = 0;
        while (start < length) {
            int64_t end = std::min<int64_t>(start + (int64_t{1} << 30), length);
            while (end < length && U8_IS_TRAIL(data[end])) ++end;
            if (!isWellFormedUtf8(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))))
                return false;
            start = end;
        }
        return true;
    }
    int32_t index = 0;
    const auto count = static_cast<int32_t>(length);
    while (index < count) {
        // ASCII bytes are well formed by themselves, so they are stepped over without the decoding
        // macro.
        if (data[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(data, index, count, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

// Accepts tab, the line-breaking scalars and the space separators (category Zs). U+00A0 is
// included; U+200B is not, since its category is format.
bool isWhitespaceOrNewlineScalar(char32_t scalar) {
    if (scalar == U'\t' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029)
        return true;
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    // In ASCII text the only character of two scalars is CR LF, and both are white space, so
    // splitting by scalar gives the same pieces as splitting by character.
    if (isAscii(text))
        return splitScalars(text, [](char32_t scalar) { return isWhiteSpaceScalar(scalar); });
    std::vector<std::string> pieces;
    std::string current;
    for (const auto character : characters(text)) {
        // The first scalar decides for the whole character. A space carrying a combining mark is
        // dropped together with its mark, whereas splitAtWhitespaceAndNewlines would leave the
        // mark at the start of the next piece.
        if (isWhiteSpaceScalar(scalarAt(character, 0))) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(character);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::string> splitAtWhitespaceAndNewlines(std::string_view text) {
    return splitScalars(text, [](char32_t scalar) { return isWhitespaceOrNewlineScalar(scalar); });
}

namespace {

// Trims from both ends by scalar and stops at the first one the predicate refuses. Ill-formed
// bytes also stop it, so they stay in the result.
template <class IsTrimmed>
std::string trimmingScalars(std::string_view text, IsTrimmed isTrimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, length, scalar);
        if (scalar < 0 || !isTrimmed(static_cast<char32_t>(scalar))) break;
        start = next;
    }
    int32_t end = length;
    // The backward scan never goes below `start`. For text that is trimmed entirely, start already
    // equals the length, the loop is skipped and the result is empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !isTrimmed(static_cast<char32_t>(scalar))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimmingScalars(text, [](char32_t scalar) { return isWhitespaceOrNewlineScalar(scalar); });
}

std::string trimmingHorizontalWhitespace(std::string_view text) {
    return trimmingScalars(text, [](char32_t scalar) { return isHorizontalWhitespaceScalar(scalar); });
}

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t index = 0;
    while (index < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        result.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
    }
    return result;
}

void appendUtf8(std::string& text, char32_t scalar) {
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them first keeps the
    // branches below from writing ill-formed bytes.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = 0xFFFD;
    if (scalar < 0x80) {
        text.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::string utf8FromScalars(const std::vector<char32_t>& values) {
    std::string text;
    text.reserve(values.size());
    for (const char32_t scalar : values) appendUtf8(text, scalar);
    return text;
}

// Copies well-formed sequences byte for byte and puts U+FFFD in place of the others. The result
// can be longer than the input, as one bad byte becomes three.
std::string validUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    std::string text;
    text.reserve(bytes.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0)
            text.append("\xEF\xBF\xBD");
        else
            text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return text;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string units;
    // The byte count is always enough: sequences of one to three bytes give one unit, and those of
    // four bytes give two.
    units.reserve(text.size());
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t index = 0;
    while (index < length) {
        UChar32 scalar = 0;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) scalar = 0xFFFD;
        if (U_IS_BMP(scalar)) {
            units.push_back(static_cast<char16_t>(scalar));
        } else {
            // Scalars past U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00.
            units.push_back(static_cast<char16_t>(U16_LEAD(scalar)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(scalar)));
        }
    }
    return units;
}

std::string utf8FromUtf16(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    const auto length = static_cast<int32_t>(units.size());
    int32_t index = 0;
    while (index < length) {
        UChar32 scalar = 0;
        U16_NEXT(units.data(), index, length, scalar);
        // The macro joins proper pairs, so a surrogate that still shows up here is unpaired and
        // becomes U+FFFD.
        appendUtf8(text, U_IS_SURROGATE(scalar) ? U'\uFFFD' : static_cast<char32_t>(scalar));
    }
    return text;
}

std::vector<std::size_t> characterBoundaries(std::u16string_view units) {
    bool ascii = true;
    for (const char16_t unit : units) ascii = ascii && unit < 0x80;
    if (ascii) return asciiBoundaries(units);
    UErrorCode status = U_ZERO_ERROR;
    return breakBoundaries(utext_openUChars(nullptr, units.data(), static_cast<int64_t>(units.size()), &status), status);
}

std::string normalized(std::string_view text, NormalizationForm form) {
    // ASCII text is the same in all four forms, so it never needs the normalisation data.
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = nullptr;
    switch (form) {
    case NormalizationForm::nfd: normalizer = icu::Normalizer2::getNFDInstance(status); break;
    case NormalizationForm::nfc: normalizer = icu::Normalizer2::getNFCInstance(status); break;
    case NormalizationForm::nfkd: normalizer = icu::Normalizer2::getNFKDInstance(status); break;
    case NormalizationForm::nfkc: normalizer = icu::Normalizer2::getNFKCInstance(status); break;
    }
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("The Unicode normalisation data is missing.");
    // Ill-formed bytes are replaced before ICU sees the text. If normalising fails, this repaired
    // text is returned, not the original bytes.
    const std::string valid = validUtf8(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    normalizer->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr, status);
    if (U_FAILURE(status)) return valid;
    return result;
}

namespace {

// Converts to UTF-16, lets `map` change the string in place and converts back. The result may
// differ in length from the input, and ill-formed bytes become U+FFFD on the way in.
template <class Map>
std::string mappedCase(std::string_view text, Map map) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    map(unicode);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

} // namespace

std::string lowercased(std::string_view text) {
    // ASCII is lowered in one pass; the first other byte hands the whole text to ICU.
    std::string result(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The partly filled result is dropped and ICU gets the text from its start, because
        // lower-casing can depend on neighbours: a capital sigma at the end of a word maps to "ς".
        // The root locale keeps the result independent of the machine's language settings.
        if (static_cast<unsigned char>(c) >= 0x80)
            return mappedCase(text, [](icu::UnicodeString& unicode) { unicode.toLower(icu::Locale::getRoot()); });
        result[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

std::string caseFolded(std::string_view text) {
    return mappedCase(text, [](icu::UnicodeString& unicode) { unicode.foldCase(U_FOLD_CASE_DEFAULT); });
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Folding removes case differences ("Straße" and "STRASSE" both give "strasse"), but may leave
    // one side composed and the other not, so the folded texts are compared canonically.
    return canonicallyEqual(caseFolded(a), caseFolded(b));
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return result;
    }
    return mappedCase(text, [](icu::UnicodeString& unicode) { unicode.toUpper(icu::Locale::getRoot()); });
}

// Decomposing turns "é" into "e" and U+0301; the nonspacing mark is dropped and "e" remains.
// Letters without a decomposition, such as "ø", are kept. The last step joins again what
// decomposition split but stripping did not remove, such as Hangul syllables.
std::string foldingDiacritics(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    std::string stripped;
    for (const char32_t scalar : scalars(normalized(text, NormalizationForm::nfd)))
        if (generalCategory(scalar) != GeneralCategory::Mn) appendUtf8(stripped, scalar);
    return normalized(stripped, NormalizationForm::nfc);
}

// Translates ICU's category constants one by one, so the enum does not depend on ICU's numbering.
// Values without a case of their own are reported as unassigned, Cn.
GeneralCategory generalCategory(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_UPPERCASE_LETTER: return GeneralCategory::Lu;
    case U_LOWERCASE_LETTER: return GeneralCategory::Ll;
    case U_TITLECASE_LETTER: return GeneralCategory::Lt;
    case U_MODIFIER_LETTER: return GeneralCategory::Lm;
    case U_OTHER_LETTER: return GeneralCategory::Lo;
    case U_NON_SPACING_MARK: return GeneralCategory::Mn;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::Mc;
    case U_ENCLOSING_MARK: return GeneralCategory::Me;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::Nd;
    case U_LETTER_NUMBER: return GeneralCategory::Nl;
    case U_OTHER_NUMBER: return GeneralCategory::No;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::Pc;
    case U_DASH_PUNCTUATION: return GeneralCategory::Pd;
    case U_START_PUNCTUATION: return GeneralCategory::Ps;
    case U_END_PUNCTUATION: return GeneralCategory::Pe;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::Pi;
    case U_FINAL_PUNCTUATION: return GeneralCategory::Pf;
    case U_OTHER_PUNCTUATION: return GeneralCategory::Po;
    case U_MATH_SYMBOL: return GeneralCategory::Sm;
    case U_CURRENCY_SYMBOL: return GeneralCategory::Sc;
    case U_MODIFIER_SYMBOL: return GeneralCategory::Sk;
    case U_OTHER_SYMBOL: return GeneralCategory::So;
    case U_SPACE_SEPARATOR: return GeneralCategory::Zs;
    case U_LINE_SEPARATOR: return GeneralCategory::Zl;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::Zp;
    case U_CONTROL_CHAR: return GeneralCategory::Cc;
    case U_FORMAT_CHAR: return GeneralCategory::Cf;
    case U_SURROGATE: return GeneralCategory::Cs;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::Co;
    default: return GeneralCategory::Cn;
    }
}

bool isPunctuationCategory(GeneralCategory category) {
    // This range test needs the punctuation values to be declared side by side in the enum, with
    // Pc first and Po last.
    return category >= GeneralCategory::Pc && category <= GeneralCategory::Po;
}

bool isHorizontalWhitespaceScalar(char32_t scalar) {
    return scalar == U'\t' || generalCategory(scalar) == GeneralCategory::Zs;
}

// Only the first scalar is examined, so marks after a space do not matter. An empty string is not
// white space.
bool isWhitespaceCharacter(std::string_view character) {
    const auto first = firstScalar(character);
    return first && isWhiteSpaceScalar(*first);
}

std::vector<TextMatch> canonicalOccurrences(std::string_view text, std::string_view target) {
    std::vector<TextMatch> found;
    if (target.empty() || text.empty()) return found;
    // A CR rules out the byte search because it could match inside CR LF: the target "\n" would be
    // found in "\r\n", though the two form one character.
    if (isAscii(text) && isAscii(target) && text.find('\r') == std::string_view::npos) {
        // The search resumes after each match, so matches never overlap: "aa" is found once in
        // "aaa".
        for (auto at = text.find(target); at != std::string_view::npos; at = text.find(target, at + target.size()))
            found.push_back({at, target.size()});
        return found;
    }
    // Each character is compared in its decomposed form; a character's marks never reorder with
    // those of its neighbours, so a match is a run of whole characters whose decomposed forms
    // spell the decomposed target.
    const std::string wanted = normalized(target, NormalizationForm::nfd);
    const auto boundaries = characterBoundaries(text);
    std::vector<std::string> decomposed;
    decomposed.reserve(boundaries.size());
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        decomposed.push_back(normalized(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]), NormalizationForm::nfd));
    std::size_t start = 0;
    while (start < decomposed.size()) {
        std::size_t matched = 0;
        std::size_t end = start;
        while (end < decomposed.size() && matched < wanted.size()) {
            const std::string& piece = decomposed[end];
            // A character must fit completely into what is left of the target. Looking for "e" in
            // "é" fails, because the decomposed piece also holds the mark.
            if (wanted.compare(matched, piece.size(), piece) != 0 || matched + piece.size() > wanted.size()) break;
            matched += piece.size();
            ++end;
        }
        if (matched == wanted.size()) {
            // Offsets come from the original text, not the decomposed copies: a composed "é"
            // matched by a decomposed target is reported as 2 bytes long. There is one more
            // boundary than there are characters, so `end` is a valid index even after the last
            // one.
            found.push_back({boundaries[start], boundaries[end] - boundaries[start]});
            start = end;
        } else {
            ++start;
        }
    }
    return found;
}

// Matches arrive in text order and do not overlap, so the cursor only moves forward and the text
// between matches is copied unchanged. An empty target has no matches and leaves the text as it
// is.
std::string replacingCanonicalOccurrences(std::string_view text, std::string_view target, std::string_view replacement) {
    const auto matches = canonicalOccurrences(text, target);
    if (matches.empty()) return std::string(text);
    std::string result;
    std::size_t cursor = 0;
    for (const auto& match : matches) {
        result.append(text.substr(cursor, match.location - cursor));
        result.append(replacement);
        cursor = match.location + match.length;
    }
    result.append(text.substr(cursor));
    return result;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // Collators are not safe to share between threads; each thread keeps its own.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        // A failure is stored as a null collator, so this thread does not try again and orders by
        // bytes from then on.
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Digit runs compare by their value, so "file2" comes before "file10". Secondary strength
        // counts accents but ignores case.
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
    }
    // Ties are settled by bytes, which keeps the order definite: "A" and "a" are equal to the
    // collator, but "A" has the smaller byte. Zero is returned only for identical texts.
    return a < b ? -1 : a == b ? 0 : 1;
}

// Gives each byte value its own visible character. The table is built once, on first use, and then
// shared.
const std::array<std::string, 256>& byteLevelCharacters() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> made;
        char32_t next = 0x100;
        for (unsigned byte = 0; byte < 256; ++byte) {
            // Bytes in these ranges stand for the scalar of the same number; the other 68 take
            // U+0100 to U+0143 in order. The space, 0x20, comes after 32 such bytes and becomes
            // U+0120. Changing a range would shift the later assignments.
            const bool printable = (byte >= 0x21 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE);
            appendUtf8(made[byte], printable ? static_cast<char32_t>(byte) : next++);
        }
        return made;
    }();
    return table;
}

} // namespace platform
