/*
 * Reads an amount with a currency sign in front as English words, or gives nullopt. parse splits
 * off a period after a slash and passes the rest to amount_of_money, which finds the sign and then
 * looks for a scale such as "million" or "m". Scaled amounts are spoken as a number, scale and
 * plural currency; the others go to plain_amount, which turns up to two decimals into the minor
 * unit.
 */
#include "Normavel/tn/en/Money.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"

namespace normavel::tn::en::money {
namespace {

// The minor names are for hundredths of the major unit, as plain_amount scales the decimals:
// "£0.01" reads "one penny" and "£1.50" reads "one pound fifty pence".
struct CurrencyNames {
    std::string_view sign;
    std::string_view singular;
    std::string_view plural;
    std::string_view minor_singular;
    std::string_view minor_plural;
};

// In the order the signs are tried: "US$" before "$".
constexpr std::array<CurrencyNames, 6> currencies = {{
    {"US$", "us dollar", "us dollars", "cent", "cents"},
    {"$", "dollar", "dollars", "cent", "cents"},
    {"\u20AC", "euro", "euros", "cent", "cents"},
    {"\u00A3", "pound", "pounds", "penny", "pence"},
    {"\u00A5", "yen", "yen", "sen", "sen"},
    {"\u20A9", "won", "won", "jeon", "jeon"},
}};

// Written periods are compared exactly, case included. A slash followed by something else leaves
// the whole text unread.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> rate_periods = {{
    {"d", "day"}, {"mo", "month"}, {"yr", "year"}, {"wk", "week"}, {"hr", "hour"}, {"sec", "second"}, {"min", "minute"},
}};

// Accepts digits, commas and points, with a digit at the end. It does not limit the number of
// points, so callers have to deal with a second one; ".50" passes without an integer part.
bool is_amount_text(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!ascii_digit(c) && c != ',' && c != '.') return false;
    // A comma or full stop after the digits ends the sentence's clause, not the amount.
    return commas_between_digits(text) && ascii_digit(text.back());
}

std::string without_commas(std::string_view text) {
    std::string out(text);
    std::erase(out, ',');
    return out;
}

// Major and minor amounts: "and" before the last group below a hundred.
std::string money_number_words(std::int64_t n) {
    if (n <= 0) return number_to_words(n);
    if (n <= 999) return number_to_words_and(static_cast<u128>(n));
    const std::int64_t rest = n % 1000;
    const std::string head = number_to_words(n - rest);
    if (rest == 0) return head;
    if (rest <= 99) return head + " and " + number_to_words(rest);
    return head + " " + number_to_words_and(static_cast<u128>(rest));
}

std::string count_of(std::int64_t value, std::string_view singular, std::string_view plural) {
    if (value == 1) return "one " + std::string(singular);
    return money_number_words(value) + " " + std::string(plural);
}

// The number is a view into the amount given to scale_of, so that string has to outlive it. The
// word points at a literal.
struct Scaled {
    std::string_view word;
    std::string_view number;
};

// "2.5m", "5K", "3 billion": the scale and the number in front of it.
std::optional<Scaled> scale_of(std::string_view amount) {
    for (const std::string_view word : {"trillion", "billion", "million", "thousand"}) {
        if (!amount.ends_with(word)) continue;
        const std::string number = trim(amount.substr(0, amount.size() - word.size()));
        if (is_amount_text(number)) return Scaled{word, amount.substr(0, number.size())};
    }
    static constexpr std::array<std::pair<char, std::string_view>, 4> letters = {
        {{'b', "billion"}, {'k', "thousand"}, {'m', "million"}, {'t', "trillion"}}};
    // The letter is compared in lower case, so "5K" and "5k" both mean thousand, whereas the full
    // words above must be in lower case already.
    const char last = ascii_lowered(amount.substr(amount.size() - 1)).front();
    for (const auto& [letter, word] : letters) {
        if (last != letter) continue;
        const std::string number = trim(amount.substr(0, amount.size() - 1));
        if (is_amount_text(number)) return Scaled{word, amount.substr(0, number.size())};
    }
    return std::nullopt;
}

std::optional<std::string> plain_amount(std::string_view amount, const CurrencyNames& names) {
    if (!is_amount_text(amount)) return std::nullopt;
    const auto dot = amount.find('.');
    if (dot == std::string_view::npos) {
        const auto value = parse_i64(without_commas(amount));
        if (!value) return std::nullopt;
        return count_of(*value, names.singular, names.plural);
    }
    const std::string integer = without_commas(amount.substr(0, dot));
    const std::string_view fraction = amount.substr(dot + 1);
    // Trailing zeros don't count towards the precision, so "$5.500" is treated like "$5.5" and
    // "$5.00" like a whole amount.
    std::string_view significant = fraction;
    while (significant.ends_with('0')) significant.remove_suffix(1);
    // Three or more significant decimals can't be said in the minor unit and are read digit by
    // digit: "$1.125" gives "one point one two five dollars".
    if (significant.size() >= 3) {
        if (integer.empty()) return "point " + spell_digits(fraction) + " " + std::string(names.plural);
        const auto value = parse_i64(integer);
        if (!value) return std::nullopt;
        return money_number_words(*value) + " point " + spell_digits(fraction) + " " + std::string(names.plural);
    }
    std::int64_t major = 0;
    if (!integer.empty()) {
        const auto value = parse_i64(integer);
        if (!value) return std::nullopt;
        major = *value;
    }
    std::int64_t minor = 0;
    if (significant.size() == 1 || significant.size() == 2) {
        // The fraction may still hold a second point, as in "1..5", and this refuses it. It also
        // guarantees digits for the parse below, whose result is used without a check.
        if (!is_ascii_digits(significant)) return std::nullopt;
        minor = *parse_i64(significant);
        // A single digit means tenths: "$5.50" is cut to "5", becomes 50 and reads "five dollars
        // fifty cents". "$5.05" keeps "05" and gives five cents.
        if (significant.size() == 1) minor *= 10;
    }
    if (major == 0 && minor == 0) return "zero " + std::string(names.plural);
    if (minor == 0) return count_of(major, names.singular, names.plural);
    const std::string minor_part = count_of(minor, names.minor_singular, names.minor_plural);
    // A zero major part is not spoken: "$0.50" is just "fifty cents".
    if (major == 0) return minor_part;
    return count_of(major, names.singular, names.plural) + " " + minor_part;
}

std::optional<std::string> amount_of_money(std::string_view text) {
    const CurrencyNames* names = nullptr;
    for (const auto& currency : currencies) {
        if (text.starts_with(currency.sign)) {
            names = &currency;
            break;
        }
    }
    if (names == nullptr) return std::nullopt;
    // The trimmed copy has to stay alive through the function, because scale_of returns a view
    // into it.
    const std::string amount = trim(text.substr(names->sign.size()));
    if (amount.empty()) return std::nullopt;
    const std::string plural(names->plural);
    // Scaled amounts are always plural: "$1m" reads "one million dollars" and "€2.5m" reads "two
    // point five million euros".
    if (const auto scaled = scale_of(amount)) {
        const auto pieces = split_at(scaled->number, '.');
        if (pieces.size() == 2) {
            // Commas are accepted in a scaled whole number but not together with decimals, so
            // "$1,500m" is read and "$1,500.5m" is not.
            if (pieces[0].find(',') != std::string_view::npos) return std::nullopt;
            const auto value = parse_i64(pieces[0]);
            if (!value) return std::nullopt;
            return number_to_words(*value) + " point " + spell_digits(pieces[1]) + " " + std::string(scaled->word) +
                   " " + plural;
        }
        if (pieces.size() == 1) {
            const auto value = parse_i64(without_commas(scaled->number));
            if (!value) return std::nullopt;
            return number_to_words(*value) + " " + std::string(scaled->word) + " " + plural;
        }
        return plain_amount(scaled->number, *names);
    }
    return plain_amount(amount, *names);
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    if (const auto slash = t.find('/'); slash != std::string::npos) {
        const std::string right = trim(std::string_view(t).substr(slash + 1));
        for (const auto& [written, period] : rate_periods) {
            if (right != written) continue;
            // The left part has no slash, so this recursion ends after one level. If it can't be
            // read, the whole text goes to amount_of_money, which refuses it because of the slash.
            if (auto left = parse(std::string_view(t).substr(0, slash)))
                return *left + " per " + std::string(period);
            break;
        }
    }
    return amount_of_money(t);
}

} // namespace normavel::tn::en::money
