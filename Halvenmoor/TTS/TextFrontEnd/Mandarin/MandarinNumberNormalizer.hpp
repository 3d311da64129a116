#pragma once
// Digits in Mandarin text written out as Chinese number words before pronunciation: dates
// (2024年3月5日 to 二零二四年三月五日), times, prices in yuan, dollars, euros and pounds,
// percentages, fractions, decimals and integers, by a fixed ordered list of rules.

#include <cstdint>
#include <string>
#include <string_view>

namespace halvenmoor {

namespace MandarinNumberNormalizer {

/// The text with every number a rule matches replaced; other text unchanged. Never fails.
std::string normalize(std::string_view text);

/// Every decimal digit by name, "-" as 负, "." as 点, anything else dropped: 2024 is 二零二四.
std::string readDigits(std::string_view text);
/// An integer read by four-digit groups: 100010 is 十万零一十.
std::string readInteger(std::int64_t value);
/// A signed 64-bit decimal integer read by readInteger; any other text unchanged.
std::string readIntegerText(std::string_view text);
/// An integer part and an optional fraction after "." (trailing zeros dropped): 12.50 is 十二点五.
std::string readDecimal(std::string_view text);

} // namespace MandarinNumberNormalizer

} // namespace halvenmoor
