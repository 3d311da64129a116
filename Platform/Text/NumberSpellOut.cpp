/*
 * Turns numbers into localised UTF-8 text through ICU. Spelling out in words goes through a
 * formatter object built once for one locale, and its rules must load before it can be used. The
 * digit-based functions keep no state: each call settles the locale, taking the user's environment
 * when none is given, builds an ICU formatter, formats and converts the result. They report an ICU
 * failure by falling back to std::to_string, whereas spelling out returns no value.
 */
#include "Platform/Text/NumberSpellOut.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <stdexcept>

namespace platform {

struct SpellOutFormatter::Impl {
    std::unique_ptr<icu::RuleBasedNumberFormat> formatter;
};

SpellOutFormatter::SpellOutFormatter(std::string_view locale) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    // icu::Locale takes a null-terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string name(locale);
    impl_->formatter = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(name.c_str()), status);
    // Throwing here means a constructed object has usable rules, so format() does not check for
    // them again.
    if (U_FAILURE(status)) throw std::runtime_error("no spell-out rules for locale " + name);
}

SpellOutFormatter::SpellOutFormatter(SpellOutFormatter&&) noexcept = default;
SpellOutFormatter& SpellOutFormatter::operator=(SpellOutFormatter&&) noexcept = default;
// The moves and the destructor are defaulted here because Impl must be a complete type where its
// owner destroys it.
SpellOutFormatter::~SpellOutFormatter() = default;

// An empty `ruleSet` uses the locale's default rules. Otherwise it names an ICU rule set such as
// "%spellout-ordinal", and a name the locale lacks gives nullopt.
std::optional<std::string> SpellOutFormatter::format(std::int64_t value, std::string_view ruleSet) const {
    icu::UnicodeString words;
    if (ruleSet.empty()) {
        impl_->formatter->format(static_cast<int64_t>(value), words);
    } else {
        UErrorCode status = U_ZERO_ERROR;
        icu::FieldPosition position;
        impl_->formatter->format(static_cast<int64_t>(value),
                                 icu::UnicodeString::fromUTF8(icu::StringPiece(ruleSet.data(), static_cast<int32_t>(ruleSet.size()))),
                                 words, position, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    if (words.isEmpty()) return std::nullopt;
    std::string out;
    words.toUTF8String(out);
    return out;
}

namespace {

/// The locale numbers are written in for the user: the first of LC_ALL, LC_NUMERIC and LANG that
/// is set, without its encoding and modifier ("de_DE.UTF-8@euro" is "de_DE").
std::string userNumberLocale() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        // find() returns npos, the largest value, for a missing character, so min() picks
        // whichever mark comes first and keeps the whole string when there is neither.
        locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
        // Stops the search instead of moving on: LC_ALL=C overrides LANG=de_DE and leads to the
        // fallback below.
        if (locale == "C" || locale == "POSIX" || locale.empty()) break;
        return locale;
    }
    return "en_US_POSIX";
}

} // namespace

std::string formatSignificantDigits(double value, int digits, std::string_view locale) {
    const std::string name = locale.empty() ? userNumberLocale() : std::string(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Trailing zeros are kept, so 1.5 with three digits gives "1.50" in English. The clamp holds
    // `digits` to the range ICU accepts; outside it the call would fail and fall back to
    // std::to_string.
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(name.c_str()))
                               .precision(icu::number::Precision::fixedSignificantDigits(std::clamp(digits, 1, 999)))
                               .formatDouble(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

std::string formattedWith(const icu::number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter.formatDouble(value, status);
    // ICU calls do nothing once `status` holds a failure, so the single check below covers both
    // formatting and conversion.
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::number::LocalizedNumberFormatter numberFormatterFor(std::string_view locale) {
    const std::string name = locale.empty() ? userNumberLocale() : std::string(locale);
    return icu::number::NumberFormatter::withLocale(icu::Locale(name.c_str()));
}

} // namespace

std::string formatInteger(std::int64_t value, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = numberFormatterFor(locale).formatInt(static_cast<int64_t>(value), status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string formatPercent(double fraction, std::string_view locale) {
    // The percent unit only adds the sign; the scale does the multiplying. In English 0.1234
    // becomes "12.3%" and 0.5 becomes "50%".
    return formattedWith(numberFormatterFor(locale)
                             .unit(icu::NoUnit::percent())
                             .scale(icu::number::Scale::powerOfTen(2))
                             .precision(icu::number::Precision::maxFraction(1)),
                         fraction);
}

std::string formatByteCount(std::int64_t bytes, std::string_view locale) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return formatInteger(bytes, locale) + " bytes";
    struct Unit {
        const char* name;
        double size;
        // Used both for choosing the unit and for printing, so that the two round to the same
        // number of places.
        int fractionDigits;
    };
    static constexpr Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    const auto value = static_cast<double>(bytes);
    // For example, 999,500 bytes is 999.5 KB, which rounds to 1000, so the loop moves on and the
    // result is "1 MB"; 999,499 stays "999 KB". Units must stay in ascending order. The last has
    // no successor, so larger counts remain in PB.
    std::size_t index = 0;
    // A value that rounds up to 1000 of one unit is shown in the next.
    while (index + 1 < std::size(units) &&
           std::round(value / units[index].size * std::pow(10, units[index].fractionDigits)) >=
               1000 * std::pow(10, units[index].fractionDigits))
        ++index;
    const Unit& unit = units[index];
    return formattedWith(numberFormatterFor(locale).precision(icu::number::Precision::maxFraction(unit.fractionDigits)),
                         value / unit.size) +
           " " + unit.name;
}

// Wider than the decimal digits: fractions such as ½, Roman numeral characters and Han numerals
// such as 三 also have a numeric type.
bool isNumericScalar(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace platform
