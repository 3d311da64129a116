#pragma once
// Longest common subsequence of two sequences under the caller's notion of a match, used to
// align the tokens of neighbouring windows where they overlap.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvenmoor {

struct SequenceMatch {
    std::int64_t leftStartIndex = 0;
    std::int64_t rightStartIndex = 0;
    /// Consecutive matched pairs from there; the matcher below yields 1 per pair.
    std::int64_t length = 0;

    bool operator==(const SequenceMatch&) const = default;
};

/// The matched pairs of a longest common subsequence, in ascending order of both indices.
/// `matches(leftElement, rightElement)` decides a match; it is asked again on the way back, so a
/// matching pair is taken wherever the walk meets one. Empty input gives no matches.
template <typename Left, typename Right, typename Predicate>
std::vector<SequenceMatch> longestCommonSubsequence(const std::vector<Left>& left, const std::vector<Right>& right,
                                                    Predicate&& matches) {
    const std::size_t m = left.size();
    const std::size_t n = right.size();
    std::vector<SequenceMatch> result;
    if (m == 0 || n == 0) {
        return result;
    }
    std::vector<std::int64_t> table((m + 1) * (n + 1), 0);
    const auto cell = [&table, n](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (n + 1) + j]; };
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t j = 1; j <= n; ++j) {
            if (matches(left[i - 1], right[j - 1])) {
                cell(i, j) = cell(i - 1, j - 1) + 1;
            } else {
                cell(i, j) = std::max(cell(i - 1, j), cell(i, j - 1));
            }
        }
    }
    std::size_t i = m;
    std::size_t j = n;
    while (i > 0 && j > 0) {
        if (matches(left[i - 1], right[j - 1])) {
            result.push_back(SequenceMatch{static_cast<std::int64_t>(i - 1), static_cast<std::int64_t>(j - 1), 1});
            if (i >= 2 && j >= 2) {
                --i;
                --j;
                continue;
            }
            break;
        }
        if (cell(i - 1, j) > cell(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

} // namespace halvenmoor
