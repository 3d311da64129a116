#pragma once
// Numbers written the way the library's log lines and reports show them, the same in every locale.

#include <charconv>
#include <cmath>
#include <string>

namespace ostrivox {

/// The shortest decimal text that reads back as the same value of its type (float or double); a
/// whole number keeps one decimal place ("3.0", "16000.0"); "inf", "-inf", "nan" for the others.
template <class Real>
std::string shortestRealText(Real value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    std::string result(text, written.ptr);
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

inline std::string shortestDoubleText(double value) { return shortestRealText(value); }
/// The float form: 0.01f is "0.01", not the double's "0.009999999776482582".
inline std::string shortestFloatText(float value) { return shortestRealText(value); }

} // namespace ostrivox
