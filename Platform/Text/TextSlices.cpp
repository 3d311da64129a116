/*
 * Cuts UTF-8 text without copying, so the views returned point into the caller's bytes and must
 * not outlive them.
 */
#include "Platform/Text/TextSlices.hpp"

#include <algorithm>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"

namespace platform {

std::optional<std::string_view> substringAtUtf8Offsets(std::string_view text, std::int64_t lower, std::int64_t upper) {
    if (lower < 0 || upper < lower || upper > static_cast<std::int64_t>(text.size())) return std::nullopt;
    const auto boundaries = characterBoundaries(text);
    // The search relies on ascending boundaries: "a\r\nb" has 0, 1, 3 and 4, so offset 2, inside
    // CR LF, is refused.
    const auto onBoundary = [&](std::int64_t offset) {
        return std::binary_search(boundaries.begin(), boundaries.end(), static_cast<std::size_t>(offset));
    };
    if (!onBoundary(lower) || !onBoundary(upper)) return std::nullopt;
    return text.substr(static_cast<std::size_t>(lower), static_cast<std::size_t>(upper - lower));
}

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find(' ', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        // With no space left, end is the text size, so start moves past it and the loop stops.
        start = end + 1;
    }
    return pieces;
}

} // namespace platform
