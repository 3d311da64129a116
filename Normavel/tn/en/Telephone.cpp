/*
 * Reads telephone numbers in two ways. Text with a dash is first tried as a vanity number, whose
 * digit pieces are spoken as whole numbers and whose letter pieces are kept as written. If that
 * fails, the text is cut into digit groups at its separators and each group is spelled digit by
 * digit.
 */
#include "Normavel/tn/en/Telephone.hpp"

#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"

namespace normavel::tn::en::telephone {
namespace {

bool is_group_separator(char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.'; }

// "1-800-GO-HOME" → "one, eight hundred, GO HOME".
std::optional<std::string> vanity_number(std::string_view text) {
    const auto pieces = split_at(text, '-');
    if (pieces.size() < 3) return std::nullopt;
    // One lower-case letter anywhere rules out a vanity number.
    for (const char c : text)
        if (c >= 'a' && c <= 'z') return std::nullopt;
    bool digit_piece = false;
    bool letter_piece = false;
    std::string spoken;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        if (is_ascii_digits(pieces[i])) {
            const auto value = parse_i64(pieces[i]);
            if (!value) return std::nullopt;
            spoken += number_to_words(*value);
            // A comma follows a number and a plain space follows letters, so the words of
            // "GO-HOME" stay together.
            if (!last) spoken += ", ";
            digit_piece = true;
        } else if (is_ascii_letters(pieces[i])) {
            spoken += pieces[i];
            if (!last) spoken += ' ';
            letter_piece = true;
        } else {
            return std::nullopt;
        }
    }
    // Both kinds of piece are required. "555-123-4567" has digits only, so it is turned down here
    // and left to digit_by_digit.
    if (!digit_piece || !letter_piece) return std::nullopt;
    return spoken;
}

// Adjacent separators yield no empty groups: "(555) 123-4567" gives 555, 123 and 4567.
std::vector<std::string> digit_groups(std::string_view text) {
    std::vector<std::string> groups;
    std::string current;
    for (const char c : text) {
        if (ascii_digit(c)) {
            current += c;
        } else if (is_group_separator(c) && !current.empty()) {
            groups.push_back(std::move(current));
            // The string was just moved from, so clear() brings it back to a known empty state
            // before the next group.
            current.clear();
        }
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::optional<std::string> digit_by_digit(std::string_view text) {
    std::size_t digits = 0;
    bool separator = false;
    for (const char c : text) {
        if (ascii_digit(c)) {
            ++digits;
        } else if (is_group_separator(c)) {
            separator = true;
        } else if (c != '+') {
            return std::nullopt;
        }
    }
    // Seven digits in total and at least one separator are needed: "555-1234" passes, "5551234"
    // does not.
    if (digits < 7 || !separator) return std::nullopt;
    const bool plus = text.starts_with('+');
    // Only a leading plus is spoken; it is cut off before grouping, so "+1 555-123-4567" starts
    // with "plus one, five five five".
    const auto groups = digit_groups(plus ? trim(text.substr(1)) : std::string(text));
    if (groups.empty()) return std::nullopt;
    std::string spoken = plus ? "plus " : "";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) spoken += ", ";
        spoken += spell_digits(groups[i]);
    }
    return spoken;
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    if (t.find('-') != std::string::npos)
        if (auto vanity = vanity_number(t)) return vanity;
    return digit_by_digit(t);
}

} // namespace normavel::tn::en::telephone
