/*
 * Checks the minimum-cost assignment solver and the two similarity matchers that return a column
 * or cluster for each row. Literal cases fix tie-breaking, unpaired rows and non-finite entries,
 * where the exact pairing matters. Random cases are compared with an exhaustive search by total
 * instead, because several pairings can be equally good. The matrices stay small enough for trying
 * each permutation to be quick.
 */
#include "Halvenmoor/Assignment/SimilarityAssignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace halvenmoor {
namespace {

// Reads the costs row by row, with assignment[r] as the column of row r. Each entry must be a real
// column: -1 would turn into a huge index, so callers first make sure that the assignment is
// complete.
std::int64_t totalCost(const std::vector<std::int64_t>& costs, std::size_t n, const std::vector<std::int64_t>& assignment) {
    std::int64_t total = 0;
    for (std::size_t r = 0; r < n; ++r) {
        total += costs[r * n + static_cast<std::size_t>(assignment[r])];
    }
    return total;
}

TEST(SolveAssignment, SmallMatricesGiveTheKnownPairings) {
    struct Case {
        std::vector<std::int64_t> costs;
        std::int64_t size;
        std::vector<std::int64_t> expected;
    };
    // With equal costs throughout, the expected answer is the identity. In the 1 to 9 matrix the
    // reversed pairing costs 3 + 4 + 3 = 10, against 14 on the diagonal. Negative costs are
    // ordinary values.
    const std::vector<Case> cases{
        {{}, 0, {}},
        {{7}, 1, {0}},
        {std::vector<std::int64_t>(9, 5), 3, {0, 1, 2}},
        {{1, 2, 3, 2, 4, 6, 3, 6, 9}, 3, {2, 1, 0}},
        {{4, 1, 3, 2, 0, 5, 3, 2, 2}, 3, {1, 0, 2}},
        {{-5, 0, 0, -5}, 2, {0, 1}},
        {{0, -9, -9, 0}, 2, {1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(solveAssignment(c.costs, c.size), c.expected) << "size " << c.size;
    }
    EXPECT_EQ(totalCost({1, 2, 3, 2, 4, 6, 3, 6, 9}, 3, {2, 1, 0}), 10);
}

TEST(SolveAssignment, MatchesBruteForceOnRandomMatrices) {
    std::mt19937_64 random(20261216);
    for (int trial = 0; trial < 400; ++trial) {
        // Sizes run from 1 to 7, so the search below visits at most 7! = 5040 permutations.
        const std::size_t n = 1 + trial % 7;
        // Narrow ranges make ties common; wide ones exercise large potentials.
        const std::int64_t range = trial % 3 == 0 ? 3 : (trial % 3 == 1 ? 1000 : 1'000'000'000'000LL);
        std::uniform_int_distribution<std::int64_t> value(-range, range);
        std::vector<std::int64_t> costs(n * n);
        for (auto& cost : costs) {
            cost = value(random);
        }
        const auto assignment = solveAssignment(costs, static_cast<std::int64_t>(n));
        ASSERT_EQ(assignment.size(), n);
        std::vector<std::int64_t> sorted = assignment;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int64_t> identity(n);
        std::iota(identity.begin(), identity.end(), 0);
        // This has to stop the test on failure, because totalCost below uses the entries as
        // indexes.
        ASSERT_EQ(sorted, identity) << "not a permutation, trial " << trial;

        // next_permutation visits the full set only when it starts from sorted order. The do-while
        // form also scores that first order, which is the sole one when n is 1.
        std::vector<std::int64_t> permutation = identity;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        do {
            best = std::min(best, totalCost(costs, n, permutation));
        } while (std::next_permutation(permutation.begin(), permutation.end()));
        EXPECT_EQ(totalCost(costs, n, assignment), best) << "trial " << trial;
    }
}

TEST(SolveAssignment, ShortCostListIsRefusedWithoutReadingPastIt) {
    // A 2 by 2 matrix needs four costs. The result still has one entry per row, each -1.
    EXPECT_EQ(solveAssignment({1, 2, 3}, 2), (std::vector<std::int64_t>{-1, -1}));
}

TEST(AssignBySimilarity, PairsForTheGreatestTotalSimilarity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::vector<double>> similarities;
        std::vector<std::int64_t> expected;
    };
    // With three rows for two columns, 0.9 + 0.95 beats 0.8 + 0.95, so the middle row gets -1. A
    // non-finite entry can still be paired when nothing better is left: the all-NaN row takes
    // column 1 so that the other row keeps its 0.5. In the last case, a spread of 2e300 scaled by
    // a million would not fit a 64-bit integer.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"rows without columns", {{}, {}}, {-1, -1}},
        {"more rows than columns", {{0.9, 0.1}, {0.8, 0.2}, {0.1, 0.95}}, {0, -1, 1}},
        {"one row takes its best column", {{0.2, 0.7, 0.3}}, {1}},
        {"ties go to the lowest column", {{0.5, 0.7, 0.7}}, {1}},
        {"non-finite entries rank last", {{nan, nan}, {0.5, 0.2}}, {1, 0}},
        {"infinity is not a similarity", {{inf, 0.1}, {0.2, 0.3}}, {1, 0}},
        {"more columns than rows", {{0.1, 0.2, 0.9}, {0.1, 0.8, 0.95}}, {2, 1}},
        {"nothing finite", {{nan, nan}, {nan, nan}}, {0, 1}},
        {"short row counts as non-finite", {{0.1, 0.9}, {0.8}}, {1, 0}},
        {"spread too wide for micro-units", {{1e300, -1e300}, {-1e300, 1e299}}, {0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assignBySimilarity(c.similarities), c.expected) << c.name;
    }
}

TEST(AssignBySimilarity, AgreesWithBruteForceOnRandomSimilarities) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t rows = 1 + trial % 5;
        // Dividing by 5 before the remainder makes the columns change once per full cycle of rows,
        // so 25 trials cover each shape from 1 by 1 to 5 by 5.
        const std::size_t columns = 1 + (trial / 5) % 5;
        std::vector<std::vector<double>> similarities(rows, std::vector<double>(columns));
        for (auto& row : similarities) {
            for (auto& entry : row) {
                entry = value(random);
            }
        }
        const auto result = assignBySimilarity(similarities);
        double total = 0;
        std::vector<bool> taken(columns, false);
        std::size_t paired = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (result[r] >= 0) {
                ASSERT_FALSE(taken[static_cast<std::size_t>(result[r])]);
                taken[static_cast<std::size_t>(result[r])] = true;
                total += similarities[r][static_cast<std::size_t>(result[r])];
                ++paired;
            }
        }
        EXPECT_EQ(paired, std::min(rows, columns));

        // Best total over every injective pairing of the smaller side.
        double best = -std::numeric_limits<double>::infinity();
        // Permuting the longer side treats the matrix as square. A row whose entry is at or past
        // the column count is unpaired: for three rows and two columns, {0, 2, 1} leaves row 1
        // out. Columns drawn by positions past the last row go unused.
        std::vector<std::size_t> order(std::max(rows, columns));
        std::iota(order.begin(), order.end(), 0);
        do {
            double sum = 0;
            for (std::size_t r = 0; r < rows; ++r) {
                if (order[r] < columns) {
                    sum += similarities[r][order[r]];
                }
            }
            best = std::max(best, sum);
        } while (std::next_permutation(order.begin(), order.end()));
        // Rounding similarities to millionths could cost up to 5e-6 over five pairs, which this
        // tolerance allows.
        EXPECT_NEAR(total, best, 1e-5) << "trial " << trial;
    }
}

TEST(AssignClustersPerChunk, EmbeddingsOfOneChunkTakeDistinctClusters) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    using Rows = std::vector<std::vector<double>>;
    using Ints = std::vector<std::int64_t>;
    struct Case {
        const char* name;
        Rows similarities;
        Ints chunks;
        Ints expected;
    };
    // Rows compete only with rows of the same chunk. In the shared chunk 3, 0.8 + 0.85 beats 0.9 +
    // 0.1, so the first row gives up its best cluster. The chunk number -1 is a label like the
    // others. A row left without a cluster gets -2 here, where assignBySimilarity gives -1.
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}},
        {"each in its own chunk takes its best, lowest index on ties",
         {{0.9, 0.8}, {0.85, 0.1}, {0.5, 0.5}}, {4, 9, 2}, {0, 0, 0}},
        {"one chunk: the greater total wins over each one's best", {{0.9, 0.8}, {0.85, 0.1}}, {3, 3}, {1, 0}},
        {"chunks need not be sorted or consecutive", {{0.9, 0.8}, {0.2, 0.3}, {0.85, 0.1}}, {7, -1, 7}, {1, 1, 0}},
        {"three embeddings for two clusters: one is left out", {{0.9, 0.1}, {0.2, 0.8}, {0.5, 0.4}}, {0, 0, 0},
         {0, 1, -2}},
        {"NaN ranks below every finite similarity", {{nan, 0.2}, {0.1, 0.3}}, {5, 5}, {1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(assignClustersPerChunk(c.similarities, c.chunks), c.expected) << c.name;
    // One row of similarities with two chunk numbers is a length mismatch, which throws instead of
    // returning a marker.
    EXPECT_THROW(assignClustersPerChunk({{0.5}}, {0, 1}), std::invalid_argument);
}

} // namespace
} // namespace halvenmoor
