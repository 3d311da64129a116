/*
 * Parses whole strings into numbers, giving none unless the entire text is consumed. Integers are
 * read as an unsigned magnitude with the sign applied afterwards, while floats go through strtof_l
 * with a fixed C locale.
 */
#include "Halvenmoor/Shared/NumberParsing.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace halvenmoor {
namespace {

// Created once and kept for the life of the process, so the decimal point stays '.' whatever
// locale the program sets. A failed creation leaves null, which parseCLocaleFloat checks for.
locale_t numberParsingCLocale() {
    static const locale_t value = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return value;
}

bool isCLocaleSpace(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

} // namespace

std::optional<std::int64_t> parseStrictInt64(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Only one sign has been removed, so "+-5" still holds a '-' here and is refused.
    for (const char character : text)
        if (character < '0' || character > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > largest + 1) return std::nullopt;
        // The magnitude 9223372036854775808 does not fit a signed integer, so INT64_MIN is
        // returned directly instead of by negation.
        return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > largest) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<int> parseStrictInt(std::string_view text) {
    const auto value = parseStrictInt64(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<float> parseCLocaleFloat(std::string_view text) {
    // strtof_l skips leading white space by itself, so it has to be refused beforehand.
    if (text.empty() || isCLocaleSpace(text.front()) || numberParsingCLocale() == static_cast<locale_t>(nullptr)) return std::nullopt;
    const std::string copy(text);
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const float value = strtof_l(copy.c_str(), &end, numberParsingCLocale());
    // Parsing must stop exactly at the end: "1.5x" stops at the 'x' and gives none, as does text
    // with no number at all.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

} // namespace halvenmoor
