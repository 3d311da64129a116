#pragma once
// Edit distance for comparing spellings of vocabulary terms, and the similarity built on it.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvenmoor::StringUtils {

/// Insertions, deletions and substitutions each cost 1; elements compare with ==. Keeps the
/// whole table: meant for words and short phrases.
template <class Element>
std::int64_t levenshteinDistance(const std::vector<Element>& a, const std::vector<Element>& b) {
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    if (m == 0) return static_cast<std::int64_t>(n);
    if (n == 0) return static_cast<std::int64_t>(m);
    std::vector<std::int64_t> table((m + 1) * (n + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (n + 1) + j]; };
    for (std::size_t i = 0; i <= m; ++i) at(i, 0) = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j <= n; ++j) at(0, j) = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= m; ++i)
        for (std::size_t j = 1; j <= n; ++j)
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return at(m, n);
}

/// Over user-perceived characters; canonically equivalent characters are equal.
std::int64_t levenshteinDistance(std::string_view a, std::string_view b);

/// 1 − distance ÷ the longer length, over the lower-cased texts; 1 when both are empty.
float stringSimilarity(std::string_view a, std::string_view b);

} // namespace halvenmoor::StringUtils
