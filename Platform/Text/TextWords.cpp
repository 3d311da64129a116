/*
 * Finds words in UTF-16 text and tests or folds them one at a time. The scans share one pattern: a
 * unit below 0x80 is judged directly, and anything else is decoded with ICU, which joins surrogate
 * pairs and advances the index by one or two units. Offsets therefore count UTF-16 units, not
 * characters. Folding likewise tries ASCII first and turns to ICU only when the word needs it.
 */
#include "Platform/Text/TextWords.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace platform {

std::vector<TextWord> textWords(std::u16string_view units) {
    constexpr std::size_t none = SIZE_MAX;
    std::vector<TextWord> words;
    const auto length = static_cast<std::int32_t>(units.size());
    std::size_t open = none;
    for (std::int32_t next = 0; next < length;) {
        const auto at = static_cast<std::size_t>(next);
        const char16_t unit = units[at];
        bool space = false;
        if (unit < 0x80) {
            ++next;
            space = unit == u' ' || (unit >= u'\t' && unit <= u'\r');
        } else {
            UChar32 scalar = 0;
            // An unpaired surrogate comes back as itself; it is not white space, so it stays part
            // of the word around it.
            U16_NEXT(units.data(), next, length, scalar);
            space = u_isUWhiteSpace(scalar);
        }
        if (space) {
            // The offset of the space closes the word, since ranges are half-open: "ab c" gives
            // [0, 2) and [3, 4).
            if (open != none) words.push_back({open, at});
            open = none;
        } else if (open == none) {
            open = at;
        }
    }
    if (open != none) words.push_back({open, units.size()});
    return words;
}

std::optional<std::u16string> caseFoldedWord(std::u16string_view word) {
    std::u16string folded;
    if (!caseFoldWord(word, folded)) return std::nullopt;
    return folded;
}

// The word must not be a view into `folded`, which is overwritten while the word is still being
// read.
bool caseFoldWord(std::u16string_view word, std::u16string& folded) {
    // ASCII is lowered in one pass; the first other unit hands the whole word to ICU.
    folded.resize(word.size());
    bool ascii = true;
    for (std::size_t i = 0; i < word.size() && ascii; ++i) {
        const char16_t unit = word[i];
        ascii = unit < 0x80;
        folded[i] = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    }
    if (ascii) return true;
    // Full folding may lengthen the word: measure first.
    const auto length = static_cast<std::int32_t>(word.size());
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer ICU only reports the length, 2 for "ß", and sets an overflow error; that is
    // expected, so the status is reset before the real call.
    const auto needed = u_strFoldCase(nullptr, 0, word.data(), length, U_FOLD_CASE_DEFAULT, &status);
    folded.assign(static_cast<std::size_t>(std::max(needed, 0)), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(folded.data(), needed, word.data(), length, U_FOLD_CASE_DEFAULT, &status);
    // An exactly filled buffer leaves a "not terminated" warning, which still counts as success.
    return U_SUCCESS(status);
}

bool holdsDecimalDigit(std::u16string_view word) {
    const auto length = static_cast<std::int32_t>(word.size());
    for (std::int32_t next = 0; next < length;) {
        const char16_t unit = word[static_cast<std::size_t>(next)];
        if (unit < 0x80) {
            ++next;
            if (unit >= u'0' && unit <= u'9') return true;
            continue;
        }
        UChar32 scalar = 0;
        U16_NEXT(word.data(), next, length, scalar);
        if (u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER) return true;
    }
    return false;
}

// An empty word passes, as there is nothing to reject. `others` is consulted for ASCII units only.
bool isWordCharacters(std::u16string_view word, std::u16string_view others) {
    const auto length = static_cast<std::int32_t>(word.size());
    for (std::int32_t next = 0; next < length;) {
        const char16_t unit = word[static_cast<std::size_t>(next)];
        if (unit < 0x80) {
            ++next;
            const bool ascii = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                               (unit >= u'0' && unit <= u'9') || unit == u'_' || others.find(unit) != std::u16string_view::npos;
            if (!ascii) return false;
            continue;
        }
        UChar32 scalar = 0;
        U16_NEXT(word.data(), next, length, scalar);
        // The category becomes a one-bit mask, so one AND tests marks, decimal digits and
        // connectors together.
        const auto category = U_MASK(u_charType(scalar));
        const bool wordCharacter = u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
                                   (category & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || scalar == 0x200C ||
                                   scalar == 0x200D;
        if (!wordCharacter) return false;
    }
    return true;
}

} // namespace platform
