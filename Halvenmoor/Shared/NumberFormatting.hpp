#pragma once
// Numbers written for log lines.

#include <string>

namespace halvenmoor {

/// `value` as printf writes it with `format`, which holds one conversion of a double ("%.2f").
std::string formatDouble(const char* format, double value);
/// Seconds as whole milliseconds, cut toward zero: 0.0129 gives "12".
std::string wholeMilliseconds(double seconds);

} // namespace halvenmoor
