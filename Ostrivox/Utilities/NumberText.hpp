#pragma once
// Numbers written the way the library's log lines and reports show them, the same in every locale.

#include <charconv>
#include <cmath>
#include <string>

namespace ostrivox {

/// The shortest decimal text that reads back as the same double; a whole number keeps one decimal
/// place ("3.0", "16000.0"); "inf", "-inf", "nan" for the others.
inline std::string shortestDoubleText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    std::string result(text, written.ptr);
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

} // namespace ostrivox
