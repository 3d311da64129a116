/*
 * Cuts punctuation and white space from the ends of UTF-8 text and tests its case. The trimming
 * functions share one walk that decodes a scalar at a time from either end, so a cut never falls
 * inside a multi-byte character. That walk yields a view into the caller's text, and the public
 * functions copy it into a string of their own.
 */
#include "VellacordCore/Redaction/IdentifierText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord::identifiertext {
namespace {

// Byte offset after the first scalar at or after `offset`.
std::size_t nextOffset(std::string_view text, std::size_t offset, char32_t& scalar) {
    int32_t index = static_cast<int32_t>(offset);
    UChar32 decoded = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), decoded);
    // ICU reports ill-formed bytes as a negative value. The replacement character is not
    // punctuation, so trimming punctuation stops at broken bytes and keeps them.
    scalar = decoded < 0 ? U'\uFFFD' : static_cast<char32_t>(decoded);
    return static_cast<std::size_t>(index);
}

// Byte offset of the scalar that ends at `offset`.
std::size_t previousOffset(std::string_view text, std::size_t offset, char32_t& scalar) {
    int32_t index = static_cast<int32_t>(offset);
    UChar32 decoded = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, decoded);
    scalar = decoded < 0 ? U'\uFFFD' : static_cast<char32_t>(decoded);
    return static_cast<std::size_t>(index);
}

// The second loop stops at begin, so a text made up wholly of trimmed scalars gives an empty view.
// "(Ann)," has begin 1 and end 4, which leaves "Ann".
template <class Trimmed>
std::string_view trimmed(std::string_view text, Trimmed isTrimmed) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t scalar = 0;
        const std::size_t next = nextOffset(text, begin, scalar);
        if (!isTrimmed(scalar)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t scalar = 0;
        const std::size_t previous = previousOffset(text, end, scalar);
        if (!isTrimmed(scalar)) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

} // namespace

std::string lowercased(std::string_view text) { return platform::lowercased(text); }

// Symbols such as "$" and "+" are not in the punctuation categories, so trimming keeps them.
bool isPunctuationScalar(char32_t scalar) { return u_ispunct(static_cast<UChar32>(scalar)); }

std::string trimmingPunctuation(std::string_view text) {
    return std::string(trimmed(text, isPunctuationScalar));
}

std::string trimmingWhitespaceAndPunctuation(std::string_view text) {
    return std::string(
        trimmed(text, [](char32_t scalar) { return isWhitespaceOrNewlineScalar(scalar) || isPunctuationScalar(scalar); }));
}

std::string trailingPunctuation(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        char32_t scalar = 0;
        const std::size_t previous = previousOffset(text, end, scalar);
        if (!isPunctuationScalar(scalar)) break;
        end = previous;
    }
    // "Smith.)" gives ".)", and with no punctuation at the end the result is empty.
    return std::string(text.substr(end));
}

bool startsWithUppercase(std::string_view text) {
    const auto first = firstScalar(text);
    return first && u_hasBinaryProperty(static_cast<UChar32>(*first), UCHAR_UPPERCASE);
}

// Punctuation has no case, so trimming it first lower-cases only what is kept, in one copy.
std::string comparableWord(std::string_view text) { return lowercased(trimmed(text, isPunctuationScalar)); }

} // namespace vellacord::identifiertext
