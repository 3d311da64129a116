/*
 * Writes a spoken quantity with its unit abbreviated, such as "3.5 kg" or "50 km/s". Rates with
 * "per" are tried first, and what they cannot read goes to the plain split into number and unit.
 * Both routes share one number reader and one unit lookup, which checks the main unit list before
 * a smaller table of extra spellings. The last-word filter is built from these same tables, so a
 * unit added to either is covered there without further work.
 */
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/Amounts.hpp"
#include "Normavel/itn/en/Ordinals.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// A spoken unit and its abbreviation. The leading space makes an ending match whole words only, so
// "two kilograms" does not match " grams"; unit_abbreviation cuts the space off.
struct SpokenUnit {
    std::string_view spoken; // with its leading space
    std::string_view written;
};

// Longer phrases stand before the words that end them, so the first match is the right one.
constexpr SpokenUnit spoken_unit_list[] = {
    {" kilo watt hours", "kWh"}, {" giga watt hours", "gWh"}, {" mega watt hours", "MWh"}, {" watt hours", "Wh"},
    {" kilograms force", "kgf"}, {" astronomical units", "au"}, {" miles per hour", "mph"},
    {" kilometers per hour", "km/h"}, {" square kilometers", "km²"}, {" square kilometer", "km²"},
    {" square meters", "m²"}, {" square meter", "m²"}, {" square feet", "sq ft"}, {" square foot", "sq ft"},
    {" square miles", "sq mi"}, {" square mile", "sq mi"}, {" cubic meters", "m³"}, {" cubic meter", "m³"},
    {" cubic deci meters", "dm³"}, {" cubic decimeters", "dm³"}, {" peta bytes", "pb"}, {" petabytes", "pb"},
    {" giga bytes", "gb"}, {" gigabytes", "gb"}, {" mega bytes", "mb"}, {" megabytes", "mb"},
    {" kilo bytes", "kb"}, {" kilobytes", "kb"}, {" kilobits", "kb"}, {" bytes", "b"}, {" megawatts", "mW"},
    {" megawatt", "mW"}, {" kilowatts", "kW"}, {" kilowatt", "kW"}, {" gigawatts", "gW"}, {" watts", "W"},
    {" watt", "W"}, {" horsepower", "hp"}, {" gigabits per second", "gbps"}, {" gigabit per second", "gbps"},
    {" megabits per second", "mbps"}, {" megabit per second", "mbps"}, {" degrees celsius", "°C"},
    {" degree celsius", "°C"}, {" degrees fahrenheit", "°F"}, {" degree fahrenheit", "°F"}, {" kelvin", "K"},
    {" megahertz", "mhz"}, {" kilohertz", "khz"}, {" hertz", "hz"}, {" milli volt", "mv"},
    {" millivolts", "mv"}, {" volts", "v"}, {" volt", "v"}, {" mega siemens", "ms"}, {" micrometers", "μm"},
    {" micrometer", "μm"}, {" nanometers", "nm"}, {" nanometer", "nm"}, {" millimeters", "mm"},
    {" millimeter", "mm"}, {" centimeters", "cm"}, {" centimeter", "cm"}, {" kilometers", "km"},
    {" kilometer", "km"}, {" meters", "m"}, {" meter", "m"}, {" feet", "ft"}, {" foot", "ft"}, {" miles", "mi"},
    {" mile", "mi"}, {" ounces", "oz"}, {" ounce", "oz"}, {" kilograms", "kg"}, {" kilogram", "kg"},
    {" grams", "g"}, {" gram", "g"}, {" kilo liters", "kl"}, {" milliliters", "ml"}, {" milliliter", "ml"},
    {" liters", "l"}, {" liter", "l"}, {" c c", "cc"}, {" hectares", "ha"}, {" hectare", "ha"}, {" hours", "h"},
    {" hour", "h"}, {" lumens", "lm"}, {" lumen", "lm"}, {" percent", "%"},
};
// Catches an entry lost or added by accident; a deliberate change to the list must change this
// count too.
static_assert(std::size(spoken_unit_list) == 90);

// Extra spellings for unit_abbreviation, such as "litre", "second" and "minute", which the main
// list lacks. The two-word "deci meters" lets "cubic deci meters" become "dm³". The views point at
// string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, std::string_view>& fallback_abbreviations() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"foot", "ft"}, {"feet", "ft"}, {"mile", "mi"}, {"miles", "mi"}, {"hour", "h"}, {"hours", "h"},
        {"gram", "g"}, {"grams", "g"}, {"meter", "m"}, {"meters", "m"}, {"liter", "l"}, {"liters", "l"},
        {"litre", "l"}, {"litres", "l"}, {"second", "s"}, {"seconds", "s"}, {"minute", "min"},
        {"minutes", "min"}, {"hectare", "ha"}, {"hectares", "ha"}, {"kilogram", "kg"}, {"kilograms", "kg"},
        {"kilometer", "km"}, {"kilometers", "km"}, {"centimeter", "cm"}, {"centimeters", "cm"},
        {"millimeter", "mm"}, {"millimeters", "mm"}, {"micrometer", "μm"}, {"micrometers", "μm"},
        {"nanometer", "nm"}, {"nanometers", "nm"}, {"decimeter", "dm"}, {"decimeters", "dm"},
        {"deci meter", "dm"}, {"deci meters", "dm"}, {"milliliter", "ml"}, {"milliliters", "ml"},
    };
    return table;
}

// Finds the abbreviation of a unit that stands alone, without a number before it. The main list
// wins over the fallback table, and an unknown unit gives an absent value.
std::optional<std::string> unit_abbreviation(std::string_view text) {
    const std::string u = trim(text);
    for (const auto& unit : spoken_unit_list) {
        const std::string_view key = unit.spoken.substr(1);
        // Plural entries also serve for the singular: "milli volt" is listed as such, while
        // "megabyte" is found through "megabytes" without its "s".
        if (u == key || u == strip_suffix_repeated(key, "s")) return std::string(unit.written);
    }
    const auto& fallback = fallback_abbreviations();
    if (const auto found = fallback.find(u); found != fallback.end()) return std::string(found->second);
    return std::nullopt;
}

// A spoken number: decimals through the decimal class, whole numbers as 64-bit digits.
std::optional<std::string> measure_number(std::string_view text) {
    const std::string n = trim(text);
    // "point" between words or at the start marks a decimal, so "three point five" and "point
    // five" go to the decimal class. Other text must read as a whole number.
    if (n.find(" point ") != std::string::npos || (n.size() > 5 && n.starts_with("point ")))
        return decimal::parse(n);
    const auto value = cardinal::words_to_i64(n);
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

// Splits a measure into number and abbreviated unit, both needed for a result. The branches run
// from the most specific ending to the general list, and once an area or volume word is found the
// list is not tried.
std::optional<std::pair<std::string, std::string>> split_spoken_measure(std::string_view x) {
    bool negative = false;
    if (x.size() > 5 && x.starts_with("minus ")) {
        negative = true;
        // "minus " is six characters long. The sign is taken off before the number is read and put
        // back in front of the digits at the end.
        x.remove_prefix(6);
    }
    std::string unit;
    std::string_view number_text;
    constexpr std::string_view mph = " miles per hour";
    if (x.size() > 14 && x.ends_with(mph)) {
        unit = "mph";
        number_text = x.substr(0, x.size() - mph.size());
    } else if (const auto square = x.rfind(" square "); square != std::string_view::npos) {
        const auto a = unit_abbreviation(x.substr(square + 8));
        if (!a) return std::nullopt;
        // Feet and miles take "sq" in front, other units a raised two: "ten square feet" gives "10
        // sq ft" and "ten square kilometers" gives "10 km²".
        unit = *a == "ft" ? "sq ft" : *a == "mi" ? "sq mi" : *a + "²";
        number_text = x.substr(0, square);
    } else if (const auto cubic = x.rfind(" cubic "); cubic != std::string_view::npos) {
        const auto a = unit_abbreviation(x.substr(cubic + 7));
        if (!a) return std::nullopt;
        unit = *a + "³";
        number_text = x.substr(0, cubic);
    } else {
        bool found = false;
        // "five kilo watt hours" has to meet " kilo watt hours" before " watt hours" or " hours";
        // a shorter match would leave "five kilo watt" as the number, and the reading would fail.
        for (const auto& entry : spoken_unit_list) {
            if (!x.ends_with(entry.spoken)) continue;
            unit = entry.written;
            number_text = x.substr(0, x.size() - entry.spoken.size());
            found = true;
            break;
        }
        if (!found) return std::nullopt;
    }
    const auto number = measure_number(number_text);
    if (!number) return std::nullopt;
    return std::make_pair(negative ? "-" + *number : *number, unit);
}

// "{n} /{a}²" for a bare number before "per square" / "per cubic".
std::optional<std::string> per_area_or_volume(std::string_view t, std::string_view separator, std::string_view power) {
    // The separator must occur in the text, which rate_measure checks before it calls. "five per
    // square meter" gives "5 /m²".
    const auto at = t.find(separator);
    const auto n = measure_number(t.substr(0, at));
    const auto a = unit_abbreviation(t.substr(at + separator.size()));
    if (!n || !a) return std::nullopt;
    return *n + " /" + *a + std::string(power);
}

// Reads the forms with "per". The first branch whose test matches decides the result, and if its
// number or unit cannot be read the others are not tried; the caller then goes on to the plain
// split.
std::optional<std::string> rate_measure(std::string_view t) {
    constexpr std::string_view mph = " miles per hour";
    constexpr std::string_view pressure = " kilograms force per square centimeter";
    if (t.size() > 14 && t.ends_with(mph)) {
        if (const auto n = measure_number(t.substr(0, t.size() - mph.size()))) return *n + " mph";
    } else if (t.size() >= pressure.size() && t.ends_with(pressure)) {
        // This ending has to be tested before " per square ", which it contains. That branch would
        // take "ten kilograms force" for a bare number and fail.
        if (const auto n = measure_number(t.substr(0, t.size() - pressure.size()))) return *n + " kgf/cm²";
    } else if (t.find(" per square ") != std::string_view::npos) {
        return per_area_or_volume(t, " per square ", "²");
    } else if (t.find(" per cubic ") != std::string_view::npos) {
        return per_area_or_volume(t, " per cubic ", "³");
    } else if (const auto per = t.find(" per "); per != std::string_view::npos) {
        // A full measure stands before the "per" and a lone unit after it: "fifty kilometers per
        // second" gives "50", "km" and "s", written "50 km/s".
        const auto measure = split_spoken_measure(t.substr(0, per));
        const auto a = unit_abbreviation(t.substr(per + 5));
        if (measure && a) return measure->first + " " + measure->second + "/" + *a;
    }
    return std::nullopt;
}

} // namespace

namespace measure {

// The number comes first in a measure, and "point" is added for decimals without a whole part,
// such as "point five".
bool may_begin_with(std::string_view word) {
    return word == "point" || cardinal::may_begin_cardinal(word);
}

bool may_end_with(std::string_view word) {
    // A measure ends on the last word of a unit (as listed, or without its final "s", as
    // `unit_abbreviation` compares), of a fallback unit, or of the two fixed rate phrases.
    static const std::unordered_set<std::string_view> last_words = [] {
        // The endings of the two fixed rate phrases, "miles per hour" and "kilograms force per
        // square centimeter".
        std::unordered_set<std::string_view> words = {"hour", "centimeter"};
        const auto add_last_word = [&](std::string_view phrase) {
            const auto space = phrase.rfind(' ');
            words.insert(space == std::string_view::npos ? phrase : phrase.substr(space + 1));
        };
        for (const auto& unit : spoken_unit_list) {
            const std::string_view key = unit.spoken.substr(1);
            add_last_word(key);
            // Both spellings are entered because unit_abbreviation accepts both: "square meters"
            // adds "meters" and "meter". Leaving one out would make the search skip text that the
            // parser can read.
            add_last_word(strip_suffix_repeated(key, "s"));
        }
        for (const auto& entry : fallback_abbreviations()) add_last_word(entry.first);
        return words;
    }();
    return last_words.contains(word);
}

// The plain split also catches rates that the first step turns down. In "ten gigabits per second",
// "gigabits" alone is not a listed unit, but the whole phrase is, which gives "10 gbps".
std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(lower(text));
    if (auto result = rate_measure(t)) return result;
    if (const auto measure = split_spoken_measure(t)) return measure->first + " " + measure->second;
    return std::nullopt;
}

} // namespace measure
} // namespace normavel::itn::en
