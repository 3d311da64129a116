/*
 * Reads a number with a unit as English words and gives nullopt when no reading fits. parse trims
 * the text and offers it to four readers in turn: a decimal joined to a word, two dimensions with
 * a unit, a number ending in a table unit, and a rate with a slash. The first result wins, so a
 * reader has to refuse what it can't read. One unit table feeds both a list sorted by key length,
 * for matching the end of a text, and a map, for looking up what follows a slash.
 */
#include "Normavel/tn/en/Measure.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel::tn::en::measure {
namespace {

// The spoken forms of a unit. Units that don't change in the plural, such as hertz and percent,
// repeat the same word so that callers can pick a field without a special case.
struct UnitInfo {
    std::string_view singular;
    std::string_view plural;
};

// The key is matched byte for byte, so case matters: "MB" is a megabyte while "mbps" is a megabit
// per second.
struct UnitEntry {
    std::string_view key;
    UnitInfo info;
};

// The array size has to follow the list. If it were larger than the number of rows, the spare
// entries would have empty keys, and every text ends with an empty key.
constexpr std::array<UnitEntry, 56> unit_entries = {{
    {"mm", {"millimeter", "millimeters"}}, {"cm", {"centimeter", "centimeters"}}, {"m", {"meter", "meters"}},
    {"km", {"kilometer", "kilometers"}}, {"in", {"inch", "inches"}}, {"ft", {"foot", "feet"}},
    {"yd", {"yard", "yards"}}, {"mi", {"mile", "miles"}}, {"mg", {"milligram", "milligrams"}},
    {"g", {"gram", "grams"}}, {"kg", {"kilogram", "kilograms"}}, {"lb", {"pound", "pounds"}},
    {"lbs", {"pound", "pounds"}}, {"oz", {"ounce", "ounces"}}, {"t", {"ton", "tons"}},
    {"ml", {"milliliter", "milliliters"}}, {"l", {"liter", "liters"}}, {"L", {"liter", "liters"}},
    {"gal", {"gallon", "gallons"}}, {"km/h", {"kilometer per hour", "kilometers per hour"}},
    {"kmh", {"kilometer per hour", "kilometers per hour"}}, {"kph", {"kilometer per hour", "kilometers per hour"}},
    {"mph", {"mile per hour", "miles per hour"}}, {"m/s", {"meter per second", "meters per second"}},
    {"mbps", {"megabit per second", "megabits per second"}}, {"gbps", {"gigabit per second", "gigabits per second"}},
    {"kbps", {"kilobit per second", "kilobits per second"}}, {"s", {"second", "seconds"}},
    {"sec", {"second", "seconds"}}, {"min", {"minute", "minutes"}}, {"h", {"hour", "hours"}},
    {"hr", {"hour", "hours"}}, {"hrs", {"hour", "hours"}}, {"\u00B0C", {"degree Celsius", "degrees Celsius"}},
    {"C", {"degree Celsius", "degrees Celsius"}}, {"\u00B0F", {"degree Fahrenheit", "degrees Fahrenheit"}},
    {"F", {"degree Fahrenheit", "degrees Fahrenheit"}}, {"\u00B0K", {"kelvin", "kelvin"}},
    {"KB", {"kilobyte", "kilobytes"}}, {"MB", {"megabyte", "megabytes"}}, {"GB", {"gigabyte", "gigabytes"}},
    {"TB", {"terabyte", "terabytes"}}, {"sq ft", {"square foot", "square feet"}},
    {"sq m", {"square meter", "square meters"}}, {"sq km", {"square kilometer", "square kilometers"}},
    {"mm\u00B3", {"cubic millimeter", "cubic millimeters"}}, {"cm\u00B3", {"cubic centimeter", "cubic centimeters"}},
    {"m\u00B3", {"cubic meter", "cubic meters"}}, {"km\u00B3", {"cubic kilometer", "cubic kilometers"}},
    {"Hz", {"hertz", "hertz"}}, {"kHz", {"kilohertz", "kilohertz"}}, {"MHz", {"megahertz", "megahertz"}},
    {"GHz", {"gigahertz", "gigahertz"}}, {"psi", {"p s i", "p s i"}}, {"atm", {"atmosphere", "atmospheres"}},
    {"%", {"percent", "percent"}},
}};

// Exact lookup for the unit after a slash. It is built once, and its views point at string
// literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, UnitInfo>& unit_map() {
    static const auto map = [] {
        std::unordered_map<std::string_view, UnitInfo> built;
        for (const auto& entry : unit_entries) built.emplace(entry.key, entry.info);
        return built;
    }();
    return map;
}

// The keys longest first, so that "sq ft" is tried before "ft" whatever the map's order.
const std::vector<UnitEntry>& units_longest_first() {
    static const auto sorted = [] {
        std::vector<UnitEntry> entries(unit_entries.begin(), unit_entries.end());
        // Sizes are in bytes, so the degree sign counts as two. Ties don't matter, because two
        // different keys of equal length can't both end the same text.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const UnitEntry& a, const UnitEntry& b) { return a.key.size() > b.key.size(); });
        return entries;
    }();
    return sorted;
}

// Decides whether the key really stands as a unit at the end of the text. A one-letter key needs a
// space in front, so "5 m" fits and "5m" does not; longer keys and "%" may also follow a digit
// directly, as in "5km" or "5%". For "5 km" the key "m" is refused because 'k' comes before it.
bool unit_key_fits(std::string_view text, std::string_view key) {
    if (!text.ends_with(key)) return false;
    // A text that is nothing but the key counts as a fit here, which also keeps the index below
    // from going under zero. with_unit then refuses it because no number is left.
    if (text.size() == key.size()) return true;
    const char before = text[text.size() - key.size() - 1];
    if (key.size() == 1 && ascii_letter(key.front())) return before == ' ';
    return before == ' ' || ascii_digit(before);
}

// Checks the commas before erasing them, since afterwards a misplaced comma could no longer be
// noticed: "1,234" becomes 1234.
std::optional<u128> digits_without_commas(std::string_view text) {
    if (!commas_between_digits(text)) return std::nullopt;
    std::string digits(text);
    std::erase(digits, ',');
    return parse_u128(digits);
}

// "1.5-inch", "2.5x": a decimal with a word unit as typed.
std::optional<std::string> hyphenated_decimal(std::string_view text) {
    // Looks at the first hyphen only. In "-5 km" that is the sign, the rest "5 km" is not all
    // letters, and the text passes on to the later readers. The text must not be empty, because
    // back() is read when there is no hyphen; parse makes sure of that.
    std::size_t unit_at = text.find('-');
    std::string unit;
    if (unit_at != std::string_view::npos) {
        unit = text.substr(unit_at + 1);
    } else if (text.back() == 'x' || text.back() == 'X') {
        unit = "x";
        unit_at = text.size() - 1;
    } else {
        return std::nullopt;
    }
    if (!is_ascii_letters(unit)) return std::nullopt;
    const std::string_view number = text.substr(0, unit_at);
    const auto dot = number.find('.');
    // Without a decimal point this reader gives up, so "5-inch" gets no reading here. "1.5-inch"
    // becomes "one point five inch", with the unit word copied as typed and never made plural.
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = number.substr(dot + 1);
    const auto integer = digits_without_commas(number.substr(0, dot));
    if (!is_ascii_digits(fraction) || !integer) return std::nullopt;
    return number_to_words_and(*integer) + " point " + spell_digits(fraction) + " " + unit;
}

// "10x20 m²": two dimensions and an area or volume unit.
std::optional<std::string> dimensions(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> spaces = {{
        {"m2", "square meters"}, {"m\u00B2", "square meters"}, {"km2", "square kilometers"},
        {"km\u00B2", "square kilometers"}, {"cm2", "square centimeters"}, {"cm\u00B2", "square centimeters"},
        {"mm2", "square millimeters"}, {"mm\u00B2", "square millimeters"}, {"ft2", "square feet"},
        {"m3", "cubic meters"}, {"m\u00B3", "cubic meters"}, {"km3", "cubic kilometers"},
        {"km\u00B3", "cubic kilometers"},
    }};
    // The first space separates the sides from the unit, so the sides themselves can't contain
    // spaces: in "10 x 20 m²" the unit would be "x 20 m²", which matches nothing.
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view unit = text.substr(space + 1);
    std::string_view spoken;
    for (const auto& [written, words] : spaces)
        if (unit == written) spoken = words;
    if (spoken.empty()) return std::nullopt;
    const std::string_view sides = text.substr(0, space);
    // Both sides must be non-empty. In "10x20 m²" the 'x' is at 2, giving 10 and 20 and the
    // reading "ten by twenty square meters".
    const auto by = sides.find_first_of("xX");
    if (by == std::string_view::npos || by == 0 || by + 1 == sides.size()) return std::nullopt;
    const auto a = parse_u128(sides.substr(0, by));
    const auto b = parse_u128(sides.substr(by + 1));
    if (!a || !b) return std::nullopt;
    return number_to_words_and(*a) + " by " + number_to_words_and(*b) + " " + std::string(spoken);
}

// The byte offset of the last White_Space scalar of the text, if any.
std::optional<std::size_t> last_white_space_at(std::string_view text) {
    std::optional<std::size_t> found;
    std::size_t offset = 0;
    for (const std::string_view character : platform::characters(text)) {
        if (const auto scalar = platform::firstScalar(character); scalar && platform::isWhiteSpaceScalar(*scalar))
            found = offset;
        // The offset counts bytes rather than characters, because the caller cuts the string with
        // it and a white space scalar can take several bytes.
        offset += character.size();
    }
    return found;
}

// Reads what stands before a unit that unit_key_fits has accepted; the key's length is cut off
// without another check. The decade test covers four plain digits ending in 0, so "1995 s" and
// "1,990 s" are still read as seconds.
std::optional<std::string> with_unit(std::string_view text, const UnitEntry& unit) {
    std::string num = trim(text.substr(0, text.size() - unit.key.size()));
    if (num.empty()) return std::nullopt;
    // "1990 s" is a decade, not a duration.
    if (unit.key == "s" && num.size() == 4 && is_ascii_digits(num) && *parse_u128(num) % 10 == 0) return std::nullopt;
    // A scale word between number and unit: "5 million km" gives "five million kilometers", always
    // in the plural. If the part before the scale is not a whole number, control falls through and
    // the letters make the checks below fail.
    if (const auto space = last_white_space_at(num)) {
        std::string scale = ascii_lowered(trim(std::string_view(num).substr(*space)));
        if (scale == "million" || scale == "billion" || scale == "thousand" || scale == "trillion") {
            if (const auto value = digits_without_commas(std::string_view(num).substr(0, *space)))
                return number_to_words_and(*value) + " " + scale + " " + std::string(unit.info.plural);
        }
    }
    // The sign is taken off first so that the remaining checks see digits, commas and points only;
    // it comes back as "minus" in front of the words.
    const bool negative = num.starts_with('-');
    if (negative) num = trim(std::string_view(num).substr(1));
    if (!commas_between_digits(num)) return std::nullopt;
    std::erase(num, ',');
    if (num.empty()) return std::nullopt;
    for (const char c : num)
        if (!ascii_digit(c) && c != '.') return std::nullopt;
    const std::string sign = negative ? "minus " : "";
    if (num.find('.') != std::string::npos) {
        const auto pieces = split_at(num, '.');
        // More than one point, as in "1.2.3", is not a number.
        if (pieces.size() != 2) return std::nullopt;
        std::int64_t whole = 0;
        // Nothing before the point counts as zero, so ".5 km" reads "zero point five kilometers".
        // The cast to u128 below can't meet a negative value, since the loop above let through
        // only digits and points.
        if (!pieces[0].empty()) {
            const auto value = parse_i64(pieces[0]);
            if (!value) return std::nullopt;
            whole = *value;
        }
        return sign + number_to_words_and(static_cast<u128>(whole)) + " point " + spell_digits(pieces[1]) + " " +
               std::string(unit.info.plural);
    }
    const auto value = parse_u128(num);
    if (!value) return std::nullopt;
    // The singular is used for exactly 1; decimals above take the plural, so "1.0 km" reads "one
    // point zero kilometers".
    return sign + number_to_words_and(*value) + " " + std::string(*value == 1 ? unit.info.singular : unit.info.plural);
}

std::optional<std::string> from_unit_map(std::string_view text) {
    for (const auto& unit : units_longest_first()) {
        if (!unit_key_fits(text, unit.key)) continue;
        // A key that fits but whose number can't be read does not end the search; shorter keys
        // still get their turn.
        if (auto result = with_unit(text, unit)) return result;
    }
    return std::nullopt;
}

// "5 kg/m³", "60 mi/h", "5/h".
std::optional<std::string> rate(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string left = trim(text.substr(0, slash));
    const std::string right = trim(text.substr(slash + 1));
    const auto found = unit_map().find(right);
    if (found == unit_map().end()) return std::nullopt;
    // This recursion goes one level deep, because the text was cut at its first slash and the left
    // part has none.
    auto reading = parse(left);
    if (!reading) {
        const auto value = digits_without_commas(left);
        if (!value) return std::nullopt;
        reading = number_to_words_and(*value);
    }
    return *reading + " per " + std::string(found->second.singular);
}

} // namespace

// Lists the table in its written order, not sorted by length. The views refer to string literals
// and so outlive the returned vector.
std::vector<UnitName> unit_names() {
    std::vector<UnitName> names;
    for (const auto& entry : unit_entries) names.push_back({entry.key, entry.info.singular, entry.info.plural});
    return names;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    // Each reader relies on the text being trimmed and non-empty, which the lines above provide.
    if (auto result = hyphenated_decimal(t)) return result;
    if (auto result = dimensions(t)) return result;
    if (auto result = from_unit_map(t)) return result;
    return rate(t);
}

} // namespace normavel::tn::en::measure
