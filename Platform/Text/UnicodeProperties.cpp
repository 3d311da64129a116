/*
 * Answers questions about single scalars from ICU's property tables and builds scalar-level text
 * helpers on top of UnicodeText. Scalars are cast to ICU's signed type at each property call, and
 * ICU's numeric types are translated into the module's own enum. The string helpers decode the
 * whole text first, then re-encode what they keep, so ill-formed bytes come out as U+FFFD.
 */
#include "Platform/Text/UnicodeProperties.hpp"

#include <cmath>

#include <unicode/uchar.h>

#include "Platform/Text/UnicodeText.hpp"

namespace platform {

bool isAlphabeticScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC); }

bool isLowercaseScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_LOWERCASE); }

NumericType numericType(char32_t scalar) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL: return NumericType::decimal;
    case U_NT_DIGIT: return NumericType::digit;
    case U_NT_NUMERIC: return NumericType::numeric;
    default: return NumericType::none;
    }
}

std::optional<long long> wholeNumberValue(char32_t scalar) {
    const double value = u_getNumericValue(static_cast<UChar32>(scalar));
    // ICU answers with a double and a sentinel for "no value". "½" gives 0.5, which differs from
    // its floor 0, and is refused.
    if (value == U_NO_NUMERIC_VALUE || value != std::floor(value)) return std::nullopt;
    return static_cast<long long>(value);
}

bool isEmojiScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI); }

bool isEmojiPresentationScalar(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION);
}

bool isPunctuationScalar(char32_t scalar) { return isPunctuationCategory(generalCategory(scalar)); }

char32_t lowercaseScalar(char32_t scalar) {
    // ASCII skips the table lookup: "A" is 65 and becomes 97, "a".
    if (scalar < 0x80) return scalar >= U'A' && scalar <= U'Z' ? scalar + 32 : scalar;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(scalar)));
}

std::u32string u32FromUtf8(std::string_view text) {
    const auto values = scalars(text);
    return std::u32string(values.begin(), values.end());
}

std::string utf8FromU32(std::u32string_view values) {
    std::string text;
    text.reserve(values.size());
    for (const char32_t scalar : values) appendUtf8(text, scalar);
    return text;
}

std::vector<std::string> canonicalCharacters(std::string_view text) {
    std::vector<std::string> result;
    for (const auto character : characters(text))
        result.push_back(isAscii(character) ? std::string(character) : canonicalComposition(character));
    return result;
}

bool isLineBreakScalar(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

std::vector<std::string> splitAtLineBreaks(std::string_view text) {
    // Starting with one piece means empty text gives a single empty piece, and pieces.back() is
    // always valid.
    std::vector<std::string> pieces(1);
    const auto values = scalars(text);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const char32_t scalar = values[index];
        if (!isLineBreakScalar(scalar)) {
            appendUtf8(pieces.back(), scalar);
            continue;
        }
        // Skipping the LF makes the pair one break: "a\r\nb" gives "a" and "b", with no empty
        // piece between.
        if (scalar == U'\r' && index + 1 < values.size() && values[index + 1] == U'\n') ++index;
        pieces.emplace_back();
    }
    return pieces;
}

} // namespace platform
