/*
 * Turns floating-point values into text, either in the shortest form that survives a round trip or
 * with a fixed number of decimals.
 */
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace halvenmoor {

std::string shortestFloatText(float value) {
    // NaN and the infinities leave early because the suffix step below would turn them into
    // "nan.0" and "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string fixedFloatText(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

} // namespace halvenmoor
