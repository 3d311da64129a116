/*
 * Pairs rows with columns by solving an integer assignment problem. solveAssignment does the
 * search on a square cost matrix. assignBySimilarity turns similarities into such costs, padding a
 * rectangular matrix to a square, and drops pairings with padded columns. assignClustersPerChunk
 * splits its rows by chunk and solves each chunk separately, so a cluster may recur in different
 * chunks but not within one.
 */
#include "Halvenmoor/Assignment/SimilarityAssignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

namespace halvenmoor {

// Adds one row at a time, re-pairing earlier rows where that is cheaper. For the costs {1, 2, 1,
// 5}, row 0 first takes column 0; row 1 then needs it more, so row 0 moves to column 1 and the
// answer is {1, 0}, at cost 3 instead of 6.
std::vector<std::int64_t> solveAssignment(const std::vector<std::int64_t>& costs, std::int64_t size) {
    if (size <= 0) {
        return {};
    }
    const auto n = static_cast<std::size_t>(size);
    // Dividing avoids overflow in n * n. With n = 3, eight costs give 8 / 3 = 2 and are refused,
    // while nine pass.
    if (costs.size() / n < n) {
        return std::vector<std::int64_t>(n, -1);
    }
    // Index 0 is a sentinel; rows and columns count from 1.
    std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0);
    // p[j] is the row paired with column j, or 0 when the column is free; way[j] is the column
    // before j on the cheapest path found so far.
    std::vector<std::size_t> p(n + 1, 0), way(n + 1, 0);
    std::vector<std::int64_t> minv(n + 1);
    std::vector<char> used(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        // The new row is parked on the sentinel column, from which the path search starts.
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), assignmentInfinity);
        std::fill(used.begin(), used.end(), 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            std::int64_t delta = assignmentInfinity;
            std::size_t j1 = 0;
            const std::int64_t* row = costs.data() + (i0 - 1) * n;
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) {
                    continue;
                }
                // The cost left after both potentials are taken off; it stays non-negative, and is
                // zero for paired cells.
                const std::int64_t cur = row[j - 1] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                // The strict comparison keeps the lowest column among equal distances.
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            // Moving the potentials by delta keeps paired cells at zero and brings column j1
            // within reach at no further cost.
            for (std::size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks the path back to the sentinel, moving each row one column along, so the free
        // column is filled and the new row gets its place.
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<std::int64_t> assignment(n, -1);
    for (std::size_t j = 1; j <= n; ++j) {
        if (p[j] != 0) {
            assignment[p[j] - 1] = static_cast<std::int64_t>(j - 1);
        }
    }
    return assignment;
}

std::vector<std::int64_t> assignBySimilarity(const std::vector<std::vector<double>>& similarities) {
    const std::size_t rows = similarities.size();
    if (rows == 0) {
        return {};
    }
    const std::size_t columns = similarities.front().size();
    if (columns == 0) {
        return std::vector<std::int64_t>(rows, -1);
    }

    bool anyFinite = false;
    double high = 0;
    double low = 0;
    for (const auto& row : similarities) {
        for (std::size_t c = 0; c < std::min(columns, row.size()); ++c) {
            const double value = row[c];
            if (!std::isfinite(value)) {
                continue;
            }
            if (!anyFinite) {
                high = low = value;
                anyFinite = true;
            } else {
                high = std::max(high, value);
                low = std::min(low, value);
            }
        }
    }
    // One below the smallest finite value, so missing and non-finite entries cost more than real
    // ones. Finite values from 0.2 to 0.9 give a fill of -0.8, and costs of 0 for 0.9, 700000 for
    // 0.2 and 1700000 for the fill.
    const double fill = anyFinite ? low - 1 : -1;
    if (!anyFinite) {
        high = 0;
    }

    const std::size_t n = std::max(rows, columns);
    // Micro-unit costs, unless the spread is so wide that costs or the solver's potentials (which
    // can add up n costs) would come near the sentinel; then the scale shrinks to fit.
    constexpr double micro = 1'000'000.0;
    const double budget = static_cast<double>(assignmentInfinity) / 4.0 / static_cast<double>(n + 1);
    double scale = micro;
    const double largest = std::max(std::fabs(high), std::fabs(fill));
    // Written as a negated comparison so that an infinite spread also takes this branch. Each
    // scaled term is then at most half the budget, so their difference stays within it.
    if (!((high - fill) * micro < budget)) {
        scale = budget / 2.0 / largest;
    }

    // Padded cells stay at 0. The number of rows that must take a padded column is fixed, so this
    // constant does not sway which rows those are.
    std::vector<std::int64_t> costs(n * n, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto& row = similarities[r];
        for (std::size_t c = 0; c < columns; ++c) {
            const double value = (c < row.size() && std::isfinite(row[c])) ? row[c] : fill;
            const double scaled = scale == micro ? (high - value) * micro : high * scale - value * scale;
            costs[r * n + c] = std::llround(scaled);
        }
    }
    const auto assignment = solveAssignment(costs, static_cast<std::int64_t>(n));
    std::vector<std::int64_t> result(rows, -1);
    for (std::size_t r = 0; r < rows; ++r) {
        if (assignment[r] >= 0 && static_cast<std::size_t>(assignment[r]) < columns) {
            result[r] = assignment[r];
        }
    }
    return result;
}

std::vector<std::int64_t> assignClustersPerChunk(const std::vector<std::vector<double>>& similarities,
                                                 const std::vector<std::int64_t>& chunkIndices) {
    if (similarities.size() != chunkIndices.size())
        throw std::invalid_argument("assignClustersPerChunk: " + std::to_string(similarities.size()) +
                                    " similarity rows for " + std::to_string(chunkIndices.size()) + " chunk indices");
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t row = 0; row < chunkIndices.size(); ++row) groups[chunkIndices[row]].push_back(row);
    std::vector<std::int64_t> clusters(similarities.size(), -2);
    for (const auto& [chunk, rows] : groups) {
        std::vector<std::vector<double>> group;
        group.reserve(rows.size());
        for (const std::size_t row : rows) group.push_back(similarities[row]);
        const auto answer = assignBySimilarity(group);
        // Answers are in group order, so rows[i] leads back to the caller's row; -1 becomes this
        // function's own marker, -2.
        for (std::size_t i = 0; i < rows.size(); ++i) clusters[rows[i]] = answer[i] < 0 ? -2 : answer[i];
    }
    return clusters;
}

} // namespace halvenmoor
