/*
 * Builds English number words by splitting a value into groups of a thousand and appending each
 * group with its scale word. scale_groups does the work from quintillion down to thousand and
 * hands back the last three digits, which number_to_words and number_to_words_and word
 * differently. cardinal::parse decides whether a written token is spelled digit by digit or read
 * as a quantity.
 */
#include "Normavel/tn/en/NumberWords.hpp"

#include <array>
#include <vector>

namespace normavel::tn::en {
namespace {

constexpr std::array<const char*, 20> units = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<const char*, 10> tens = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
    std::uint64_t value;
    const char* word;
};
// Must stay in descending order, since each step works on the remainder of the one before.
// Quintillion is the last scale that fits, as the next one exceeds 64 bits.
constexpr std::array<Scale, 6> scales = {{
    {1'000'000'000'000'000'000ULL, "quintillion"},
    {1'000'000'000'000'000ULL, "quadrillion"},
    {1'000'000'000'000ULL, "trillion"},
    {1'000'000'000ULL, "billion"},
    {1'000'000ULL, "million"},
    {1'000ULL, "thousand"},
}};

void append_word(std::string& out, std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
}

// The words of 0 to 1999; 1000 and up read as "ten hundred" to "nineteen hundred".
void below_thousand_words(std::string& out, unsigned value) {
    if (value >= 100) {
        append_word(out, units[value / 100]);
        append_word(out, "hundred");
    }
    const unsigned rest = value % 100;
    if (rest >= 1 && rest <= 19) {
        append_word(out, units[rest]);
    } else if (rest >= 20) {
        append_word(out, tens[rest / 10]);
        if (rest % 10 != 0) append_word(out, units[rest % 10]);
    }
}

void plain_words(std::string& out, u128 value);

// The scale groups of a magnitude; returns what is left below a thousand.
unsigned scale_groups(std::string& out, u128& remaining) {
    for (const auto& scale : scales) {
        if (remaining >= scale.value) {
            const u128 count = remaining / scale.value;
            // Only a count of quintillions can reach 2000; the tables stop at "nineteen hundred",
            // so larger counts are spoken as a number of their own.
            if (count < 2000) {
                below_thousand_words(out, static_cast<unsigned>(count));
            } else {
                plain_words(out, count);
            }
            append_word(out, scale.word);
            remaining %= scale.value;
        }
    }
    return static_cast<unsigned>(remaining);
}

void plain_words(std::string& out, u128 value) {
    const unsigned rest = scale_groups(out, value);
    if (rest > 0) below_thousand_words(out, rest);
}

} // namespace

std::string spell_digits(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c >= '0' && c <= '9') append_word(out, units[static_cast<unsigned>(c - '0')]);
    return out;
}

std::string number_to_words(std::int64_t value) {
    if (value == 0) return "zero";
    std::string out;
    // The value is widened before it is negated, because the lowest 64-bit integer has no positive
    // counterpart in 64 bits.
    u128 magnitude = value < 0 ? static_cast<u128>(-static_cast<i128>(value)) : static_cast<u128>(value);
    if (value < 0) out = "minus";
    plain_words(out, magnitude);
    return out;
}

std::string number_to_words_and(u128 value) {
    if (value == 0) return "zero";
    std::string out;
    // Only the last group gets an "and", and only after its own hundreds: 1105 ends in "one
    // hundred and five", but 1005 is "one thousand five".
    const unsigned rest = scale_groups(out, value);
    if (rest >= 100) {
        append_word(out, units[rest / 100]);
        if (rest % 100 != 0) {
            out += " hundred and";
            below_thousand_words(out, rest % 100);
        } else {
            out += " hundred";
        }
    } else if (rest > 0) {
        below_thousand_words(out, rest);
    }
    return out;
}

namespace cardinal {

std::optional<std::string> parse(std::string_view token) {
    const std::string text = trim(token);
    if (text.empty()) return std::nullopt;
    std::string_view rest = text;
    const bool negative = rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    std::string digits;
    bool had_comma = false;
    for (const char c : rest) {
        if (c == ',') {
            had_comma = true;
        } else if (c >= '0' && c <= '9') {
            digits += c;
        } else {
            return std::nullopt;
        }
    }
    // The commas are checked in the original text, as digits no longer has them. A lone "-" or ","
    // ends here too.
    if (digits.empty() || !commas_between_digits(rest)) return std::nullopt;
    // Unsigned digits without commas are spelled out when they start with 0 or number five or
    // more: "007" is "zero zero seven" and "12345" is "one two three four five". "12,345" and
    // "-12345" are read as quantities, and so is "1234".
    if (!negative && !had_comma && digits.size() >= 2 && (digits.front() == '0' || digits.size() >= 5))
        return spell_digits(digits);
    const auto value = parse_u128(digits);
    // Two thousand quintillion and more have no spoken form.
    if (!value || *value >= unspeakable_from) return std::nullopt;
    const std::string words = number_to_words_and(*value);
    return negative ? "minus " + words : words;
}

} // namespace cardinal
} // namespace normavel::tn::en
