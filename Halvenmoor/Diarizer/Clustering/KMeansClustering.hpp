#pragma once
// K-means on length-normalised speaker embeddings, reproducible from a seed, keeping the best of
// several seeded runs.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvenmoor {

struct KMeansResult {
    /// One cluster index per point.
    std::vector<std::int64_t> assignments;
    std::vector<std::vector<double>> centroids;
    bool operator==(const KMeansResult&) const = default;
};

class KMeansClustering {
public:
    /// With more points than clusters and two or more restarts, runs `clusterOnce` with the seeds
    /// `seed`, `seed` + 1, … and returns the run of lowest inertia; otherwise one run with `seed`.
    static KMeansResult cluster(const std::vector<std::vector<double>>& points, std::int64_t k,
                                std::int64_t maxIterations, std::int64_t restarts, std::uint64_t seed);

    /// One run. Points are scaled to unit length (a norm of 1e-10 or less is left alone); no seed
    /// counts as 0. Without points: empty; dimension 0 or k ≤ 0: all zeros and no centroids;
    /// k ≥ n: every point its own cluster with the points themselves as centroids.
    static KMeansResult clusterOnce(const std::vector<std::vector<double>>& points, std::int64_t k,
                                    std::int64_t maxIterations, std::optional<std::uint64_t> seed);

    /// The generator behind the runs: 64-bit linear congruential with Knuth's MMIX constants.
    class Generator {
    public:
        explicit Generator(std::uint64_t seed) : state_(seed) {}
        std::uint64_t next();
        /// Uniform below `bound` (> 0) by Lemire's multiply-and-reject method.
        std::uint64_t below(std::uint64_t bound);

    private:
        std::uint64_t state_;
    };
};

} // namespace halvenmoor
