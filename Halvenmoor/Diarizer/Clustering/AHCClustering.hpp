#pragma once
// Agglomerative clustering of speaker embeddings with centroid linkage: the embeddings are scaled
// to unit length, merged into a dendrogram and cut at a distance threshold.

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Log/Logger.hpp"

#include <cstdint>
#include <vector>

namespace halvenmoor {

struct AHCClustering {
    AppLogger logger;
    platform::Logger signposter;

    /// One cluster number per embedding, numbered 0, 1, 2 … in order of first appearance.
    /// `threshold` is the largest centroid distance (between unit vectors, so in [0, 2]) at which
    /// clusters are still joined; NaN counts as 0 and values outside [0, 2] are clamped, each with
    /// a warning. All embeddings must be as long as the first. If the linkage fails, every
    /// embedding becomes its own cluster.
    std::vector<std::int64_t> cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const;
};

} // namespace halvenmoor
