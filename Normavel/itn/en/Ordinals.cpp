/*
 * Reads spoken ordinals, decimals and fractions, each through its own parse. The end of the text
 * decides the reading: an ordinal word, a scale suffix or a denominator is recognised there, and
 * the words before it go to the cardinal reader. Where a result has to fit 64 bits, the wide value
 * is checked before it is narrowed, and a text that does not fit is refused. The begin and end
 * tests beside each parse use the same tables or suffixes, so a change to what parse accepts must
 * be made in them as well.
 */
#include "Normavel/itn/en/Ordinals.hpp"

#include <cstdint>
#include <unordered_map>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// Ordinal words grouped by how they join the number before them: units and tens are added to it,
// scales multiply it. The keys are views of string literals, which live as long as the program.
struct OrdinalMaps {
    std::unordered_map<std::string_view, std::int64_t> units;
    std::unordered_map<std::string_view, std::int64_t> tens;
    std::unordered_map<std::string_view, std::int64_t> scales;
};

// The maps are built on the first call and shared by later ones; C++ makes that first build
// thread-safe.
const OrdinalMaps& ordinal_maps() {
    static const OrdinalMaps built = [] {
        OrdinalMaps m;
        constexpr const char* unit_words[] = {
            "zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
            "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth",
            "eighteenth", "nineteenth"};
        // The position in the list is the value, so the order matters: "twelfth" stands at index
        // 12.
        for (int i = 0; i < 20; ++i) m.units.emplace(unit_words[i], i);
        constexpr const char* ten_words[] = {"twentieth", "thirtieth", "fortieth", "fiftieth",
                                             "sixtieth", "seventieth", "eightieth", "ninetieth"};
        // Index 0 is "twentieth", hence (0 + 2) * 10 = 20, up to (7 + 2) * 10 = 90.
        for (int i = 0; i < 8; ++i) m.tens.emplace(ten_words[i], (i + 2) * 10);
        m.scales = {{"hundredth", 100}, {"thousandth", 1000}, {"millionth", 1000000}, {"billionth", 1000000000}};
        return m;
    }();
    return built;
}

std::string with_suffix(std::int64_t n) { return std::to_string(n) + std::string(ordinal_suffix(n)); }

// Compares in the wide type before the cast, so a value outside the 64-bit range gives nullopt
// instead of a changed number.
std::optional<std::int64_t> to_i64(i128 value) {
    if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Needs lower-case text with a "point" in it. The integer part may be missing: "point five" gives
// ".5".
std::optional<std::string> spoken_decimal(std::string_view text) {
    bool negative = false;
    // The sign is removed first so that "minus point five" still reaches the branch for a leading
    // "point" and gives "-.5".
    if (text.size() > 5 && text.starts_with("minus ")) {
        text.remove_prefix(6);
        negative = true;
    } else if (text.size() > 8 && text.starts_with("negative ")) {
        text.remove_prefix(9);
        negative = true;
    }
    std::string integer_digits;
    std::string_view fraction_words;
    if (text.starts_with("point ")) {
        fraction_words = text.substr(6);
    } else {
        const auto at = text.find(" point ");
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view integer_words = text.substr(0, at);
        fraction_words = text.substr(at + 7);
        if (!integer_words.empty()) {
            const auto value = cardinal::words_to_number(integer_words);
            if (!value) return std::nullopt;
            // The value is written from the wide type, with no narrowing to 64 bits.
            integer_digits = to_decimal(*value);
        }
    }
    std::string fraction_digits;
    // Each word is read by itself and its digits are appended, which keeps leading zeros: "three
    // point zero four" gives "3.04". A single number word also works, so "three point fourteen"
    // gives "3.14". One unreadable word refuses the whole text.
    for (const auto& word : split_words(fraction_words)) {
        if (const auto digit = digit_of_word(word)) {
            fraction_digits += *digit;
        } else if (const auto value = cardinal::words_to_number(word)) {
            fraction_digits += to_decimal(*value);
        } else {
            return std::nullopt;
        }
    }
    if (fraction_digits.empty()) return std::nullopt;
    return (negative ? "-" : "") + integer_digits + "." + fraction_digits;
}

} // namespace

namespace ordinal {

// Takes the value of the last word, reads the words before it as a cardinal and combines the two.
// "twenty first" gives 20 + 1 and "two hundredth" gives 2 * 100.
std::optional<std::string> parse(std::string_view text) {
    const auto words = split_words(lower(text));
    if (words.empty()) return std::nullopt;
    const auto& m = ordinal_maps();
    std::int64_t last = 0;
    bool is_scale = false;
    if (const auto unit = m.units.find(words.back()); unit != m.units.end()) {
        last = unit->second;
    } else if (const auto ten = m.tens.find(words.back()); ten != m.tens.end()) {
        last = ten->second;
    } else if (const auto scale = m.scales.find(words.back()); scale != m.scales.end()) {
        last = scale->second;
        is_scale = true;
    } else {
        return std::nullopt;
    }
    // A lone ordinal word has no count in front of it: "third" gives "3rd".
    if (words.size() == 1) return with_suffix(last);
    const auto read = cardinal::words_to_number(join_words(words, 0, words.size() - 1));
    if (!read) return std::nullopt;
    const auto count = to_i64(*read);
    if (!count) return std::nullopt;
    std::int64_t n = 0;
    if (is_scale) {
        // The builtin returns true on overflow, so a product too large for 64 bits is refused.
        if (__builtin_mul_overflow(*count, last, &n)) return std::nullopt;
    } else {
        // The count must end in zeros where the last word goes: one zero for a value below 10, two
        // for the others. "one hundred twentieth" passes with 100 % 100 = 0 and gives 120, while
        // "twenty tenth" fails because 20 % 100 is 20.
        if (last < 10 ? *count % 10 != 0 : *count % 100 != 0) return std::nullopt;
        if (__builtin_add_overflow(*count, last, &n)) return std::nullopt;
    }
    return with_suffix(n);
}

// A one-word ordinal both begins and ends its text, so the ending words count as beginnings too.
bool may_begin_with(std::string_view word) { return cardinal::is_number_word(word) || may_end_with(word); }

bool may_end_with(std::string_view word) {
    const auto& m = ordinal_maps();
    return m.units.contains(word) || m.tens.contains(word) || m.scales.contains(word);
}

} // namespace ordinal

namespace decimal {

// Tries a number with a scale word first and keeps that word as typed: "two point five Million"
// gives "2.5 Million". Without a scale the text needs a "point", so a plain "five" gives nullopt.
std::optional<std::string> parse(std::string_view text) {
    const std::string trimmed = trim(text);
    const std::string lowered = lower(trimmed);
    for (const std::string_view suffix : {"trillion", "billion", "million", "thousand"}) {
        // No blank is asked for before the suffix, so "fivemillion" is split into "five" and
        // "million".
        if (!lowered.ends_with(suffix)) continue;
        const std::string prefix = trim(std::string_view(lowered).substr(0, lowered.size() - suffix.size()));
        // The suffix as written: its characters are ASCII in the lowered text, so counting from the
        // end of the original only works when the original ends in the same bytes, case aside.
        if (trimmed.size() < suffix.size()) break;
        const std::string written = trimmed.substr(trimmed.size() - suffix.size());
        if (lower(written) != suffix) break;
        if (prefix.find(" point ") != std::string::npos) {
            if (const auto d = spoken_decimal(prefix)) return *d + " " + written;
        } else if (const auto value = cardinal::words_to_number(prefix)) {
            if (const auto v = to_i64(*value)) return std::to_string(*v) + " " + written;
        }
        // At most one suffix can match, so the search ends here even when the prefix was not
        // readable, and the whole text gets a last try below.
        break;
    }
    return spoken_decimal(lowered);
}

bool may_begin_with(std::string_view word) {
    // A single word may carry its scale glued on ("fivemillion").
    return word == "point" || cardinal::may_begin_cardinal(word) || may_end_with(word);
}

bool may_end_with(std::string_view word) {
    // The digits after "point" are number words; a scale ends the text even when glued on.
    if (cardinal::is_number_word(word)) return true;
    // The same suffixes as in parse; a scale added there must be added here too.
    for (const std::string_view suffix : {"trillion", "billion", "million", "thousand"})
        if (word.ends_with(suffix)) return true;
    return false;
}

} // namespace decimal

namespace fraction {

namespace {

// The plural flag is kept so that parse can check it against the numerator.
struct Denominator {
    std::int64_t value;
    bool plural;
};

// The denominator named by the last word of a spoken fraction ("half", "thirds", "hundredths").
std::optional<Denominator> denominator_of(std::string_view last) {
    // Irregular words come first: dropping the "s" from "halves" would leave "halve", which is in
    // no table.
    if (last == "half" || last == "halves") return Denominator{2, last == "halves"};
    if (last == "quarter" || last == "quarters") return Denominator{4, last == "quarters"};
    bool plural = false;
    if (last.ends_with('s')) {
        plural = true;
        last.remove_suffix(1);
    }
    static const std::unordered_map<std::string_view, std::int64_t> singular = [] {
        std::unordered_map<std::string_view, std::int64_t> table = {{"fourth", 4}, {"third", 3}};
        constexpr const char* words_5_to_20[] = {"fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
                                                 "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
                                                 "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
        // Index 0 is "fifth", hence i + 5, up to 15 + 5 = 20 for "twentieth".
        for (int i = 0; i < 16; ++i) table.emplace(words_5_to_20[i], i + 5);
        constexpr const char* tens_words[] = {"thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        // Index 0 is "thirtieth", hence (0 + 3) * 10 = 30, up to 90.
        for (int i = 0; i < 7; ++i) table.emplace(tens_words[i], (i + 3) * 10);
        return table;
    }();
    // These count as denominators just in the plural. "three hundredths" is 3/100, while "three
    // hundredth" is left to the ordinal reader, which gives "300th".
    static const std::unordered_map<std::string_view, std::int64_t> plural_only = {
        {"hundredth", 100}, {"thousandth", 1000}, {"millionth", 1000000}, {"billionth", 1000000000}};
    if (const auto found = singular.find(last); found != singular.end()) return Denominator{found->second, plural};
    if (const auto only = plural_only.find(last); plural && only != plural_only.end()) return Denominator{only->second, plural};
    return std::nullopt;
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    const auto words = split_words(lower(text));
    // The denominator alone is not enough; at least one word must be left for the numerator.
    if (words.size() < 2) return std::nullopt;
    const auto denominator = denominator_of(words.back());
    if (!denominator) return std::nullopt;
    const auto numerator = cardinal::words_to_number(join_words(words, 0, words.size() - 1));
    if (!numerator || *numerator <= 0) return std::nullopt;
    // A singular denominator needs the numerator 1. "one third" gives "1/3", but "twenty third" is
    // refused here and stays readable as the ordinal "23rd".
    if (!denominator->plural && *numerator != 1) return std::nullopt;
    return to_decimal(*numerator) + "/" + std::to_string(denominator->value);
}

// Asks the same function as parse, so the two cannot disagree about the last word.
bool may_end_with(std::string_view word) { return denominator_of(word).has_value(); }

bool may_begin_with(std::string_view word) { return cardinal::is_number_word(word); }

} // namespace fraction
} // namespace normavel::itn::en
