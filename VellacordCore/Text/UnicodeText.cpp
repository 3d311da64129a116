/*
 * Compares, splits, trims and counts UTF-8 text with the help of ICU. Two views of a text are used
 * side by side: scalars, decoded one at a time with the U8 macros, and whole characters as a
 * reader sees them, found by a break iterator. ASCII text takes shorter paths that must give the
 * same results as the general ones. Offsets are byte offsets throughout, and comparisons treat
 * composed and decomposed spellings of a letter as equal.
 */
#include "VellacordCore/Text/UnicodeText.hpp"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vellacord {
namespace {

// ICU owns this shared instance, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("The Unicode normalisation data is missing.");
    return *normalizer;
}

// Plain ASCII is already in composed form, which saves the call to ICU. A failed check counts as
// not composed, so callers go on to normalise instead of trusting the text.
bool isComposed(std::string_view text) {
    if (isAscii(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool composed = nfc().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && composed;
}

// One character-break iterator per thread: making one is costly, pointing it at a text is not.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The root locale keeps the boundaries the same whatever language the user has set.
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("The Unicode character-break data is missing.");
        return made;
    }();
    return *iterator;
}

// Byte offsets of the character boundaries of a text, 0 and the text's length included.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    // The single boundary 0 lets callers subtract one for the count, giving 0 characters, and
    // leaves them no pair to cut between.
    if (text.empty()) {
        boundaries.push_back(0);
        return boundaries;
    }
    if (isAscii(text)) {
        // Every ASCII character stands alone except CR LF, which is one character.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // In "a\r\nb" the offset 2 is skipped, so the boundaries are 0, 1, 3 and 4: three
            // characters.
            if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
            boundaries.push_back(i);
        }
        boundaries.push_back(text.size());
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opened as UTF-8, the text reports its positions in bytes, so the iterator's boundaries can
    // be used as offsets without conversion. ICU reads the caller's memory and does not copy it.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& iterator = characterBreaks();
    iterator.setText(utext, status);
    // One check covers both calls, because ICU functions do nothing when handed a status that
    // already failed.
    if (U_FAILURE(status)) {
        utext_close(utext);
        throw std::runtime_error("Cannot find the characters of a text.");
    }
    for (int32_t boundary = iterator.first(); boundary != icu::BreakIterator::DONE; boundary = iterator.next())
        boundaries.push_back(static_cast<std::size_t>(boundary));
    // The iterator keeps its own shallow clone, which still refers to the caller's memory. It must
    // therefore be given a new text before it is used again, as happens above on each call.
    utext_close(utext);
    return boundaries;
}

// The offset must lie inside the text. Bytes that are not valid UTF-8 give the replacement
// character.
char32_t scalarAt(std::string_view text, std::size_t offset) {
    int32_t index = static_cast<int32_t>(offset);
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), scalar);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

// Runs of separators leave no empty pieces: " a  b" gives "a" and "b". Malformed bytes are never
// separators and are copied into the piece as they stand.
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
            // A moved-from string has no defined content, so it is cleared before the next piece
            // is collected.
            current.clear();
        } else {
            current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

} // namespace

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string canonicalComposition(std::string_view text) {
    if (isComposed(text)) return std::string(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    // When ICU fails, the text comes back as it was instead of raising an error.
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Each text has one composed form, so two composed texts with different bytes cannot be equal.
    // Only the remaining cases pay for normalising.
    if (isComposed(a) && isComposed(b)) return false;
    return canonicalComposition(a) == canonicalComposition(b);
}

// Two absent texts are equal, but an absent one differs from an empty one.
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order, so composed texts compare byte by byte.
    if (isComposed(a) && isComposed(b)) return a.compare(b);
    return canonicalComposition(a).compare(canonicalComposition(b));
}

// The views point into the argument's memory and are valid only as long as it is.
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

std::optional<char32_t> firstScalarOfLastCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto last = static_cast<unsigned char>(text.back());
    // The 0 for a text of one byte counts as ASCII, so such a text takes the short path unless it
    // is a line feed.
    const auto before = text.size() > 1 ? static_cast<unsigned char>(text[text.size() - 2]) : 0;
    // An ASCII character after another ASCII character stands alone, except LF after CR.
    if (last < 0x80 && before < 0x80 && last != '\n') return static_cast<char32_t>(last);
    // The last boundary but one is where the last character starts. For "e" followed by a
    // combining acute this gives "e", not the accent, and for CR LF it gives CR.
    const auto boundaries = characterBoundaries(text);
    return scalarAt(text, boundaries[boundaries.size() - 2]);
}

bool isWhiteSpaceScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

// Tab, the line breaks and the other controls listed are not space separators in Unicode, so they
// have to be named one by one.
bool isWhitespaceOrNewlineScalar(char32_t scalar) {
    if (scalar == U'\t' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029)
        return true;
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    // Splitting by scalar is enough for ASCII: its only joined character is CR LF, and both halves
    // are white space.
    if (isAscii(text))
        return splitScalars(text, [](char32_t scalar) { return isWhiteSpaceScalar(scalar); });
    std::vector<std::string> pieces;
    std::string current;
    for (const auto character : characters(text)) {
        // The first scalar decides for the whole character, so a space carrying a combining mark
        // separates and its mark is dropped. The split by scalars below would keep that mark at
        // the start of the next piece.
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

// For " a\n" the first loop moves the start to 1 and the second moves the end to 2, leaving "a".
// Text of white space alone ends with both at its length and gives an empty string. Malformed
// bytes stop the trimming on either side.
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        // Reading moves a copy, so when the loop breaks, the start still points at the scalar to
        // keep.
        int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, length, scalar);
        if (scalar < 0 || !isWhitespaceOrNewlineScalar(static_cast<char32_t>(scalar))) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 scalar = 0;
        // Limiting the backward step at the start keeps it from reading into the part already
        // trimmed.
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !isWhitespaceOrNewlineScalar(static_cast<char32_t>(scalar))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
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

} // namespace vellacord
