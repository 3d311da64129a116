/*
 * Cleans, cuts, lower-cases and measures UTF-8 text, and converts between decimal digits and wide
 * integers. White space and case are handled byte by byte for ASCII, and the platform's Unicode
 * functions take over where other characters matter. The integer readers all go through parse_u128
 * and then narrow its result to their own range, giving an empty optional instead of a wrapped
 * value. The functions keep no state, but the ones that return string views point into the
 * caller's text, which must outlive them.
 */
#include "Normavel/Text.hpp"

#include <algorithm>

#include "Platform/Text/UnicodeText.hpp"

namespace normavel {

namespace {

// The ASCII characters with the White_Space property.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Plain char may be signed, so the cast is needed before comparing. In UTF-8 each byte of a
// multi-byte character is 0x80 or above.
bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool is_ascii_text(std::string_view text) {
    for (const char c : text)
        if (!is_ascii_byte(c)) return false;
    return true;
}

} // namespace

// Sentences are mostly ASCII: their white space is found without decoding scalars, and only text
// with other characters at the place that matters goes through the Unicode tables.
std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_white_space(text[begin])) ++begin;
    while (end > begin && is_ascii_white_space(text[end - 1])) --end;
    const std::string_view rest = text.substr(begin, end - begin);
    // The loops above stopped at characters that are not ASCII white space, so two ASCII ends
    // leave nothing to trim. Only a non-ASCII end, such as a no-break space, can still hide white
    // space; "é" in the middle does not matter.
    if (rest.empty() || (is_ascii_byte(rest.front()) && is_ascii_byte(rest.back()))) return std::string(rest);
    return platform::trimmingWhitespaceAndNewlines(rest);
}

std::vector<std::string> split_words(std::string_view text) {
    // Here one non-ASCII byte anywhere matters, since a Unicode space could separate two words.
    if (!is_ascii_text(text)) return platform::splitAtWhitespaceAndNewlines(text);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_white_space(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !is_ascii_white_space(text[i])) ++i;
        // White space at the end of the text leaves an empty run here, which must not become a
        // word.
        if (i > begin) words.emplace_back(text.substr(begin, i - begin));
    }
    return words;
}

std::string lower(std::string_view text) { return platform::lowercased(text); }

std::string join_words(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
    std::string joined;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) joined += ' ';
        joined += words[i];
    }
    return joined;
}

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool commas_between_digits(std::string_view text) {
    // The two end checks come first so that the neighbour lookups stay inside the text. A text
    // without commas passes.
    for (std::size_t at = text.find(','); at != std::string_view::npos; at = text.find(',', at + 1))
        if (at == 0 || at + 1 == text.size() || !ascii_digit(text[at - 1]) || !ascii_digit(text[at + 1])) return false;
    return true;
}

bool is_ascii_letters(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!ascii_letter(c)) return false;
    return true;
}

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_uppered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool contains_white_space(std::string_view text) {
    for (const char32_t scalar : platform::scalars(text))
        if (platform::isWhiteSpaceScalar(scalar)) return true;
    return false;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    // The search resumes after the match in the source, so inserted text is never searched again.
    // An empty `from` would match at the same place forever.
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Every text starts with an empty prefix, so without the first test the loop would not end.
std::string_view strip_prefix_repeated(std::string_view text, std::string_view prefix) {
    while (!prefix.empty() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::string_view strip_suffix_repeated(std::string_view text, std::string_view suffix) {
    while (!suffix.empty() && text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return text;
}

std::size_t LoweredText::original_offset(std::size_t lowered_position) const {
    // origin has one entry more than lowered has bytes, so the clamped index is valid and a
    // position past the end gives the original's size.
    return origin[std::min(lowered_position, lowered.size())];
}

LoweredText lower_with_origins(std::string_view text) {
    LoweredText out;
    out.lowered.reserve(text.size());
    out.origin.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_ascii_byte(text[i])) {
            const char c = text[i];
            out.lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            out.origin.push_back(i);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string piece = lower(text.substr(i, next - i));
        out.lowered += piece;
        // Each lowered byte points to the start of its scalar. For "İx" the two-byte "İ" lowers to
        // three bytes, so the origins are 0, 0, 0, 2 and finally 3.
        out.origin.insert(out.origin.end(), piece.size(), i);
        i = next;
    }
    out.origin.push_back(text.size());
    return out;
}

std::optional<u128> parse_u128(std::string_view digits) {
    if (!is_ascii_digits(digits)) return std::nullopt;
    u128 value = 0;
    const u128 max = ~u128{0};
    for (const char c : digits) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap unnoticed. The largest
        // u128 ends in 455: after the digits up to ...45, a 5 still fits, but a 6 lowers the limit
        // to ...44 and the text is declined.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<i128> parse_i128(std::string_view digits) {
    const auto value = parse_u128(digits);
    const u128 max = ~u128{0} >> 1;
    if (!value || *value > max) return std::nullopt;
    return static_cast<i128>(*value);
}

std::optional<std::int64_t> parse_i64(std::string_view digits) {
    const auto value = parse_u128(digits);
    if (!value || *value > static_cast<u128>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> parse_signed_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto value = parse_u128(text);
    if (!value) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive one. That size does not fit 64
        // bits as a positive number, so the negation is done in i128 before narrowing.
        if (*value > static_cast<u128>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(-static_cast<i128>(*value));
    }
    if (*value > static_cast<u128>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::string to_decimal(u128 value) {
    if (value == 0) return "0";
    std::string digits;
    while (value > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

std::string to_decimal(i128 value) {
    if (value >= 0) return to_decimal(static_cast<u128>(value));
    // Subtracting as unsigned also works for the lowest i128, whose negation would overflow the
    // signed type.
    return "-" + to_decimal(static_cast<u128>(0) - static_cast<u128>(value));
}

std::string two_digit_decimal(std::int64_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return digits;
}

std::string_view ordinal_suffix(std::int64_t n) {
    // The teens are tested first: 111 ends in 1 but takes "th", while 21 falls through to "st".
    const std::int64_t last_two = n % 100;
    if (last_two == 11 || last_two == 12 || last_two == 13) return "th";
    switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

std::optional<i128> checked_add(i128 a, i128 b) {
    i128 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

std::optional<i128> checked_mul(i128 a, i128 b) {
    i128 product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

} // namespace normavel
