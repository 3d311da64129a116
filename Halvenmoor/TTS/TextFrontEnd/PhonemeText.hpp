#pragma once
// Phoneme strings as Unicode scalars: the rule-based front ends match and rewrite single
// symbols, which are often more than one UTF-8 byte.

#include <string>
#include <string_view>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

/// The scalars of UTF-8 text (ill-formed sequences give U+FFFD).
inline std::u32string phonemeScalars(std::string_view text) {
    const auto list = platform::scalars(text);
    return std::u32string(list.begin(), list.end());
}

/// The UTF-8 text of scalars.
inline std::string phonemeUtf8(std::u32string_view scalars) {
    std::string out;
    for (const char32_t scalar : scalars) platform::appendUtf8(out, scalar);
    return out;
}

} // namespace halvenmoor
