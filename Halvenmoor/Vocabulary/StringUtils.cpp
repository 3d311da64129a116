/*
 * Splits UTF-8 text into canonical characters before the template counts edits, so an accented
 * letter costs one edit however many bytes it takes.
 */
#include "Halvenmoor/Vocabulary/StringUtils.hpp"

#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::StringUtils {

std::int64_t levenshteinDistance(std::string_view a, std::string_view b) {
    return levenshteinDistance(platform::canonicalCharacters(a), platform::canonicalCharacters(b));
}

float stringSimilarity(std::string_view a, std::string_view b) {
    const auto left = platform::canonicalCharacters(platform::lowercased(a));
    const auto right = platform::canonicalCharacters(platform::lowercased(b));
    const std::size_t longest = std::max(left.size(), right.size());
    if (longest == 0) return 1.0f;
    // "Kitten" against "sitting" needs 3 edits over 7 characters, giving 1 − 3/7, about 0.57.
    return 1.0f - static_cast<float>(levenshteinDistance(left, right)) / static_cast<float>(longest);
}

} // namespace halvenmoor::StringUtils
