/*
 * Turns a spoken date into its written form by trying one shape after another: quarter, era,
 * decade, "the … of …", month first, and a year alone. The first shape that reads the text wins,
 * and a shape that cannot read it leaves it to the next. Matching is done on lower-case text,
 * while the original words are carried along so that the month keeps the speaker's capitals.
 * Quarters, months and lone years share one year reader; eras and decades work out their numbers
 * themselves. The two word filters must accept whatever first or last word these shapes can read.
 */
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/Calendar.hpp"
#include "Normavel/itn/en/Ordinals.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// One table entry: a spoken word or phrase and its number. What the number means differs by table,
// so the tables cannot be swapped.
struct DateWordValue {
    std::string_view word;
    int value;
};

constexpr DateWordValue decade_words[] = {{"twenties", 20}, {"thirties", 30}, {"forties", 40},
                                          {"fifties", 50},  {"sixties", 60},  {"seventies", 70},
                                          {"eighties", 80}, {"nineties", 90}};
// The values are the leading digits of the decade and are joined as text, not added: 19 and 90
// give "1990s". The whole text before the decade word is looked up, which is why "twenty one" can
// be an entry.
constexpr DateWordValue decade_centuries[] = {
    {"ten", 10},       {"eleven", 11},   {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15},   {"sixteen", 16},  {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
    {"twenty", 20},    {"twenty one", 21}};
// Here the values are full years to which the last two digits are added, as in 1900 + 84.
constexpr DateWordValue year_centuries[] = {{"eleven", 1100},    {"twelve", 1200},   {"thirteen", 1300},
                                            {"fourteen", 1400},  {"fifteen", 1500},  {"sixteen", 1600},
                                            {"seventeen", 1700}, {"eighteen", 1800}, {"nineteen", 1900},
                                            {"twenty", 2000}};
constexpr std::array<std::string_view, 12> month_words = {"january", "february", "march",     "april",
                                                          "may",     "june",     "july",      "august",
                                                          "september", "october", "november", "december"};
// "ten" belongs here as the second half of a year ("nineteen ten"); year_alone rules it out as the
// first half.
constexpr std::array<std::string_view, 10> teen_words = {"ten",      "eleven",  "twelve",    "thirteen", "fourteen",
                                                         "fifteen",  "sixteen", "seventeen", "eighteen", "nineteen"};

std::optional<int> date_word_value(std::string_view word, std::span<const DateWordValue> table) {
    for (const auto& entry : table)
        if (entry.word == word) return entry.value;
    return std::nullopt;
}

bool spoken_month(std::string_view word) {
    for (const auto month : month_words)
        if (month == word) return true;
    return false;
}

bool is_date_teen(std::string_view word) {
    for (const auto teen : teen_words)
        if (teen == word) return true;
    return false;
}

// Strips an ordinal's ending, so "5th" becomes "5".
std::string digits_only(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (ascii_digit(c)) out += c;
    return out;
}

// With nothing after the thousand the base itself is the year, so "two thousand" gives 2000.
// Otherwise the remainder must read as a number and is added: "twenty" gives 2020.
std::optional<i128> year_after_thousand(i128 base, std::string_view rest) {
    if (rest.empty()) return base;
    const auto value = cardinal::words_to_number(rest);
    if (!value) return std::nullopt;
    return checked_add(base, *value);
}

// Reads a lower-case year, trying the thousand forms first, then century plus remainder, then one
// whole number. Text that starts with a thousand form is decided there and does not reach the
// later steps.
std::optional<i128> spoken_year(std::string_view s) {
    const auto words = split_words(s);
    if (words.empty()) return std::nullopt;
    if (s.size() >= 12 && s.starts_with("two thousand")) {
        // "two thousand" is 12 characters long. Leading "and " is taken off the remainder, so "two
        // thousand and five" leaves "five" and gives 2005.
        const std::string rest = trim(strip_prefix_repeated(trim(s.substr(12)), "and "));
        return year_after_thousand(2000, rest);
    }
    if (s.size() >= 12 && s.starts_with("one thousand")) return year_after_thousand(1000, trim(s.substr(12)));
    if (words.size() >= 2) {
        if (const auto century = date_word_value(words[0], year_centuries)) {
            const std::string r = join_words(words, 1, words.size());
            std::string_view after_oh;
            if (r.starts_with("oh ")) after_oh = std::string_view(r).substr(3);
            else if (r.starts_with("o ")) after_oh = std::string_view(r).substr(2);
            // "nineteen oh five" leaves "five" after the "oh" and gives 1900 + 5 = 1905. If the
            // words after the "oh" are no number, the reading ends here without trying the whole
            // phrase.
            if (!after_oh.empty()) {
                const auto value = cardinal::words_to_number(after_oh);
                if (!value) return std::nullopt;
                return *century + *value;
            }
            // "nineteen eighty four" gives 1900 + 84 = 1984. A remainder of 100 or more cannot be
            // the last two digits, so it falls through to the whole-number reading.
            if (const auto value = cardinal::words_to_number(r); value && *value < 100) return *century + *value;
        }
    }
    const auto whole = cardinal::words_to_number(s);
    // Below 100 the number is more likely a day or a count, and above 9999 it has too many digits
    // for a year here.
    if (whole && *whole >= 100 && *whole <= 9999) return whole;
    return std::nullopt;
}

// The prefixes end in a space and something must follow them. "second quarter of twenty twenty"
// leaves "twenty twenty" and gives "Q2 2020".
std::optional<std::string> quarter_date(std::string_view t) {
    constexpr std::pair<std::string_view, std::string_view> quarters[] = {{"first quarter of ", "Q1"},
                                                                        {"second quarter of ", "Q2"},
                                                                        {"third quarter of ", "Q3"},
                                                                        {"fourth quarter of ", "Q4"}};
    for (const auto& [prefix, label] : quarters) {
        if (!t.starts_with(prefix) || t.size() <= prefix.size()) continue;
        if (const auto year = spoken_year(t.substr(prefix.size()))) return std::string(label) + " " + to_decimal(*year);
    }
    return std::nullopt;
}

// The era must be a separate word, hence the leading space in each ending. Its letters are joined,
// put in upper case and attached to the year without a space, so " b c" is written "BC".
std::optional<std::string> era_date(std::string_view t) {
    constexpr std::string_view eras[] = {" b c", " bc", " a d", " ad"};
    for (const auto era : eras) {
        if (!t.ends_with(era)) continue;
        const std::string_view p = t.substr(0, t.size() - era.size());
        const auto words = split_words(p);
        std::optional<i128> year;
        if (words.size() >= 2) {
            const auto first = cardinal::words_to_number(words[0]);
            const auto rest = cardinal::words_to_number(join_words(words, 1, words.size()));
            // A first word of 1 to 99 with a remainder of at most 99 is read as hundreds and rest:
            // "seven fifty" gives 7 * 100 + 50 = 750. Otherwise the whole phrase is read as one
            // number.
            if (first && *first >= 1 && *first <= 99 && rest && *rest <= 99) year = *first * 100 + *rest;
        }
        if (!year) year = cardinal::words_to_number(p);
        if (!year) return std::nullopt;
        std::string letters;
        for (const char c : era)
            if (c != ' ') letters += c;
        return to_decimal(*year) + ascii_uppered(letters);
    }
    return std::nullopt;
}

// No space is required before the decade word, so "nineteentwenties" leaves "nineteen" and gives
// "1920s". A decade word alone gives "90s" and the like, while leading words that are no known
// century make the text unreadable as a decade.
std::optional<std::string> decade_date(std::string_view t) {
    for (const auto& decade : decade_words) {
        if (!t.ends_with(decade.word)) continue;
        const std::string before = trim(t.substr(0, t.size() - decade.word.size()));
        if (before.empty()) return std::to_string(decade.value) + "s";
        if (const auto century = date_word_value(before, decade_centuries))
            return std::to_string(*century) + std::to_string(decade.value) + "s";
        return std::nullopt;
    }
    return std::nullopt;
}

// The month as the speaker wrote it: the first word of the original text.
std::string written_month(const std::vector<std::string>& original_words, std::string_view month) {
    // Comparing in lower case finds "May" for "may" and returns it as written. If no word matches,
    // the lower-case month is used.
    for (const auto& word : original_words)
        if (lower(word) == month) return word;
    return std::string(month);
}

// Reads "the fifth of may twenty twenty" as "5 may 2020". Exactly one " of " is allowed, since it
// alone separates the day from the month. The year may be left out, but words after the month that
// are no year make the whole reading absent.
std::optional<std::string> day_of_month_date(std::string_view t, const std::vector<std::string>& original_words) {
    if (!t.starts_with("the ")) return std::nullopt;
    const std::string_view rest = t.substr(4);
    const auto of = rest.find(" of ");
    if (of == std::string_view::npos || rest.find(" of ", of + 4) != std::string_view::npos) return std::nullopt;
    const auto day = ordinal::parse(rest.substr(0, of));
    if (!day) return std::nullopt;
    const auto words = split_words(rest.substr(of + 4));
    if (words.empty() || !spoken_month(words[0])) return std::nullopt;
    const std::string month = written_month(original_words, words[0]);
    if (words.size() == 1) return digits_only(*day) + " " + month;
    const auto year = spoken_year(join_words(words, 1, words.size()));
    if (!year) return std::nullopt;
    return digits_only(*day) + " " + month + " " + to_decimal(*year);
}

// Both lists come from the same trimmed text, so the first original word is the month as spoken. A
// year right after the month is tried first, then an ordinal day, then a plain day number.
std::optional<std::string> month_date(const std::vector<std::string>& words, const std::vector<std::string>& original_words) {
    const std::size_t n = words.size();
    if (n < 2 || !spoken_month(words[0]) || original_words.empty()) return std::nullopt;
    const std::string& month = original_words[0];
    if (const auto year = spoken_year(join_words(words, 1, n))) return month + " " + to_decimal(*year);
    // Here i is the exclusive end of the day's words, so ordinals of one to three words are tried.
    // At i = 3, "may twenty first twenty twenty" splits into the day "twenty first" and the year
    // "twenty twenty". If the words left over are no year, a longer day is tried.
    for (std::size_t i = 2; i <= std::min<std::size_t>(n, 4); ++i) {
        const auto day = ordinal::parse(join_words(words, 1, i));
        if (!day) continue;
        if (i == n) return month + " " + digits_only(*day);
        if (const auto year = spoken_year(join_words(words, i, n)))
            return month + " " + digits_only(*day) + " " + to_decimal(*year);
    }
    // A plain day number is a single word from 1 to 31, so "may five" gives "may 5". Whatever
    // follows it must read as a year.
    const auto day = cardinal::words_to_number(words[1]);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    if (n == 2) return month + " " + to_decimal(*day);
    const auto year = spoken_year(join_words(words, 2, n));
    if (!year) return std::nullopt;
    return month + " " + to_decimal(*day) + " " + to_decimal(*year);
}

// spoken_year accepts many ordinary numbers, so the words must first have the shape of a year.
// This keeps a phrase such as "five hundred" from being taken for a date.
std::optional<std::string> year_alone(std::string_view t, const std::vector<std::string>& words) {
    const auto teen_or_twenty = [](std::string_view w) { return (is_date_teen(w) && w != "ten") || w == "twenty"; };
    bool looks_like_year = false;
    if (t.size() >= 12 && (t.starts_with("two thousand") || t.starts_with("one thousand"))) {
        looks_like_year = true;
    } else if (words.size() == 2) {
        constexpr std::string_view tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const bool second_is_ten = std::find(std::begin(tens), std::end(tens), words[1]) != std::end(tens);
        // For two words, "twenty nineteen" and "nineteen eighty" pass, while "twenty five" does
        // not, because it is an ordinary number.
        looks_like_year = (words[0] == "twenty" && is_date_teen(words[1])) ||
                          (is_date_teen(words[0]) && words[0] != "ten" && (is_date_teen(words[1]) || second_is_ten));
    } else if (words.size() >= 3) {
        looks_like_year = teen_or_twenty(words[0]);
    }
    if (!looks_like_year) return std::nullopt;
    const auto year = spoken_year(t);
    if (!year) return std::nullopt;
    return to_decimal(*year);
}

} // namespace

namespace date {

// A cheap filter on the first word: a wrong true only costs a failed parse, but a wrong false
// loses a date. A new opening in any date shape must be added here as well.
bool may_begin_with(std::string_view word) {
    if (cardinal::is_number_word(word) || spoken_month(word) || word == "the") return true;
    for (const std::string_view quarter : {"first", "second", "third", "fourth"})
        if (word == quarter) return true;
    // A decade may be glued to its century ("nineteentwenties").
    for (const auto& decade : decade_words)
        if (word.ends_with(decade.word)) return true;
    return false;
}

// The counterpart for the last word. Single letters are accepted because the eras may be spoken as
// "b c" and "a d".
bool may_end_with(std::string_view word) {
    if (cardinal::is_number_word(word) || spoken_month(word) || ordinal::may_end_with(word)) return true;
    // Eras, and years after "two thousand" that the reading takes even when glued to it.
    if (word == "c" || word == "bc" || word == "d" || word == "ad" || word.starts_with("thousand")) return true;
    for (const auto& decade : decade_words)
        if (word.ends_with(decade.word)) return true;
    return false;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string o = trim(text);
    const std::string t = lower(o);
    const auto original_words = split_words(o);
    const auto words = split_words(t);
    if (auto result = quarter_date(t)) return result;
    if (auto result = era_date(t)) return result;
    if (auto result = decade_date(t)) return result;
    if (auto result = day_of_month_date(t, original_words)) return result;
    if (auto result = month_date(words, original_words)) return result;
    return year_alone(t, words);
}

} // namespace date
} // namespace normavel::itn::en
