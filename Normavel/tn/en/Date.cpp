/*
 * Reads one written date, decade, quarter, era or lone year and returns it as English words, or
 * nothing when no pattern fits. The public parse trims the text and tries the recognisers one
 * after another, from decades down to a bare four-digit year, and the first phrase found is the
 * answer. The recognisers share small readers for month words, day numbers and years, which check
 * their ranges before a word is looked up. Four-digit years are worded by verbalize_year, which is
 * public and also reads house numbers in Address.cpp. Nothing is kept between calls.
 */
#include "Normavel/tn/en/Date.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"

namespace normavel::tn::en::date {
namespace {

// The position gives the month, entry 0 being month 1, so the order must not change.
constexpr std::array<std::string_view, 12> month_names = {
    "january", "february", "march", "april", "may", "june",
    "july", "august", "september", "october", "november", "december"};

std::optional<std::string_view> month_name(std::uint32_t month) {
    // Keeps month - 1 inside the table; the type is unsigned, so a month of 0 would wrap round to
    // a huge index.
    if (month < 1 || month > 12) return std::nullopt;
    return month_names[month - 1];
}

// The written month words and the month each names.
std::optional<std::string_view> month_from_name(std::string_view text) {
    // Forms are matched whole, so "sept" needs an entry beside "sep". The number leads through
    // month_name to the full word: "Sept." → 9 → "september". The array size must grow with new
    // entries.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 24> written_months = {{
        {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8},
        {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}, {"june", 6}, {"july", 7}, {"sept", 9},
        {"march", 3}, {"april", 4}, {"august", 8}, {"january", 1}, {"october", 10}, {"february", 2},
        {"november", 11}, {"december", 12}, {"september", 9},
    }};
    std::string key = trim(text);
    while (!key.empty() && key.back() == '.') key.pop_back();
    key = lower(key);
    for (const auto& [written, month] : written_months)
        if (key == written) return month_name(month);
    return std::nullopt;
}

// An optional "+" and ASCII digits that fit 32 bits.
std::optional<std::uint32_t> unsigned_field(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto value = parse_u128(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A day from 1 to 31, with or without a lower-case ordinal ending: "5th" → 5. The month is not
// known here, so 31 is the limit for every month.
std::optional<std::uint32_t> parse_day(std::string_view text) {
    const std::string trimmed = trim(text);
    std::string_view day = trimmed;
    for (const std::string_view suffix : {"st", "nd", "rd", "th"})
        while (day.ends_with(suffix)) day.remove_suffix(suffix.size());
    const auto value = parse_u128(day);
    if (!value || *value < 1 || *value > 31) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Callers pass days already checked for 1 to 31 or quarters from 1 to 4, so the "th" form is only
// a fallback.
std::string day_ordinal_words(std::uint32_t day) {
    if (day >= 1 && day <= 31) return number_to_ordinal_words(day);
    return number_to_words(day) + "th";
}

// Takes the last word of a worded number. "hundred" and "thousand" serve decades such as 1900 and
// 2000; a word outside the table, "zero" among them, gives nothing.
std::optional<std::string_view> decade_plural(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> plurals = {{
        {"ten", "tens"}, {"twenty", "twenties"}, {"thirty", "thirties"}, {"forty", "forties"},
        {"fifty", "fifties"}, {"sixty", "sixties"}, {"seventy", "seventies"}, {"eighty", "eighties"},
        {"ninety", "nineties"}, {"hundred", "hundreds"}, {"thousand", "thousands"},
    }};
    for (const auto& [single, plural] : plurals)
        if (word == single) return plural;
    return std::nullopt;
}

// The year field of a numeric date: two digits or four.
std::optional<std::string> numeric_year_words(std::string_view text) {
    if (!is_ascii_digits(text)) return std::nullopt;
    if (text.size() == 2) {
        // A leading zero is spoken, "05" → "zero five", while "20" is read as the number twenty.
        if (text.front() == '0') return spell_digits(text);
        return number_to_words((text[0] - '0') * 10 + (text[1] - '0'));
    }
    // Four digits are at most 9999, so the parsed value is present and fits 32 bits.
    if (text.size() == 4) return verbalize_year(static_cast<std::uint32_t>(*parse_u128(text)));
    return std::nullopt;
}

std::string append_year(std::string phrase, const std::optional<std::string>& year, bool comma) {
    if (!year) return phrase;
    return phrase + (comma ? ", " : " ") + *year;
}

// "May 5", "5th May, 2020", "May-5-2020": a month word and a day, and perhaps a four-digit year.
std::optional<std::string> month_day_phrase(std::string_view text) {
    // The commas and hyphens part the fields; one before or after the date is the sentence's.
    if (text.empty() || text.front() == ',' || text.front() == '-' || text.back() == ',' || text.back() == '-')
        return std::nullopt;
    std::string spaced(text);
    for (char& c : spaced)
        if (c == ',' || c == '-') c = ' ';
    const auto words = split_words(spaced);
    if (words.size() != 2 && words.size() != 3) return std::nullopt;
    std::optional<std::string> year;
    if (words.size() == 3) {
        std::string field = trim(words[2]);
        while (!field.empty() && field.back() == '.') field.pop_back();
        // The third field must be a full year, so "2020-01-05" fails here on "05" and is left to
        // numeric_date.
        if (field.size() != 4 || !is_ascii_digits(field)) return std::nullopt;
        year = verbalize_year(static_cast<std::uint32_t>(*parse_u128(field)));
    }
    // A comma anywhere in the source puts one before the spoken year: "May 5, 2020" → "may fifth,
    // twenty twenty", but "May-5-2020" → "may fifth twenty twenty".
    const bool comma = text.find(',') != std::string_view::npos;
    // Word order sets the form: month first gives "may fifth", day first "the fifth of may". "May
    // 2020" fits neither, as 2020 is no day.
    if (const auto month = month_from_name(words[0]))
        if (const auto day = parse_day(words[1]))
            return append_year(std::string(*month) + " " + day_ordinal_words(*day), year, comma);
    if (const auto day = parse_day(words[0]))
        if (const auto month = month_from_name(words[1]))
            return append_year("the " + day_ordinal_words(*day) + " of " + std::string(*month), year, comma);
    return std::nullopt;
}

// Takes "1990s", "1990 s", "90s" and "'90s". The number must be a multiple of ten, so "1995s" has
// no reading.
std::optional<std::string> decade(std::string_view t) {
    std::string d(t);
    if (t.ends_with(" s")) d = std::string(t.substr(0, t.size() - 2)) + "s";
    if (d.size() <= 1 || d.back() != 's') return std::nullopt;
    std::string_view digits = d;
    digits.remove_suffix(1);
    if (digits.starts_with('\'')) digits.remove_prefix(1);
    if (!is_ascii_digits(digits)) return std::nullopt;
    const auto value = parse_u128(digits);
    if (!value) return std::nullopt;
    if (digits.size() == 4 && *value >= 1000 && *value % 10 == 0) {
        // 1990 is worded as a year, "nineteen ninety", and only its last word turns plural,
        // "nineteen nineties". In the same way 2000 gives "two thousands".
        auto words = split_words(verbalize_year(static_cast<std::uint32_t>(*value)));
        const auto plural = decade_plural(words.back());
        if (!plural) return std::nullopt;
        words.back() = std::string(*plural);
        return join_words(words, 0, words.size());
    }
    if (digits.size() == 2 && *value % 10 == 0) {
        // "00s" becomes "zero", which has no plural in the table, and so ends up absent.
        const auto plural = decade_plural(number_to_words(static_cast<std::int64_t>(*value)));
        if (plural) return std::string(*plural);
    }
    return std::nullopt;
}

// "2020-01-05", "05/06/2020", "Jan/5/2020".
std::optional<std::string> numeric_date(std::string_view t) {
    char separator = 0;
    for (const char candidate : {'/', '-', '.'}) {
        // Exactly two of one mark make three fields, which the reads of fields[0] to fields[2]
        // rely on.
        if (std::count(t.begin(), t.end(), candidate) == 2) {
            separator = candidate;
            break;
        }
    }
    if (separator == 0) return std::nullopt;
    const auto fields = split_at(t, separator);
    const std::string_view a = fields[0];
    const std::string_view b = fields[1];
    const std::string_view c = fields[2];
    // A month word in front settles the layout, so a bad day or year ends the attempt. "Jan-5-20"
    // gets this far because month_day_phrase wants a four-digit year.
    if (const auto month = month_from_name(a)) {
        const auto day = parse_day(b);
        const auto year = numeric_year_words(c);
        if (!day || !year) return std::nullopt;
        return std::string(*month) + " " + day_ordinal_words(*day) + " " + *year;
    }
    // Four characters in front mean year, month, day: "2020-01-05" → "january fifth twenty
    // twenty".
    if (a.size() == 4) {
        const auto year = unsigned_field(a);
        const auto month_number = unsigned_field(b);
        const auto day = parse_day(c);
        if (!year || !month_number || !day) return std::nullopt;
        const auto month = month_name(*month_number);
        if (!month) return std::nullopt;
        return std::string(*month) + " " + day_ordinal_words(*day) + " " + verbalize_year(*year);
    }
    const auto year = numeric_year_words(c);
    const auto first = unsigned_field(a);
    const auto second = unsigned_field(b);
    if (!year || !first || !second) return std::nullopt;
    // A first number above 12 can only be a day: "13/05/2020" → "the thirteenth of may twenty
    // twenty". From 1 to 12 it is taken as the month, so "05/06/2020" → "may sixth twenty twenty".
    // These ranges also guarantee that month_name has a value to dereference.
    if (*first >= 13 && *first <= 31 && *second >= 1 && *second <= 12)
        return "the " + day_ordinal_words(*first) + " of " + std::string(*month_name(*second)) + " " + *year;
    if (*first >= 1 && *first <= 12 && *second >= 1 && *second <= 31)
        return std::string(*month_name(*first)) + " " + day_ordinal_words(*second) + " " + *year;
    return std::nullopt;
}

// "1Q2020", "3q 19".
std::optional<std::string> quarter(std::string_view t) {
    const auto q = t.find_first_of("Qq");
    if (q == std::string_view::npos) return std::nullopt;
    const auto number = unsigned_field(trim(t.substr(0, q)));
    const std::string year = trim(t.substr(q + 1));
    if (!number || *number < 1 || *number > 4) return std::nullopt;
    if (!is_ascii_digits(year) || (year.size() != 2 && year.size() != 4)) return std::nullopt;
    // "3q 19" → "the third quarter of nineteen". Two-digit years are plain numbers here, so "05"
    // is "five" and not "zero five" as in numeric_date.
    return "the " + day_ordinal_words(*number) + " quarter of " +
           verbalize_year(static_cast<std::uint32_t>(*parse_u128(year)));
}

// "500 BC", "1066 a.d.".
std::optional<std::string> era(std::string_view t) {
    // The last space parts the number from the era mark. The mark loses its periods and stays in
    // capitals: "1066 a.d." → "ten sixty six AD".
    const auto space = t.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string word = ascii_uppered(trim(t.substr(space + 1)));
    std::erase(word, '.');
    if (word != "AD" && word != "BC") return std::nullopt;
    const auto value = parse_u128(trim(t.substr(0, space)));
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return verbalize_year(static_cast<std::uint32_t>(*value)) + " " + word;
}

} // namespace

// Splits the year into hundreds and a rest: 1905 → 19 and 5 → "nineteen oh five". The house
// numbers in Address.cpp swap "oh" for "zero" word by word, so "oh" must stay a word of its own.
std::string verbalize_year(std::uint32_t year) {
    if (year == 0) return "zero";
    if (year < 100) return number_to_words(year);
    const std::uint32_t century = year / 100;
    const std::uint32_t rest = year % 100;
    const std::string head = number_to_words(century);
    if (year >= 1000) {
        // Whole thousands are tested before whole hundreds, or 2000 would come out as "twenty
        // hundred".
        if (rest == 0 && year % 1000 == 0) return number_to_words(year / 1000) + " thousand";
        if (rest == 0) return head + " hundred";
        // These years skip the "oh" form; 2010 goes back to the split, "twenty ten".
        if (year >= 2001 && year <= 2009) return "two thousand " + number_to_words(rest);
    } else if (rest == 0) {
        return head + " hundred";
    }
    if (rest < 10) return head + " oh " + number_to_words(rest);
    return head + " " + number_to_words(rest);
}

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    if (auto result = decade(t)) return result;
    if (t.starts_with("the ")) {
        // The article is cut off for matching, and only a day-first phrase is accepted because it
        // brings its own "the": "the 5th May" → "the fifth of may". "the May 5" is refused.
        auto phrase = month_day_phrase(std::string_view(t).substr(4));
        if (phrase && phrase->starts_with("the ")) return phrase;
    }
    if (auto result = month_day_phrase(t)) return result;
    if (auto result = numeric_date(t)) return result;
    if (auto result = quarter(t)) return result;
    if (auto result = era(t)) return result;
    if (t.size() == 4 && is_ascii_digits(t)) {
        const auto value = static_cast<std::uint32_t>(*parse_u128(t));
        // A bare number counts as a year only up to 2099 and not on a whole hundred: "1999" is
        // read, "1900" is not.
        if (value >= 1000 && value <= 2099 && value % 100 != 0) return verbalize_year(value);
    }
    return std::nullopt;
}

} // namespace normavel::tn::en::date
