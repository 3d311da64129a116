/*
 * Groups embeddings by direction: points are scaled to unit length, starting centroids are picked
 * by a seeded shuffle, then labelling and mean updates alternate until the labels repeat or the
 * iteration cap is met. The restart entry point repeats that run with consecutive seeds and keeps
 * the result with the lowest summed squared distance. Within a run one generator serves the
 * shuffle first and the refilling of empty clusters later, so adding, dropping or reordering draws
 * changes the result for a given seed.
 */
#include "Halvenmoor/Diarizer/Clustering/KMeansClustering.hpp"

#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <Eigen/Core>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

namespace halvenmoor {

namespace {

using Vector = Eigen::Map<const Eigen::VectorXd>;

const AppLogger& kMeansLogger() {
    static const AppLogger logger("KMeansClustering");
    return logger;
}

// Wraps the vector's storage without copying, so the vector must outlive the view.
Vector view(const std::vector<double>& values) { return Vector(values.data(), static_cast<Eigen::Index>(values.size())); }

std::vector<std::vector<double>> normalised(const std::vector<std::vector<double>>& points) {
    std::vector<std::vector<double>> result = points;
    for (auto& point : result) {
        Eigen::Map<Eigen::VectorXd> values(point.data(), static_cast<Eigen::Index>(point.size()));
        const double norm = values.norm();
        if (norm > 1e-10) {
            values *= 1.0 / norm;
        }
    }
    return result;
}

double squaredDistance(const std::vector<double>& point, const std::vector<double>& centroid) {
    // Eigen needs equal sizes, so a mismatch yields the largest finite double instead of a
    // subtraction.
    if (point.size() != centroid.size()) {
        return std::numeric_limits<double>::max();
    }
    return (view(point) - view(centroid)).squaredNorm();
}

// Labels without a matching centroid add nothing, so a run that returned no centroids scores 0.
double inertia(const std::vector<std::vector<double>>& points, const KMeansResult& run) {
    double total = 0;
    for (std::size_t i = 0; i < points.size() && i < run.assignments.size(); ++i) {
        const auto label = run.assignments[i];
        if (label >= 0 && static_cast<std::size_t>(label) < run.centroids.size()) {
            total += squaredDistance(points[i], run.centroids[static_cast<std::size_t>(label)]);
        }
    }
    return total;
}

} // namespace

std::uint64_t KMeansClustering::Generator::next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_;
}

std::uint64_t KMeansClustering::Generator::below(std::uint64_t bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    // The rejection threshold is 2^64 mod bound and hence below bound, so the costly remainder is
    // needed only when the low half is below bound too. For bound 3 the threshold is 1, and only a
    // low half of 0 is redrawn.
    if (low < bound) {
        const std::uint64_t rejectBelow = (0 - bound) % bound;
        while (low < rejectBelow) {
            product = static_cast<unsigned __int128>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

KMeansResult KMeansClustering::clusterOnce(const std::vector<std::vector<double>>& points, std::int64_t k,
                                           std::int64_t maxIterations, std::optional<std::uint64_t> seed) {
    auto interval = diarizationSignposter().beginInterval("KMeans Clustering");
    const std::size_t n = points.size();
    if (n == 0) {
        return {};
    }
    if (points.front().empty() || k <= 0) {
        return {std::vector<std::int64_t>(n, 0), {}};
    }
    if (static_cast<std::uint64_t>(k) >= n) {
        KMeansResult result{std::vector<std::int64_t>(n), points};
        std::iota(result.assignments.begin(), result.assignments.end(), 0);
        return result;
    }
    const auto clusters = static_cast<std::size_t>(k);
    const auto unit = normalised(points);

    Generator generator(seed.value_or(0));
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Fisher–Yates from the front, which leaves distinct random indices in the first k places. The
    // shuffle runs to the end although only those k are used, and the extra draws decide where the
    // generator stands when an empty cluster later needs a point.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto r = static_cast<std::size_t>(generator.below(n - i));
        std::swap(order[i], order[i + r]);
    }
    std::vector<std::vector<double>> centroids;
    centroids.reserve(clusters);
    for (std::size_t c = 0; c < clusters; ++c) {
        centroids.push_back(unit[order[c]]);
    }

    std::vector<std::int64_t> assignments(n, 0);
    if (maxIterations <= 0) {
        return {assignments, centroids};
    }
    std::vector<std::int64_t> previous(n, 0);
    for (std::int64_t iteration = 0;; ++iteration) {
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t best = 0;
            double bestDistance = std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < clusters; ++c) {
                const double distance = squaredDistance(unit[i], centroids[c]);
                // The strict comparison gives ties to the lower index, and taking cluster 0
                // unconditionally leaves a valid label even when distances are NaN.
                if (c == 0 || distance < bestDistance) {
                    best = static_cast<std::int64_t>(c);
                    bestDistance = distance;
                }
            }
            assignments[i] = best;
        }
        // Tested before the update, so the centroids returned are the ones these labels were
        // measured against.
        if (assignments == previous) {
            return {assignments, centroids};
        }
        previous = assignments;

        const std::size_t d = unit.front().size();
        std::vector<Eigen::VectorXd> sums(clusters, Eigen::VectorXd::Zero(static_cast<Eigen::Index>(d)));
        std::vector<std::size_t> counts(clusters, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<std::size_t>(assignments[i]);
            if (unit[i].size() == d) {
                sums[c] += view(unit[i]);
            }
            ++counts[c];
        }
        for (std::size_t c = 0; c < clusters; ++c) {
            // An empty cluster has no mean and would divide by zero, so it restarts at a randomly
            // drawn point.
            if (counts[c] == 0) {
                centroids[c] = unit[static_cast<std::size_t>(generator.below(n))];
                continue;
            }
            const Eigen::VectorXd mean = sums[c] * (1.0 / static_cast<double>(counts[c]));
            centroids[c].assign(mean.data(), mean.data() + mean.size());
        }
        if (iteration >= 81) {
            kMeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(iteration + 1));
        }
        if (iteration + 1 >= maxIterations) {
            return {assignments, centroids};
        }
    }
}

KMeansResult KMeansClustering::cluster(const std::vector<std::vector<double>>& points, std::int64_t k,
                                       std::int64_t maxIterations, std::int64_t restarts, std::uint64_t seed) {
    if (!(k >= 0 && static_cast<std::uint64_t>(k) < points.size() && restarts >= 2)) {
        return clusterOnce(points, k, maxIterations, seed);
    }
    // The centroids come from unit-length points, so inertia has to be measured on scaled points
    // as well.
    const auto unit = normalised(points);
    std::optional<KMeansResult> best;
    double bestInertia = std::numeric_limits<double>::max();
    for (std::int64_t run = 0; run < restarts; ++run) {
        auto result = clusterOnce(points, k, maxIterations, seed + static_cast<std::uint64_t>(run));
        const double value = inertia(unit, result);
        // Ties keep the earliest seed, and a NaN inertia never wins.
        if (value < bestInertia) {
            bestInertia = value;
            best = std::move(result);
        }
    }
    // No best run exists if every inertia was NaN or too large, and the plain seed then supplies
    // the result.
    return best ? std::move(*best) : clusterOnce(points, k, maxIterations, seed);
}

} // namespace halvenmoor

