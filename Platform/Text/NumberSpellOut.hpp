#pragma once
// Numbers in words by ICU's rule-based spell-out (CLDR rules), numbers in digits by a locale's
// number format, and the numeric-type property.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// ICU's spell-out formatter for one locale ("en_US_POSIX": 21 "twenty-one", 105 "one hundred
/// five", -7 "minus seven"). Immutable once made: any number of threads may format with it.
class SpellOutFormatter {
public:
    /// Throws std::runtime_error when ICU has no spell-out rules for the locale.
    explicit SpellOutFormatter(std::string_view locale);
    SpellOutFormatter(SpellOutFormatter&&) noexcept;
    SpellOutFormatter& operator=(SpellOutFormatter&&) noexcept;
    ~SpellOutFormatter();

    /// The words of the integer; none when ICU gives nothing. `ruleSet` names one of the
    /// locale's rule sets ("%spellout-ordinal"); empty means the default.
    std::optional<std::string> format(std::int64_t value, std::string_view ruleSet = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// `value` rounded to exactly `digits` significant digits (at least 1) and written in the number
/// format of `locale`, grouping included: 27.5 as "27.5" (en_US) or "27,5" (de_DE), 0.46 as
/// "0.460", 1234.5 as "1,230". An empty locale is the user's (LC_ALL, LC_NUMERIC or LANG; unset,
/// "C" and "POSIX" read as en_US_POSIX).
std::string formatSignificantDigits(double value, int digits, std::string_view locale = {});

/// An integer in the number format of `locale` (grouping included): 1234 as "1,234" (en_US).
std::string formatInteger(std::int64_t value, std::string_view locale = {});
/// A fraction as a percentage of `locale` with at most one decimal: 0.019 as "1.9%", 0.11 as "11%".
std::string formatPercent(double fraction, std::string_view locale = {});
/// A size on disk as a file manager shows it, in decimal units: "Zero KB", "1 byte", "999 bytes",
/// "13 KB", "1.5 MB", "1.23 GB" (KB without decimals, MB with at most one, larger units with at
/// most two), numbers in the format of `locale`. Negative sizes count as zero.
std::string formatByteCount(std::int64_t bytes, std::string_view locale = {});

/// Numeric_Type Decimal, Digit or Numeric: digits of any script, vulgar fractions, Roman numeral
/// letters and the like.
bool isNumericScalar(char32_t scalar);

} // namespace platform
