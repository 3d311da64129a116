#pragma once
// The result of VBx clustering, possibly adjusted afterwards to a requested speaker count.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvenmoor {

struct VBxOutput {
    /// One row per clustered vector, one column per cluster: responsibilities.
    std::vector<std::vector<double>> gamma;
    /// One mixture weight per cluster.
    std::vector<double> pi;
    /// Hard assignments: one row holding the cluster of every clustered vector.
    std::vector<std::vector<std::int64_t>> hardClusters;
    /// Cluster centroids when the producer supplies them, else empty.
    std::vector<std::vector<double>> centroids;
    std::int64_t numClusters = 0;
    /// Lower bound after each iteration that ran.
    std::vector<double> elbos;
    /// True when a speaker-count constraint changed the clustering.
    bool wasAdjusted = false;
    /// The cluster count before that adjustment.
    std::optional<std::int64_t> originalClusterCount;

    static constexpr double activeClusterEpsilon = 1e-7;

    /// Weights strictly above activeClusterEpsilon (NaN never counts); numClusters without weights.
    std::int64_t activeClusterCount() const;
    /// Distinct columns that win at least one row of `gamma` (first maximum on ties); the active
    /// count when no row has entries.
    std::int64_t assignedClusterCount() const;

    bool operator==(const VBxOutput&) const = default;
};

} // namespace halvenmoor
