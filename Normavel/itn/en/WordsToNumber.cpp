/*
 * Reads English number words into 128-bit integers and formats them as decimal text. prepare
 * lowers and splits the text and drops filler words; read_words then chooses between a run of
 * single digits, which are strung together, and words_to_number_general, which adds and multiplies
 * by scale. words_to_number_aviation strings together groups of up to two digits instead.
 * parse_cardinal_with handles the sign and a few words kept as written, and takes the reader as an
 * argument. The word tables are shared through maps, and overflow in the checked sums and products
 * ends in an absent result.
 */
#include "Normavel/itn/en/WordsToNumber.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"

namespace normavel::itn::en {
namespace {

struct Maps {
    std::unordered_map<std::string_view, int> units;
    std::unordered_map<std::string_view, int> tens;
    // Wider than 64 bits because a sextillion, ten to the 21st power, does not fit there.
    std::unordered_map<std::string_view, i128> scales;
};

// Built on the first call and then shared unchanged. The keys are views of string literals, so
// they outlive the map.
const Maps& maps() {
    static const Maps built = [] {
        Maps m;
        constexpr const char* unit_words[] = {
            "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
            "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        for (int i = 0; i < 20; ++i) m.units.emplace(unit_words[i], i);
        constexpr const char* ten_words[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        for (int i = 0; i < 8; ++i) m.tens.emplace(ten_words[i], (i + 2) * 10);
        const i128 thousand = 1000;
        m.scales = {{"hundred", 100},
                    {"thousand", thousand},
                    {"million", thousand * thousand},
                    {"billion", thousand * thousand * thousand},
                    {"trillion", thousand * thousand * thousand * thousand},
                    {"quadrillion", thousand * thousand * thousand * thousand * thousand},
                    {"quintillion", thousand * thousand * thousand * thousand * thousand * thousand},
                    {"sextillion", thousand * thousand * thousand * thousand * thousand * thousand * thousand},
                    {"lakh", 100000},
                    {"crore", 10000000}};
        return m;
    }();
    return built;
}

std::optional<std::vector<std::string>> prepare(std::string_view text) {
    auto words = split_words(lower(text));
    // Fillers carry no value: "a hundred and five" becomes "hundred five". A text of fillers alone
    // leaves no words and so has no value.
    std::erase_if(words, [](const std::string& word) { return word == "a" || word == "and"; });
    if (words.empty()) return std::nullopt;
    return words;
}

// Needs at least two words, each a digit: "one nine oh" gives "190". The result is a number, so
// leading zeros are lost and "oh five" is 5.
std::optional<i128> digit_sequence(const std::vector<std::string>& words) {
    if (words.size() < 2) return std::nullopt;
    std::string digits;
    for (const auto& word : words) {
        const auto digit = digit_of_word(word);
        if (!digit) return std::nullopt;
        digits += *digit;
    }
    return parse_i128(digits);
}

// Declared ahead because it and read_words call each other; each round drops two words, so the
// recursion ends.
std::optional<i128> words_to_number_general(const std::vector<std::string>& words);

// The plain reading of prepared words, digit sequences included.
std::optional<i128> read_words(const std::vector<std::string>& words) {
    if (words.size() >= 2 && std::all_of(words.begin(), words.end(), [](const std::string& w) { return digit_of_word(w).has_value(); }))
        return digit_sequence(words);
    return words_to_number_general(words);
}

std::optional<i128> words_to_number_general(const std::vector<std::string>& words) {
    const auto& m = maps();
    if (words.size() >= 3 && words[1] == "hundred") {
        const auto unit = m.units.find(words[0]);
        const bool teen = unit != m.units.end() && unit->second >= 11 && unit->second <= 19;
        const auto ten = m.tens.find(words[0]);
        // Handles eleven to nineteen, or a round ten, before "hundred". The rest is read on its
        // own, so it may be a digit run: "nineteen hundred oh five" is 1900 + 5, though the loop
        // below knows no "oh". If the rest cannot be read, the loop tries the full list.
        if (teen || ten != m.tens.end()) {
            const int first = teen ? unit->second : ten->second;
            const std::vector<std::string> rest(words.begin() + 2, words.end());
            if (const auto value = read_words(rest)) {
                if (auto total = checked_add(first * 100, *value)) return total;
                return std::nullopt;
            }
        }
    }
    // total holds the groups closed by a scale word, current the group still open. "two million
    // three hundred five thousand six" goes 2,000,000, then 305 × 1000 added to give 2,305,000,
    // then 6 left open, for 2,305,006.
    i128 total = 0;
    i128 current = 0;
    for (const auto& word : words) {
        if (const auto unit = m.units.find(word); unit != m.units.end()) {
            auto sum = checked_add(current, unit->second);
            if (!sum) return std::nullopt;
            current = *sum;
        } else if (const auto ten = m.tens.find(word); ten != m.tens.end()) {
            auto sum = checked_add(current, ten->second);
            if (!sum) return std::nullopt;
            current = *sum;
        } else if (const auto scale = m.scales.find(word); scale != m.scales.end()) {
            // A scale with nothing before it counts once, so a bare "thousand" is 1000.
            const auto product = checked_mul(std::max<i128>(current, 1), scale->second);
            if (!product) return std::nullopt;
            if (word == "hundred") {
                // "hundred" stays in the open group so that a later scale multiplies it too, as in
                // "three hundred thousand".
                current = *product;
            } else {
                const auto sum = checked_add(total, *product);
                if (!sum) return std::nullopt;
                total = *sum;
                current = 0;
            }
        } else {
            // One unknown word rejects the whole text rather than being skipped.
            return std::nullopt;
        }
    }
    return checked_add(total, current);
}

} // namespace

// Expects lower case. "o" and "oh" count as zero here but are absent from the units table, so a
// lone "oh" has no value in words_to_number while "zero" gives 0.
std::optional<char> digit_of_word(std::string_view word) {
    if (word == "o" || word == "oh" || word == "zero") return '0';
    constexpr std::string_view names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; ++i)
        if (word == names[i]) return static_cast<char>('1' + i);
    return std::nullopt;
}

// Covers 0 to 19 and the round tens from 20 to 90; scale words and "oh" give nothing.
std::optional<int> spoken_unit_or_ten(std::string_view word) {
    const auto& m = maps();
    if (const auto unit = m.units.find(word); unit != m.units.end()) return unit->second;
    if (const auto ten = m.tens.find(word); ten != m.tens.end()) return ten->second;
    return std::nullopt;
}

namespace cardinal {

std::optional<i128> words_to_number(std::string_view text) {
    const auto words = prepare(text);
    if (!words) return std::nullopt;
    return read_words(*words);
}

// A filter for single lower-case words. "a" and "and" pass because prepare accepts them inside a
// number, although neither has a value alone. A word newly understood by the readers must be
// admitted here too, or callers that filter first will miss it.
bool is_number_word(std::string_view word) {
    const auto& m = maps();
    return word == "a" || word == "and" || digit_of_word(word) || m.units.contains(word) || m.tens.contains(word) ||
           m.scales.contains(word);
}

bool may_begin_cardinal(std::string_view word) {
    // The two extra words are the signs that parse_cardinal_with strips.
    return word == "minus" || word == "negative" || is_number_word(word);
}

std::optional<std::int64_t> words_to_i64(std::string_view text) {
    const auto value = words_to_number(text);
    // Compared at full width before the cast, so "ten quintillion", which words_to_number can
    // read, is absent here instead of wrapping.
    if (!value || *value < INT64_MIN || *value > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Joins groups by their digits instead of adding them: "one twenty three" splits into 1 and 23 and
// gives 123, where the general reading gives 24. Any scale word sends the text to the general
// reading.
std::optional<i128> words_to_number_aviation(std::string_view text) {
    const auto words = prepare(text);
    if (!words) return std::nullopt;
    if (words->size() >= 2 && std::all_of(words->begin(), words->end(), [](const std::string& w) { return digit_of_word(w).has_value(); }))
        return digit_sequence(*words);
    const auto& m = maps();
    for (const auto& word : *words)
        if (m.scales.contains(word)) return words_to_number_general(*words);
    std::vector<i128> groups;
    for (std::size_t i = 0; i < words->size(); ++i) {
        const auto& word = (*words)[i];
        if (const auto ten = m.tens.find(word); ten != m.tens.end()) {
            if (i + 1 < words->size()) {
                const auto next = m.units.find((*words)[i + 1]);
                // Only one to nine merge with the ten before them. "twenty eleven" stays two
                // groups, 20 and 11, and gives 2011.
                if (next != m.units.end() && next->second >= 1 && next->second <= 9) {
                    groups.push_back(ten->second + next->second);
                    ++i;
                    continue;
                }
            }
            groups.push_back(ten->second);
        } else if (const auto unit = m.units.find(word); unit != m.units.end()) {
            groups.push_back(unit->second);
        } else {
            // Reached by words in neither table, such as the "oh" of "twenty oh five"; the general
            // reading does not know them either, so the result is absent.
            return words_to_number_general(*words);
        }
    }
    if (groups.size() <= 1) return words_to_number_general(*words);
    std::string digits;
    for (const auto group : groups) digits += to_decimal(group);
    return parse_i128(digits);
}

} // namespace cardinal

// The caller's reader decides how the words after an optional sign combine.
std::optional<std::string> parse_cardinal_with(std::string_view text, WordsToNumber words_to_number) {
    const std::string t = trim(text);
    const std::string lowered = lower(t);
    // Zero stays a word, in the case it was written.
    if (lowered == "zero") return t;
    // A capitalised "Twelve" standing alone is also kept as written, while "twelve" becomes 12.
    if (!t.empty() && t.find(' ') == std::string::npos && lowered == "twelve") {
        const auto first = platform::firstScalar(t);
        if (first && ((*first >= U'A' && *first <= U'Z') || platform::isUppercaseScalar(*first))) return t;
    }
    std::string_view rest = lowered;
    bool negative = false;
    // The prefixes include their space, hence the lengths 6 and 9, and a sign word alone is not
    // stripped. One sign is taken: in "minus minus five" the second reaches the reader as an
    // ordinary word.
    if (rest.starts_with("minus ")) {
        negative = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("negative ")) {
        negative = true;
        rest.remove_prefix(9);
    }
    const auto value = words_to_number(rest);
    if (!value) return std::nullopt;
    if (negative) return "-" + to_decimal(*value);
    return to_decimal(*value);
}

} // namespace normavel::itn::en
