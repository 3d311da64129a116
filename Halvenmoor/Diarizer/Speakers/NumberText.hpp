#pragma once
// Numbers as the speaker database writes them into its messages.

#include <string>

namespace halvenmoor {

/// The shortest decimal text that reads back to the same single-precision value, with ".0" on
/// whole numbers ("3.9", "4.0", "inf", "nan").
std::string shortestFloatText(float value);

/// printf-style fixed decimals ("%.1f" with digits 1).
std::string fixedFloatText(double value, int digits);

} // namespace halvenmoor
