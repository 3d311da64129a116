/*
 * Checks the C entry point for centroid linkage, which writes one row of four doubles per merge:
 * two cluster ids, the distance between them and the size of the new cluster. Input points have
 * ids 0 to n - 1 and each merge creates the next id, so later rows refer back to earlier ones. A
 * small wrapper turns the flat output into rows, which are compared with hand-worked merges or
 * with a slow reference implementation. Separate cases cover refused input and an untouched output
 * buffer.
 */
#include "Halvenmoor/Diarizer/Clustering/CentroidLinkage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// Runs the linkage and cuts its output into n - 1 rows. Rows are returned even when the call
// fails, and then hold whatever the buffer holds, so a caller that expects failure has to look at
// the status.
Rows linkage(const std::vector<double>& data, std::uint64_t n, std::uint64_t d, std::uint32_t* status = nullptr) {
    // The check on n keeps the unsigned n - 1 from wrapping at zero, and the extra element keeps
    // the buffer from being empty for a single point.
    std::vector<double> output(4 * (n > 0 ? n - 1 : 0) + 1, -7.0);
    const auto code = fastcluster_compute_centroid_linkage(data.data(), n, d, output.data(), output.size());
    if (status != nullptr) {
        *status = code;
    }
    Rows rows;
    // Written as i + 1 < n because n - 1 would wrap to a huge bound when n is 0.
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        rows.emplace_back(output.begin() + static_cast<std::ptrdiff_t>(4 * i),
                          output.begin() + static_cast<std::ptrdiff_t>(4 * i + 4));
    }
    return rows;
}

/// The textbook algorithm: merge the globally closest pair of cluster centroids, again and again
/// (distances between the current clusters are cached, the new cluster's computed afresh).
Rows naiveCentroidLinkage(const std::vector<double>& data, std::size_t n, std::size_t d) {
    // These three lists share one index, the cluster id. Merged clusters stay in place and are
    // only marked inactive, since removing them would shift the ids that later rows report.
    std::vector<std::vector<double>> centroid;
    std::vector<double> size;
    std::vector<bool> active;
    for (std::size_t i = 0; i < n; ++i) {
        centroid.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i * d),
                              data.begin() + static_cast<std::ptrdiff_t>(i * d + d));
        size.push_back(1);
        active.push_back(true);
    }
    // Distances stay squared for comparison, which keeps their order; the root is taken once, when
    // a row is written.
    auto distance = [&](std::size_t i, std::size_t j) {
        double sum = 0;
        for (std::size_t k = 0; k < d; ++k) {
            sum += (centroid[i][k] - centroid[j][k]) * (centroid[i][k] - centroid[j][k]);
        }
        return sum;
    };
    // n points and n - 1 merges give at most 2n - 1 ids. Only entries with i > j are filled, and
    // the search below reads only those.
    std::vector<std::vector<double>> cache(2 * n, std::vector<double>(2 * n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            cache[i][j] = distance(i, j);
        }
    }
    Rows rows;
    for (std::size_t merge = 0; merge + 1 < n; ++merge) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t a = 0, b = 0;
        for (std::size_t i = 0; i < centroid.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                // The strict comparison keeps the first of several equal pairs in scan order, so
                // this reference settles ties by position. Comparing its ids with the tested code
                // therefore makes sense only on data without ties.
                if (active[i] && active[j] && cache[i][j] < best) {
                    best = cache[i][j];
                    a = i;
                    b = j;
                }
            }
        }
        std::vector<double> merged(d);
        for (std::size_t k = 0; k < d; ++k) {
            // Weighting by size gives the mean of the original points. For 0, 1 and 3, the first
            // merge has centroid 0.5, and the second gives (0.5 * 2 + 3) / 3, about 1.33.
            merged[k] = (centroid[a][k] * size[a] + centroid[b][k] * size[b]) / (size[a] + size[b]);
        }
        active[a] = active[b] = false;
        centroid.push_back(merged);
        size.push_back(size[a] + size[b]);
        active.push_back(true);
        const std::size_t created = centroid.size() - 1;
        // The new cluster has the highest id, so its distances to the remaining clusters fill a
        // row of the half that the search reads.
        for (std::size_t j = 0; j < created; ++j) {
            if (active[j]) {
                cache[created][j] = distance(created, j);
            }
        }
        rows.push_back({static_cast<double>(b), static_cast<double>(a), std::sqrt(best), size[a] + size[b]});
    }
    return rows;
}

TEST(CentroidLinkage, SmallLinesGiveTheKnownMergeRows) {
    struct Case {
        const char* name;
        std::vector<double> points;
        std::uint64_t d;
        Rows expected;
    };
    // For 0, 1 and 3, points 0 and 1 join at distance 1 as cluster 3, whose centroid 0.5 is 2.5
    // from the last point. In the inversion, the third point is about 2.15 from both others, so
    // those two merge first at 2; their centroid (1, 0) is then only 1.9 away from it.
    const std::vector<Case> cases{
        {"two points", {0, 0, 3, 0}, 2, {{0, 1, 3, 2}}},
        {"three collinear points", {0, 1, 3}, 1, {{0, 1, 1, 2}, {2, 3, 2.5, 3}}},
        {"equal pairs merge in heap order", {0, 1, 3, 4}, 1, {{0, 1, 1, 2}, {2, 3, 1, 2}, {4, 5, 3, 4}}},
        {"identical points merge at distance 0", {2, 2, 2, 2, 2, 2}, 2, {{0, 1, 0, 2}, {2, 3, 0, 3}}},
        // Centroid linkage is not monotone: the second merge is closer than the first.
        {"inversion", {0, 0, 2, 0, 1, 1.9}, 2, {{0, 1, 2, 2}, {2, 3, 1.9, 3}}},
    };
    for (const auto& c : cases) {
        const std::uint64_t n = c.points.size() / c.d;
        std::uint32_t status = 99;
        const auto rows = linkage(c.points, n, c.d, &status);
        EXPECT_EQ(status, 0u) << c.name;
        ASSERT_EQ(rows.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(rows[i][k], c.expected[i][k], 1e-12) << c.name << " row " << i << " value " << k;
            }
        }
    }
}

TEST(CentroidLinkage, AgreesWithTheTextbookAlgorithmOnRandomClouds) {
    std::mt19937_64 random(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    // The larger clouds are big enough to be shared out among threads; the last one comes in
    // turns of a few speakers, as recordings do, so that most candidates are ruled out early.
    struct Cloud {
        std::size_t n, d, speakers;
    };
    for (const auto& [n, d, speakers] : std::vector<Cloud>{{2, 1, 0}, {9, 3, 0}, {40, 5, 0}, {61, 17, 0}, {120, 8, 0},
                                                           {300, 256, 0}, {400, 200, 4}}) {
        std::vector<double> data(n * d);
        for (auto& value : data) {
            value = noise(random);
        }
        if (speakers > 0) {
            std::vector<double> centres(speakers * d);
            for (auto& value : centres) {
                value = 3.0 * noise(random);
            }
            for (std::size_t i = 0; i < n; ++i) {
                // Turns last 25 points, so 400 points and 4 speakers give each speaker four
                // separate turns. Centres are spread three times as widely as the noise around
                // them.
                const std::size_t speaker = (i / 25) % speakers;
                for (std::size_t k = 0; k < d; ++k) {
                    data[i * d + k] += centres[speaker * d + k];
                }
            }
        }
        const auto rows = linkage(data, n, d);
        const auto expected = naiveCentroidLinkage(data, n, d);
        ASSERT_EQ(rows.size(), expected.size());
        // Both number new clusters by merge order, so rows compare one by one.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The reference may list a pair in either order, while the tested rows must put the
            // smaller id first.
            EXPECT_EQ(rows[i][0], std::min(expected[i][0], expected[i][1])) << "n " << n << " row " << i;
            EXPECT_EQ(rows[i][1], std::max(expected[i][0], expected[i][1])) << "n " << n << " row " << i;
            EXPECT_NEAR(rows[i][2], expected[i][2], 1e-9) << "n " << n << " row " << i;
            EXPECT_EQ(rows[i][3], expected[i][3]) << "n " << n << " row " << i;
        }
        // Vector equality leaves no tolerance: a repeated run must give identical values, even if
        // work is shared among threads.
        EXPECT_EQ(linkage(data, n, d), rows) << "the same input gives the same rows, n " << n;
    }
}

TEST(CentroidLinkage, StatusCodesLeaveTheOutputUntouched) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> three{0, 1, 3};
    struct Case {
        const char* name;
        const double* data;
        std::uint64_t n;
        std::uint64_t d;
        bool withOutput;
        std::uint64_t capacity;
        std::uint32_t expected;
    };
    const std::vector<double> withNaN{0, 1, nan, 3};
    // Capacity counts doubles, not rows: three points need 2 * 4 = 8, so 7 is refused with status
    // 3. The oversized counts also have too little room or data, yet return 2, so the size limit
    // takes precedence. Zero or one point needs no merge and succeeds with capacity 0.
    const std::vector<Case> cases{
        {"no data", nullptr, 3, 1, true, 8, 1},
        {"no output", three.data(), 3, 1, false, 8, 1},
        {"no points", three.data(), 0, 1, true, 0, 0},
        {"no dimensions", three.data(), 3, 0, true, 8, 1},
        {"too many points", three.data(), std::uint64_t{1} << 31, 1, true, 8, 2},
        {"too many dimensions", three.data(), 1, std::uint64_t{1} << 31, true, 8, 2},
        {"output one row short", three.data(), 3, 1, true, 4 * 3 - 5, 3},
        {"one point", three.data(), 1, 1, true, 0, 0},
        {"NaN in the data", withNaN.data(), 4, 1, true, 12, 5},
    };
    for (const auto& c : cases) {
        // The buffer is larger than the greatest capacity listed, 12, so a stray write just past
        // the stated capacity would also show.
        std::vector<double> output(16, -7.0);
        const auto status = fastcluster_compute_centroid_linkage(c.data, c.n, c.d, c.withOutput ? output.data() : nullptr,
                                                                 c.capacity);
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](double v) { return v == -7.0; })) << c.name;
    }
}

TEST(CentroidLinkage, ManyDimensionsAndRaggedBlocksKeepExactDistances) {
    // Sizes that are not multiples of the vector widths, and a distance known exactly.
    const std::size_t n = 13, d = 37;
    std::vector<double> data(n * d, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Since n is below d, each point has an axis to itself, and two points with values a and b
        // are √(a² + b²) apart. The smallest two values therefore form the closest pair.
        data[i * d + (i % d)] = 100.0 * static_cast<double>(i + 1);
    }
    const auto rows = linkage(data, n, d);
    ASSERT_EQ(rows.size(), n - 1);
    // The two closest points are 0 (100 on axis 0) and 1 (200 on axis 1): distance √(100² + 200²).
    EXPECT_EQ(rows[0][0], 0);
    EXPECT_EQ(rows[0][1], 1);
    EXPECT_DOUBLE_EQ(rows[0][2], std::sqrt(100.0 * 100.0 + 200.0 * 200.0));
    // The last merge must contain all 13 points, which would fail if a block remainder were
    // dropped along the way.
    EXPECT_EQ(rows.back()[3], static_cast<double>(n));
}

} // namespace
