/*
 * Turns numbers into short text through printf formatting and integer truncation.
 */
#include "Halvenmoor/Shared/NumberFormatting.hpp"

#include <cstdint>
#include <cstdio>

namespace halvenmoor {

std::string formatDouble(const char* format, double value) {
    // Holds 63 characters and the terminator; snprintf cuts longer text.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string wholeMilliseconds(double seconds) { return std::to_string(static_cast<std::int64_t>(seconds * 1000.0)); }

} // namespace halvenmoor
