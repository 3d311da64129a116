/*
 * Pins down the k-means clustering that groups embeddings by direction: points are scaled to unit
 * length, seeded from a small deterministic generator and refined until they settle or reach the
 * iteration limit. clusterOnce does a single run from one seed, and cluster repeats it with
 * consecutive seeds and keeps the tightest result. The tests check the generator's exact numbers,
 * the shortcuts for trivial input, the recovery of known speakers and the warnings of slow runs.
 * Exact equality between results is intended, since equal seeds must give equal output.
 */
#include "Halvenmoor/Diarizer/Clustering/KMeansClustering.hpp"

#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace halvenmoor {
namespace {

using Points = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

TEST(KMeansGenerator, DrawsFollowTheMmixSequenceAndStayBelowTheBound) {
    // From seed 0 the first draw is the increment alone, because the multiplier acts on zero. The
    // expected second draw relies on unsigned arithmetic wrapping modulo 2^64.
    KMeansClustering::Generator generator(0);
    EXPECT_EQ(generator.next(), 1442695040888963407ULL);
    EXPECT_EQ(generator.next(), 1442695040888963407ULL * 6364136223846793005ULL + 1442695040888963407ULL);

    // Lemire's method takes the high half of draw × bound.
    KMeansClustering::Generator first(41), second(41);
    for (const std::uint64_t bound : {1ULL, 2ULL, 3ULL, 10ULL, 1000003ULL, 1ULL << 63}) {
        const std::uint64_t draw = first.next();
        // The product needs 128 bits. For bound 2 its high half is the top bit of the draw, and
        // for bound 1 it is 0.
        const std::uint64_t expected = static_cast<std::uint64_t>((static_cast<unsigned __int128>(draw) * bound) >> 64);
        const std::uint64_t value = second.below(bound);
        EXPECT_LT(value, bound);
        // A rejected draw (rare) is the only way the two could part.
        if ((static_cast<std::uint64_t>(static_cast<unsigned __int128>(draw) * bound)) >= bound) {
            EXPECT_EQ(value, expected) << bound;
        }
    }
}

TEST(KMeansClustering, TrivialInputs) {
    struct Case {
        const char* name;
        Points points;
        std::int64_t k;
        KMeansResult expected;
    };
    // None of these has unit length except the last, so returning them as they are shows that the
    // k >= n case skips normalisation.
    const Points three{{3, 4}, {0, 2}, {-1, 0}};
    const std::vector<Case> cases{
        {"no points", {}, 2, {}},
        {"k = 0", three, 0, {{0, 0, 0}, {}}},
        {"negative k", three, -2, {{0, 0, 0}, {}}},
        {"dimension 0", {{}, {}}, 1, {{0, 0}, {}}},
        {"k = n keeps the points as they are", three, 3, {{0, 1, 2}, three}},
        {"k > n keeps the points as they are", three, 7, {{0, 1, 2}, three}},
        {"scaled copies share a unit centroid", {{3, 4}, {6, 8}}, 1, {{0, 0}, {{0.6, 0.8}}}},
    };
    for (const auto& c : cases) {
        // Without a seed and, further down, with ten restarts, the outcome must be the same,
        // because these inputs leave nothing to chance.
        const auto once = KMeansClustering::clusterOnce(c.points, c.k, 100, std::nullopt);
        EXPECT_EQ(once.assignments, c.expected.assignments) << c.name;
        ASSERT_EQ(once.centroids.size(), c.expected.centroids.size()) << c.name;
        for (std::size_t i = 0; i < once.centroids.size(); ++i) {
            for (std::size_t k = 0; k < once.centroids[i].size(); ++k) {
                // The tolerance serves the averaged centroid: {3, 4} / 5 and {6, 8} / 10 both give
                // {0.6, 0.8} up to rounding.
                EXPECT_NEAR(once.centroids[i][k], c.expected.centroids[i][k], 1e-15) << c.name;
            }
        }
        EXPECT_EQ(KMeansClustering::cluster(c.points, c.k, 100, 10, 0), once) << c.name;
    }
}

TEST(KMeansClustering, ZeroVectorIsClusteredUnchanged) {
    // A zero vector has no direction, and dividing it by its norm would give NaN. It stays at the
    // origin instead, while {0.9, 0.1} becomes about {0.994, 0.110}, far closer to {1, 0} than to
    // the origin.
    const Points points{{0, 0}, {1, 0}, {0.9, 0.1}, {0, 0}};
    const auto result = KMeansClustering::clusterOnce(points, 2, 100, 0);
    EXPECT_EQ(result.assignments[0], result.assignments[3]);
    EXPECT_EQ(result.assignments[1], result.assignments[2]);
    EXPECT_NE(result.assignments[0], result.assignments[1]);
    // Cluster numbers depend on the seeding, so the centroid is looked up through the label of a
    // zero point.
    const auto& zeroCentroid = result.centroids[static_cast<std::size_t>(result.assignments[0])];
    EXPECT_EQ(zeroCentroid, (std::vector<double>{0, 0}));
}

Points speakerCloud(std::size_t perSpeaker, std::uint64_t seed) {
    // Four speakers on orthogonal axes of an 8-dimensional space, with different loudness
    // (norms) that normalisation must remove.
    std::mt19937_64 random(seed);
    // The standard leaves the algorithm of normal_distribution open, so the values may differ
    // between standard libraries. The tests therefore compare structure or two runs, not stored
    // coordinates.
    std::normal_distribution<double> noise(0.0, 0.05);
    Points points;
    for (std::size_t i = 0; i < perSpeaker; ++i) {
        // Speakers take turns, so the point at index i belongs to speaker i % 4. The tests that
        // use the cloud depend on this order.
        for (std::size_t speaker = 0; speaker < 4; ++speaker) {
            std::vector<double> point(8, 0.0);
            point[speaker * 2] = 1.0;
            for (auto& value : point) {
                value += noise(random);
            }
            // Loudness runs from 1 to 5 and scales the noise along with the signal, so the
            // direction is unaffected.
            const double loudness = 1.0 + static_cast<double>(i % 5);
            for (auto& value : point) {
                value *= loudness;
            }
            points.push_back(point);
        }
    }
    return points;
}

TEST(KMeansClustering, RecoversSpeakersReproducibly) {
    const auto points = speakerCloud(25, 9);
    const auto result = KMeansClustering::cluster(points, 4, 100, 10, 0);
    ASSERT_EQ(result.assignments.size(), points.size());
    ASSERT_EQ(result.centroids.size(), 4u);
    // Every speaker in one cluster of its own.
    std::set<std::int64_t> used;
    for (std::size_t speaker = 0; speaker < 4; ++speaker) {
        // The first four points are one from each speaker, and a step of four then visits the rest
        // of the same speaker.
        const auto label = result.assignments[speaker];
        for (std::size_t i = speaker; i < points.size(); i += 4) {
            EXPECT_EQ(result.assignments[i], label) << "point " << i;
        }
        used.insert(label);
        // The centroid is the mean of unit vectors along the speaker's axis.
        EXPECT_NEAR(result.centroids[static_cast<std::size_t>(label)][speaker * 2], 1.0, 0.02);
    }
    // Uniform labels within a speaker would also hold if two speakers shared a cluster; four
    // distinct labels rule that out.
    EXPECT_EQ(used.size(), 4u);

    EXPECT_EQ(KMeansClustering::cluster(points, 4, 100, 10, 0), result);
    // A missing seed means seed 0.
    EXPECT_EQ(KMeansClustering::clusterOnce(points, 4, 100, 0), KMeansClustering::clusterOnce(points, 4, 100, std::nullopt));
    // A single restart uses the base seed itself, without an offset.
    EXPECT_EQ(KMeansClustering::cluster(points, 4, 100, 1, 5), KMeansClustering::clusterOnce(points, 4, 100, 5));
}

TEST(KMeansClustering, RestartsKeepTheRunOfLowestInertia) {
    const auto points = speakerCloud(6, 4);
    // Recomputes the sum of squared distances from outside. The points are scaled to unit length
    // first, because the centroids live in that space.
    auto inertia = [&](const KMeansResult& run) {
        double total = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& centroid = run.centroids[static_cast<std::size_t>(run.assignments[i])];
            double norm = 0;
            for (const double v : points[i]) {
                norm += v * v;
            }
            for (std::size_t k = 0; k < centroid.size(); ++k) {
                const double diff = points[i][k] / std::sqrt(norm) - centroid[k];
                total += diff * diff;
            }
        }
        return total;
    };
    double best = std::numeric_limits<double>::max();
    KMeansResult expected;
    for (std::uint64_t seed = 20; seed < 26; ++seed) {
        // Three clusters for four speakers force some to share, so different seeds can end in
        // different partitions. The six seeds 20 … 25 are those that cluster tries for base seed
        // 20 and six restarts.
        const auto run = KMeansClustering::clusterOnce(points, 3, 100, seed);
        // The strict comparison keeps the earliest run on a tie, and the result below must agree
        // with that choice.
        if (inertia(run) < best) {
            best = inertia(run);
            expected = run;
        }
    }
    EXPECT_EQ(KMeansClustering::cluster(points, 3, 100, 6, 20), expected);
}

TEST(KMeansClustering, IterationLimitsEndTheRun) {
    const auto points = speakerCloud(10, 3);
    const auto none = KMeansClustering::clusterOnce(points, 4, 0, 0);
    // With no iterations no point has been assigned, so the labels keep their initial 0 although
    // four centroids are already chosen.
    EXPECT_EQ(none.assignments, Labels(points.size(), 0));
    ASSERT_EQ(none.centroids.size(), 4u);
    for (const auto& centroid : none.centroids) {
        double norm = 0;
        for (const double v : centroid) {
            norm += v * v;
        }
        EXPECT_NEAR(norm, 1.0, 1e-12) << "initial centroids are normalised points";
    }

    testing::LogCapture log;
    KMeansClustering::clusterOnce(points, 4, 100, 0);
    EXPECT_TRUE(log.messages("KMeansClustering").empty()) << "a quick convergence writes no warning";
}

TEST(KMeansClustering, SlowRunsWarnFromTheEightySecondIterationOn) {
    // Evenly spaced points on a circle: the many cluster borders drift for a long time.
    Points circle;
    for (int i = 0; i < 2000; ++i) {
        const double angle = 2 * 3.14159265358979323846 * i / 2000;
        // The points already have unit length, so normalisation does not disturb the even spacing.
        // With 40 clusters there are about 50 points to each.
        circle.push_back({std::cos(angle), std::sin(angle)});
    }
    testing::LogCapture log;
    const auto capped = KMeansClustering::clusterOnce(circle, 40, 81, 0);
    EXPECT_TRUE(log.messages("KMeansClustering").empty()) << "81 iterations never warn";

    // The same seed repeats the first 81 iterations of the capped run, so whatever differs comes
    // from the iterations after it. The capture is shared, but the capped run left it empty.
    const auto full = KMeansClustering::clusterOnce(circle, 40, 100, 0);
    const auto warnings = log.messages("KMeansClustering");
    ASSERT_FALSE(warnings.empty()) << "the run is still moving after 81 iterations";
    // Iterations 82 … 100 can each write one line, which makes 19 at most; a run that converges
    // earlier writes fewer.
    EXPECT_LE(warnings.size(), 19u);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // The first warning belongs to iteration 82 and the numbers follow without a gap.
        EXPECT_EQ(warnings[i], "K-Means slow convergence at iteration " + std::to_string(82 + i));
    }
    EXPECT_NE(full.assignments, capped.assignments) << "iterations past the cap changed the clustering";
}

} // namespace
} // namespace halvenmoor
