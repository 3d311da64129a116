/*
 * Counts clusters in two ways: by how many mixture weights exceed a small threshold, and by how
 * many different columns of the responsibilities hold the maximum of some row.
 */
#include "Halvenmoor/Diarizer/Offline/VBxOutput.hpp"

#include <cstddef>
#include <set>

namespace halvenmoor {

std::int64_t VBxOutput::activeClusterCount() const {
    if (pi.empty()) {
        return numClusters;
    }
    std::int64_t count = 0;
    for (const double weight : pi) {
        if (weight > activeClusterEpsilon) {
            ++count;
        }
    }
    return count;
}

std::int64_t VBxOutput::assignedClusterCount() const {
    std::set<std::size_t> winners;
    for (const auto& row : gamma) {
        if (row.empty()) {
            continue;
        }
        // For the row {0.2, 0.5, 0.5} column 1 wins, because the strict comparison keeps the
        // earlier of equal values.
        std::size_t best = 0;
        for (std::size_t column = 1; column < row.size(); ++column) {
            if (row[column] > row[best]) {
                best = column;
            }
        }
        winners.insert(best);
    }
    return winners.empty() ? activeClusterCount() : static_cast<std::int64_t>(winners.size());
}

} // namespace halvenmoor
