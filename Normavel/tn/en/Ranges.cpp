/*
 * Turns compound written items into speech by cutting them into parts and handing the parts to the
 * cardinal, date, measure, money and time readers. There are three entry points: numerals after a
 * word, equations, and two-part items joined by a dash, plus or "x". Each yields either the whole
 * spoken text or nothing, so a half-read item never gets out. The order of the tests matters in
 * the two-part reader, because one text can fit several shapes and the first match often decides
 * the outcome.
 */
#include "Normavel/tn/en/Ranges.hpp"

#include <array>
#include <cstdint>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Measure.hpp"
#include "Normavel/tn/en/Money.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/Time.hpp"

namespace normavel::tn::en {
namespace {

// A Roman numeral read from right to left; non-canonical forms follow the same rule ("IIII" is 4).
std::optional<std::int64_t> roman_value(std::string_view numeral) {
    // An empty numeral would come out as 0, so the caller has to rule it out first.
    std::int64_t total = 0;
    std::int64_t largest = 0;
    for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
        std::int64_t value = 0;
        const char letter = *it >= 'a' && *it <= 'z' ? static_cast<char>(*it - 'a' + 'A') : *it;
        switch (letter) {
        case 'I': value = 1; break;
        case 'V': value = 5; break;
        case 'X': value = 10; break;
        case 'L': value = 50; break;
        case 'C': value = 100; break;
        case 'D': value = 500; break;
        case 'M': value = 1000; break;
        default: return std::nullopt;
        }
        // The comparison is with the largest letter met so far, not with the neighbour. "XIV" adds
        // 5, subtracts 1 and adds 10, giving 14; "IIX" subtracts twice and gives 8.
        if (value < largest) {
            total -= value;
        } else {
            total += value;
            largest = value;
        }
    }
    return total;
}

// Takes ASCII words of two or more letters with a capital only at the front: "Henry" passes, while
// "McKay", "HENRY" and "H" do not.
bool is_capitalised_name(std::string_view word) {
    if (word.size() <= 1 || word.front() < 'A' || word.front() > 'Z') return false;
    for (const char c : word.substr(1))
        if (c < 'a' || c > 'z') return false;
    return true;
}

bool starts_with_currency_sign(std::string_view text) {
    for (const std::string_view sign : {"$", "\u00A3", "\u00A5", "\u20A9", "\u20AC"})
        if (text.starts_with(sign)) return true;
    return false;
}

// "1980s", "'80s".
bool has_decade_shape(std::string_view text) {
    if (text.starts_with('\'')) text.remove_prefix(1);
    if (!text.ends_with('s')) return false;
    text.remove_suffix(1);
    return is_ascii_digits(text);
}

// Runs one reader over both sides and fails if either side fails; the right side is not read once
// the left has been refused.
std::optional<std::string> both_read(std::optional<std::string> (*read)(std::string_view), std::string_view left,
                                     std::string_view right, std::string_view joiner) {
    const auto a = read(left);
    if (!a) return std::nullopt;
    const auto b = read(right);
    if (!b) return std::nullopt;
    return *a + std::string(joiner) + *b;
}

std::optional<std::string> dash_range(std::string_view u, std::string_view w) {
    // Both sides need a sign to count as money. The result is final: if money::parse refuses
    // either side, no later reading is tried.
    if (starts_with_currency_sign(u) && starts_with_currency_sign(w)) return both_read(money::parse, u, w, " to ");
    if (auto times = both_read(time::parse, u, w, " to ")) return times;
    // The unit stands on the right side only, as in "5-10 kg", so the left side is read as a bare
    // count. Once the right side is a measure, a left side that is no cardinal ends the attempt.
    if (const auto measured = measure::parse(w)) {
        const auto count = cardinal::parse(u);
        if (!count) return std::nullopt;
        return *count + " to " + *measured;
    }
    if (has_decade_shape(u) && has_decade_shape(w)) return both_read(date::parse, u, w, " to ");
    // Four digits on the left make it a year. The right side is a year only if it also has four
    // digits; in "1990-95" the 95 is read as a cardinal. The digit tests also back the unchecked
    // dereferences, as four digits cannot overflow.
    if (u.size() == 4 && is_ascii_digits(u) && is_ascii_digits(w)) {
        const std::string first = date::verbalize_year(static_cast<std::uint32_t>(*parse_u128(u)));
        std::optional<std::string> second;
        if (w.size() == 4) {
            second = date::verbalize_year(static_cast<std::uint32_t>(*parse_u128(w)));
        } else {
            second = cardinal::parse(w);
        }
        if (!second) return std::nullopt;
        return first + " to " + *second;
    }
    // What is left keeps a dash between its two cardinals instead of the word "to".
    return both_read(cardinal::parse, u, w, " - ");
}

} // namespace

namespace roman {

// Splits at the first space into a word and a numeral. A second space inside the numeral makes
// roman_value refuse it, so only two-word items are read.
std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    const auto space = t.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string_view prefix = std::string_view(t).substr(0, space);
    const std::string rest = trim(std::string_view(t).substr(space + 1));
    if (rest.empty()) return std::nullopt;
    const auto value = roman_value(rest);
    if (!value) return std::nullopt;
    const std::string keyword = lower(prefix);
    // Keywords match in either case but are returned as written, with a cardinal: "Chapter IV"
    // gives "Chapter four". They must be tested before names, since "Chapter" is also a
    // capitalised word and would otherwise get an ordinal.
    for (const std::string_view word : {"part", "class", "chapter", "article", "section", "paragraph"})
        if (keyword == word) return std::string(prefix) + " " + number_to_words(*value);
    // A name takes an ordinal, so "Henry VIII" becomes "Henry eighth". One-letter numerals are
    // refused here, because the "I" in "Henry I" could as well be a pronoun or an initial.
    if (rest.size() > 1 && is_capitalised_name(prefix)) return std::string(prefix) + " " + number_to_ordinal_words(*value);
    return std::nullopt;
}

} // namespace roman

namespace math {

// An equation alternates operands (numbers and variables, each perhaps signed) with operators,
// from an operand to an operand, so a span never takes in the words around one: in "so x = 10
// and y" only "x = 10" is an equation.
std::optional<std::string> parse(std::string_view text) {
    std::string t = trim(text);
    if (t.find('=') == std::string::npos) return std::nullopt;
    if (t == "=") return "equals";
    // Spaces around every sign let split_words separate tightly written input: "2+2=4" becomes the
    // five tokens 2, +, 2, = and 4.
    for (const std::string_view sign : {"=", "+", "-", "*", "/"}) t = replace_all(t, sign, " " + std::string(sign) + " ");
    std::string spoken;
    bool want_operand = true;
    bool signed_operand = false;
    for (const auto& token : split_words(t)) {
        std::string part;
        bool is_operator = true;
        if (token == "*") {
            part = "times";
        } else if (token == "+") {
            part = "plus";
        } else if (token == "-") {
            part = "minus";
        } else if (token == "/") {
            part = "divided by";
        } else if (token == "=") {
            part = "equals";
        } else if (is_ascii_digits(token)) {
            // A digit run too large for 64 bits makes the whole equation unreadable.
            const auto value = parse_i64(token);
            if (!value) return std::nullopt;
            part = number_to_words(*value);
            is_operator = false;
        } else if (is_ascii_letters(token)) {
            part = token;
            is_operator = false;
        } else {
            return std::nullopt;
        }
        if (is_operator && want_operand) {
            // Only a single "+" or "-" may stand before an operand, as its sign.
            if ((token != "-" && token != "+") || signed_operand) return std::nullopt;
            // The sign leaves want_operand set, so a number or variable must still follow: "x=-5"
            // reads as "x equals minus five", while "x=--5" is refused at the second minus.
            signed_operand = true;
        } else if (is_operator) {
            want_operand = true;
            signed_operand = false;
        } else {
            if (!want_operand) return std::nullopt;
            want_operand = false;
            signed_operand = false;
        }
        if (!spoken.empty()) spoken += ' ';
        spoken += part;
    }
    // Text that ends in an operator, such as "2+2=", still waits for an operand and is refused.
    if (want_operand) return std::nullopt;
    return spoken;
}

} // namespace math

namespace range {

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    const std::string_view view = t;
    // This has to come before the dash split, which would take "mid" as the left side of a range.
    if (t.size() > 3 && t.starts_with("mid-")) {
        const auto date = date::parse(view.substr(4));
        if (!date) return std::nullopt;
        return "mid " + *date;
    }
    if (const auto plus = t.find('+'); plus != std::string::npos) {
        const std::string left = trim(view.substr(0, plus));
        const std::string right = trim(view.substr(plus + 1));
        // With text on both sides of the plus the answer is final, even when a side is no
        // cardinal.
        if (!left.empty() && !right.empty()) return both_read(cardinal::parse, left, right, " plus ");
    }
    if (const auto by = t.find('x'); by != std::string::npos) {
        const std::string left = trim(view.substr(0, by));
        const std::string right = trim(view.substr(by + 1));
        // Unlike the plus case, a failed product goes on to the dash test, because an "x" may just
        // be a letter in one of the sides.
        if (!left.empty() && !right.empty())
            if (auto product = both_read(cardinal::parse, left, right, " x ")) return product;
    }
    // Only the first dash splits, so "-5-10" has an empty left side and is refused.
    const auto dash = t.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::string u = trim(view.substr(0, dash));
    const std::string w = trim(view.substr(dash + 1));
    if (u.empty() || w.empty()) return std::nullopt;
    return dash_range(u, w);
}

} // namespace range
} // namespace normavel::tn::en
