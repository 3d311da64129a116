/*
 * Reads ordinals, decimals and fractions as English words, each through a parse in its own
 * namespace that returns nullopt for text it doesn't accept. Ordinals are made from cardinal words
 * by changing the last word, and fractions use the same route for denominators above four.
 * Decimals spell the digits after the point one by one and may carry a scale word or letter at the
 * end.
 */
#include "Normavel/tn/en/Ordinals.hpp"

#include <array>
#include <utility>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"

namespace normavel::tn::en {
namespace {

// Keyed by the last word of a cardinal. Words missing here, such as "zero" and "quintillion", get
// a plain "th" in to_ordinal_words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> ordinal_table = {{
    {"one", "first"}, {"two", "second"}, {"three", "third"}, {"four", "fourth"}, {"five", "fifth"},
    {"six", "sixth"}, {"seven", "seventh"}, {"eight", "eighth"}, {"nine", "ninth"}, {"ten", "tenth"},
    {"eleven", "eleventh"}, {"twelve", "twelfth"}, {"thirteen", "thirteenth"}, {"fourteen", "fourteenth"},
    {"fifteen", "fifteenth"}, {"sixteen", "sixteenth"}, {"seventeen", "seventeenth"},
    {"eighteen", "eighteenth"}, {"nineteen", "nineteenth"}, {"twenty", "twentieth"},
    {"thirty", "thirtieth"}, {"forty", "fortieth"}, {"fifty", "fiftieth"}, {"sixty", "sixtieth"},
    {"seventy", "seventieth"}, {"eighty", "eightieth"}, {"ninety", "ninetieth"},
    {"hundred", "hundredth"}, {"thousand", "thousandth"}, {"million", "millionth"},
    {"billion", "billionth"}, {"trillion", "trillionth"},
}};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads one numerator and denominator. mixed tells that a whole number comes before the fraction,
// which changes only 1/2: "one half" alone, but "a half" in "two and a half".
std::optional<std::string> fraction_words(std::string_view text, bool mixed) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string numerator_text = trim(text.substr(0, slash));
    std::string denominator_text = trim(text.substr(slash + 1));
    const auto numerator = parse_signed_i64(numerator_text);
    if (!numerator) return std::nullopt;
    // An ordinal ending on the denominator is dropped in either case, so "3/20th" is read like
    // "3/20". The minimum of three characters leaves at least one digit in front of the ending,
    // and the digit test keeps other words from being cut.
    if (denominator_text.size() >= 3) {
        const std::string tail = {ascii_lower(denominator_text[denominator_text.size() - 2]),
                                  ascii_lower(denominator_text.back())};
        const std::string_view head = std::string_view(denominator_text).substr(0, denominator_text.size() - 2);
        if ((tail == "nd" || tail == "rd" || tail == "st" || tail == "th") && is_ascii_digits(head))
            denominator_text = std::string(head);
    }
    const auto denominator = parse_signed_i64(denominator_text);
    if (!denominator) return std::nullopt;
    const std::int64_t n = *numerator;
    const std::int64_t d = *denominator;
    const std::string spoken = number_to_words(n);
    if (d == 1) return spoken + " over one";
    if (mixed && n == 1 && d == 2) return std::string("a half");
    // These three denominators have names of their own; d - 2 is the index, so 3/4 picks entry 2
    // and gives "three quarters".
    if (d >= 2 && d <= 4) {
        static constexpr std::array<std::pair<const char*, const char*>, 3> words = {
            {{"half", "halves"}, {"third", "thirds"}, {"quarter", "quarters"}}};
        const auto& pair = words[static_cast<std::size_t>(d - 2)];
        return spoken + " " + (n == 1 ? pair.first : pair.second);
    }
    // Other denominators are spoken as ordinals, with an 's' unless the numerator is 1: 1/5 is
    // "one fifth" and 2/21 is "two twenty firsts".
    std::string result = spoken + " " + number_to_ordinal_words(d);
    if (n != 1) result += 's';
    return result;
}

} // namespace

// Replaces the last word only: "forty two" becomes "forty second". Text without words comes back
// unchanged, and a last word that is not in the table gets "th" appended, as in "zeroth".
std::string to_ordinal_words(std::string_view cardinal_words) {
    const auto words = split_words(cardinal_words);
    if (words.empty()) return std::string(cardinal_words);
    for (const auto& [cardinal, ordinal] : ordinal_table) {
        if (words.back() == cardinal) {
            std::string result = join_words(words, 0, words.size() - 1);
            if (!result.empty()) result += ' ';
            result += ordinal;
            return result;
        }
    }
    return std::string(cardinal_words) + "th";
}

std::string number_to_ordinal_words(std::int64_t value) { return to_ordinal_words(number_to_words(value)); }

namespace ordinal {

std::optional<std::string> parse(std::string_view token) {
    const std::string text = trim(token);
    if (text.size() < 2) return std::nullopt;
    const std::string suffix = text.substr(text.size() - 2);
    // The comparison is case-sensitive, so "21ST" is not accepted, unlike the endings on a
    // denominator.
    if (suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") return std::nullopt;
    const std::string_view number = std::string_view(text).substr(0, text.size() - 2);
    if (!commas_between_digits(number)) return std::nullopt;
    // The commas are dropped once their places have been checked, because both the parse and the
    // spelled reading below work on bare digits.
    std::string digits;
    for (const char c : number)
        if (c != ',') digits += c;
    const auto n = parse_i64(digits);
    if (!n) return std::nullopt;
    if (suffix == ordinal_suffix(*n)) return number_to_ordinal_words(*n);
    // A suffix that doesn't belong to the number is kept as typed after it. Below 100 the number
    // is read as a quantity, as in "twenty one th"; from 100 on it is read digit by digit, as in
    // "one two one th".
    const std::string reading = *n < 100 ? number_to_words(*n) : spell_digits(digits);
    return reading + " " + suffix;
}

} // namespace ordinal

namespace decimal {

std::optional<std::string> parse(std::string_view token) {
    const std::string text = trim(token);
    if (text.empty()) return std::nullopt;
    // A view into text, which has to stay alive and unchanged until the end. It is shortened when
    // a suffix is found.
    std::string_view number = text;
    std::string suffix;
    // Words first, in this order; a word needs no space in front of it.
    for (const std::string_view word : {"billion", "million", "trillion", "quadrillion", "quintillion", "thousand"}) {
        if (ends_with(text, word)) {
            const std::string before = trim(std::string_view(text).substr(0, text.size() - word.size()));
            // Only trailing white space is removed; the text was trimmed at its start already.
            if (!before.empty()) {
                suffix = std::string(word);
                number = std::string_view(text).substr(0, before.size());
                break;
            }
        }
    }
    // A letter counts as a suffix only in upper case and after a space: "5.5 K" reads "five point
    // five K", while "5.5K" fails the digit test further down.
    if (suffix.empty() && text.size() >= 3) {
        const char letter = text.back();
        if ((letter == 'K' || letter == 'M' || letter == 'B' || letter == 'G' || letter == 'T') &&
            text[text.size() - 2] == ' ') {
            const std::string before = trim(std::string_view(text).substr(0, text.size() - 1));
            if (!before.empty()) {
                suffix = std::string(1, letter);
                number = std::string_view(text).substr(0, before.size());
            }
        }
    }
    std::string result;
    const auto dot = number.find('.');
    if (dot == std::string_view::npos) {
        // A whole number without a suffix is not a decimal, so "5" is refused but "5 million" is
        // read.
        if (suffix.empty()) return std::nullopt;
        std::string_view digits = number;
        const bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        const auto value = parse_i64(digits);
        if (!value) return std::nullopt;
        result = (negative ? "minus " : "") + number_to_words(*value);
    } else {
        std::string_view integer = number.substr(0, dot);
        const std::string_view fraction = number.substr(dot + 1);
        const bool negative = !integer.empty() && integer.front() == '-';
        // The sign is handled apart from the digits so that it survives a zero: "-0.5" reads
        // "minus zero point five", which an integer zero alone could not express.
        if (negative) integer.remove_prefix(1);
        // Commas and a second point are refused here, so neither "1,234.5" nor "1.2.3" is a
        // decimal. An empty integer part is allowed: ".5" reads "point five".
        if ((!integer.empty() && !is_ascii_digits(integer)) || !is_ascii_digits(fraction)) return std::nullopt;
        const std::string fraction_reading = spell_digits(fraction);
        if (negative) result = "minus ";
        if (integer.empty()) {
            result += "point " + fraction_reading;
        } else {
            const auto value = parse_i64(integer);
            if (!value) return std::nullopt;
            result += number_to_words(*value) + " point " + fraction_reading;
        }
    }
    // The suffix is spoken as written, so a letter stays a letter and is not expanded to its word.
    if (!suffix.empty()) result += " " + suffix;
    return result;
}

} // namespace decimal

namespace fraction {

std::optional<std::string> parse(std::string_view token) {
    std::string text = trim(token);
    if (text.find('/') == std::string::npos) return std::nullopt;
    // Removes one space before and one after a slash, in two passes, so that a space still left
    // separates the whole number from the fraction: "2 1 / 2" becomes "2 1/2".
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{" /", "/"}, {"/ ", "/"}}) {
        std::string replaced;
        std::size_t start = 0;
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
            replaced.append(text, start, at - start);
            replaced += to;
            // The search goes on behind the replaced piece in the old text, so each match is
            // handled once and the loop ends.
            start = at + from.size();
        }
        replaced.append(text, start, std::string::npos);
        text = std::move(replaced);
    }
    const auto space = text.find(' ');
    if (space == std::string::npos) return fraction_words(text, false);
    // "2 1/2" splits at the space into 2 and "1/2" and gives "two and a half". If either side
    // can't be read, the whole text is refused rather than read in part.
    const auto whole = parse_signed_i64(trim(std::string_view(text).substr(0, space)));
    if (!whole) return std::nullopt;
    const auto part = fraction_words(trim(std::string_view(text).substr(space + 1)), true);
    if (!part) return std::nullopt;
    return number_to_words(*whole) + " and " + *part;
}

} // namespace fraction
} // namespace normavel::tn::en
