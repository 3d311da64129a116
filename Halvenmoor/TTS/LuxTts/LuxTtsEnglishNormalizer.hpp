#pragma once
// Rewrites English text for the LuxTTS front end: typographic punctuation to ASCII, common
// abbreviations expanded, and numbers, amounts, fractions, percentages and ordinals spelled out.

#include <cstdint>
#include <string>

namespace halvenmoor {

struct LuxTtsEnglishNormalizer {
    /// Punctuation map, abbreviations, then the number passes. Never fails.
    static std::string normalize(const std::string& text);
    /// The eight number passes alone.
    static std::string normalizeNumbers(const std::string& text);
    /// "forty-seven", "three hundred five", "one million, two hundred thirty-four thousand, …".
    static std::string numberWords(std::uint64_t n);
    /// The last word of number words made ordinal ("ninety-ninth", "one hundredth").
    static std::string ordinalWords(const std::string& words);
};

} // namespace halvenmoor
