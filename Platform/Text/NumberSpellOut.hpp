#pragma once
// Numbers in words by ICU's rule-based spell-out (CLDR rules), and the numeric-type property.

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

/// Numeric_Type Decimal, Digit or Numeric: digits of any script, vulgar fractions, Roman numeral
/// letters and the like.
bool isNumericScalar(char32_t scalar);

} // namespace platform
