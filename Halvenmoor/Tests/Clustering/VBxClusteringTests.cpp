/*
 * Tests the variational refinement of speaker clusters and the limits on the speaker count applied
 * after it. Feature rows and initial labels become smoothed responsibilities, which the iterations
 * update together with the cluster weights while a lower bound decides when to stop. The outcome
 * carries the responsibilities, weights, bounds and hard labels. enforceSpeakerCount then keeps
 * that outcome or replaces its labels through k-means on the embeddings, according to the bounds
 * that SpeakerCountConstraints::resolve works out. Expected numbers come from hand calculation,
 * from a separate transcription of the equations or from a second run that must match exactly.
 */
#include "Halvenmoor/Diarizer/Clustering/VBxClustering.hpp"
#include "Halvenmoor/Diarizer/Clustering/KMeansClustering.hpp"

#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace halvenmoor {
namespace {

using Rows = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

// Sets only the parameters these tests vary, and the rest of the configuration keeps its defaults.
// The length of psi should match the feature dimension; a mismatch takes the fallback path tested
// further down. Zero iterations expose the warm start itself.
VBxClustering makeVBx(double fa, double fb, std::int64_t iterations, double tolerance, std::vector<double> psi) {
    OfflineDiarizerConfig config;
    config.clustering.warmStartFa = fa;
    config.clustering.warmStartFb = fb;
    config.vbx.maxIterations = iterations;
    config.vbx.convergenceTolerance = tolerance;
    return VBxClustering{config, PLDATransform(std::move(psi))};
}

// The size checks come first because the element loop indexes both tables. A fatal failure leaves
// only this helper, and the calling test goes on. A tolerance of 0 demands exact values.
void expectRowsNear(const Rows& actual, const Rows& expected, double tolerance, const std::string& name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t r = 0; r < actual.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << name;
        for (std::size_t c = 0; c < actual[r].size(); ++c) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << name << " [" << r << "][" << c << "]";
        }
    }
}

// Two rho vectors, 1 and −1, one warm-start cluster each, Fa = Fb = 1, Φ = 1. Worked by hand:
// smoothing gives rows (σ, 1 − σ) with σ = e⁷/(e⁷ + 1); then N_k = 1, invL = 1/2,
// α_0 = −α_1 = (2σ − 1)/2, c_k = 1/2 + α², G = −(1 + ln 2π)/2, and each row's responsibilities are
// a logistic function of the difference of the two log-likelihoods, 2α_0.
TEST(VBxClustering, WorkedExampleOfTwoPoints) {
    const Rows features{{1.0}, {-1.0}};
    const Labels labels{0, 1};
    // Smoothing is a softmax over one-hot rows scaled by 7: the scores (7, 0) give about (0.99909,
    // 0.00091).
    const double sigma = std::exp(7.0) / (std::exp(7.0) + 1.0);
    const double alpha = (2 * sigma - 1) / 2;
    // With 2α about 0.998 the logistic function gives 0.7307, so one iteration already softens the
    // nearly hard start.
    const double first = 1 / (1 + std::exp(-2 * alpha));
    const double G = -0.5 * (1 + std::log(2 * M_PI));
    const double c = 0.5 + alpha * alpha;
    // The log of the weighted sum over both clusters, each with weight 0.5. The second row mirrors
    // the first and has the same value, hence the factor 2 in the total.
    const double row0Bound = std::log(std::exp(alpha - c / 2 + G) * 0.5 + std::exp(-alpha - c / 2 + G) * 0.5);
    // The second term is half the sum over both clusters of ln invL − invL − α² + 1, with invL =
    // 1/2.
    const double elbo = 2 * row0Bound + 0.5 * (2 * std::log(0.5) - 1.0 - 2 * alpha * alpha + 2);

    const auto once = makeVBx(1, 1, 1, 1e-4, {1.0}).cluster(features, labels);
    expectRowsNear(once.gamma, {{first, 1 - first}, {1 - first, first}}, 1e-12, "one iteration");
    // The literal numbers guard the hand formulas above, so that a slip in the test's own
    // derivation would show as well.
    EXPECT_NEAR(first, 0.7307001807659966, 1e-12);
    ASSERT_EQ(once.elbos.size(), 1u);
    EXPECT_NEAR(once.elbos[0], elbo, 1e-12);
    EXPECT_NEAR(once.elbos[0], -3.7898161625226123, 1e-12);
    expectRowsNear({once.pi}, {{0.5, 0.5}}, 1e-15, "weights");
    // Hard labels are nested: the outer vector holds a single list with one label per feature row.
    EXPECT_EQ(once.hardClusters, (std::vector<Labels>{{0, 1}}));
    EXPECT_EQ(once.numClusters, 2);
    // Centroids and the adjustment fields belong to enforceSpeakerCount, so plain clustering
    // leaves them unset.
    EXPECT_TRUE(once.centroids.empty());
    EXPECT_FALSE(once.wasAdjusted);
    EXPECT_FALSE(once.originalClusterCount.has_value());

    // The second iteration starts from the first one's responsibilities.
    const auto twice = makeVBx(1, 1, 2, 1e-4, {1.0}).cluster(features, labels);
    // The responsibilities drift further towards even, from 0.73 to 0.61, while the lower bound
    // rises from −3.79 to −3.58.
    expectRowsNear(twice.gamma, {{0.6133463281982631, 0.38665367180173693}, {0.38665367180173693, 0.6133463281982631}},
                   1e-12, "two iterations");
    ASSERT_EQ(twice.elbos.size(), 2u);
    EXPECT_NEAR(twice.elbos[1], -3.5847123333843434, 1e-12);
}

// Three clusters over three dimensions with uneven variances (one below the floor), checked
// against a plain-loop transcription of the update equations.
TEST(VBxClustering, MatchesTheUpdateEquationsInSeveralDimensions) {
    const Rows features{{0.5, -1.0, 2.0}, {1.5, 0.25, -0.5}, {-2.0, 1.0, 0.0}, {1.0, 0.5, -1.0}};
    // The last variance, 1e-13, lies under the floor of 1e-12 and is raised to it. The labels put
    // two of the four rows in the middle cluster.
    const auto output = makeVBx(0.3, 0.6, 2, 1e-4, {0.5, 2.0, 1e-13}).cluster(features, {0, 1, 2, 1});
    expectRowsNear(output.gamma,
                   {{0.3237660897837596, 0.36712891684307836, 0.30910499337316194},
                    {0.31841893325145554, 0.371452592371871, 0.3101284743766735},
                    {0.3060457086581835, 0.3512176229420769, 0.34273666839973965},
                    {0.3158639443400768, 0.3684610444544298, 0.31567501120549346}},
                   1e-12, "responsibilities");
    // The weights are the column means of the responsibilities: the first column adds up to about
    // 1.26409, and a quarter of that is 0.31602.
    expectRowsNear({output.pi}, {{0.31602366900836887, 0.36456504415286406, 0.3194112868387672}}, 1e-12, "weights");
    expectRowsNear({output.elbos}, {{-6.975491466097018, -6.5755638608607665}}, 1e-10, "lower bounds");
    // All four rows peak in column 1, the third one narrowly with 0.351 against 0.343, so hard
    // labels can use fewer clusters than the model holds.
    EXPECT_EQ(output.hardClusters, (std::vector<Labels>{{1, 1, 1, 1}}));
}

TEST(VBxClustering, WarmStartVariants) {
    const Rows features{{0.3, 0.1}, {0.2, -0.4}, {-0.5, 0.6}};
    const double sigma = std::exp(7.0) / (std::exp(7.0) + 1.0);
    struct Case {
        const char* name;
        Labels labels;
        Rows gamma;
        std::int64_t clusters;
    };
    // The cluster count is the number of distinct labels, not the largest label plus one. {0, 5,
    // 5} makes two clusters, so 5 is clamped to index 1; {3, 3, 3} makes one, so 3 becomes 0.
    const std::vector<Case> cases{
        {"smoothed one-hot rows", {0, 1, 1}, {{sigma, 1 - sigma}, {1 - sigma, sigma}, {1 - sigma, sigma}}, 2},
        {"a label past the last cluster is clamped", {0, 5, 5}, {{sigma, 1 - sigma}, {1 - sigma, sigma}, {1 - sigma, sigma}}, 2},
        {"no labels: uniform", {}, {{1, 1}, {1, 1}, {1, 1}}, 1},
        {"one label: a single cluster", {3, 3, 3}, {{1}, {1}, {1}}, 1},
    };
    for (const auto& c : cases) {
        const auto output = makeVBx(0.07, 0.8, 0, 1e-4, {1.0, 1.0}).cluster(features, c.labels);
        Rows expected = c.gamma;
        // Without labels there is one cluster, and a uniform row over one cluster is a single 1.
        // The two-column rows in the table are replaced by that here.
        if (c.labels.empty()) {
            for (auto& row : expected) {
                row = {1.0};
            }
        }
        expectRowsNear(output.gamma, expected, 1e-15, c.name);
        EXPECT_EQ(output.numClusters, c.clusters) << c.name;
        EXPECT_TRUE(output.elbos.empty()) << c.name;
        // The starting weights are equal whatever the label counts: one row against two still
        // gives 0.5 and 0.5.
        expectRowsNear({output.pi}, {std::vector<double>(static_cast<std::size_t>(c.clusters), 1.0 / static_cast<double>(c.clusters))},
                       1e-15, c.name);
    }

    // With a single cluster every responsibility stays 1 through the iterations.
    const auto single = makeVBx(0.07, 0.8, 20, 1e-4, {1.0, 1.0}).cluster(features, {0, 0, 0});
    // The tolerance of 0 is deliberate, since normalising over one cluster has to give exactly 1.
    expectRowsNear(single.gamma, {{1}, {1}, {1}}, 0, "single cluster");
    expectRowsNear({single.pi}, {{1}}, 0, "single cluster");
    EXPECT_EQ(single.hardClusters, (std::vector<Labels>{{0, 0, 0}}));
}

TEST(VBxClustering, SeparatesTwoSpeakersAndStopsOnConvergence) {
    std::mt19937_64 random(12);
    std::normal_distribution<double> noise(0.0, 0.3);
    Rows features;
    Labels labels;
    for (int i = 0; i < 30; ++i) {
        // Every third row belongs to the second speaker, which gives 20 rows against 10.
        const bool second = i % 3 == 2;
        std::vector<double> rho(16);
        for (std::size_t d = 0; d < rho.size(); ++d) {
            // The speakers mirror each other at ±4 in even and ±2 in odd dimensions. Noise of 0.3
            // is far too small to bridge that distance, so the refinement must keep the initial
            // labels.
            rho[d] = (second ? -4.0 : 4.0) * (d % 2 == 0 ? 1.0 : 0.5) + noise(random);
        }
        features.push_back(rho);
        labels.push_back(second ? 1 : 0);
    }
    const auto output = makeVBx(0.07, 0.8, 20, 1e-4, std::vector<double>(16, 2.0)).cluster(features, labels);
    EXPECT_EQ(output.hardClusters, (std::vector<Labels>{labels}));
    EXPECT_GE(output.elbos.size(), 2u);
    EXPECT_LE(output.elbos.size(), 20u);
    // Reaching the limit of 20 says nothing about convergence, so the last change is compared with
    // the tolerance only after an early stop.
    if (output.elbos.size() < 20) {
        const auto n = output.elbos.size();
        EXPECT_LT(std::fabs(output.elbos[n - 1] - output.elbos[n - 2]), 1e-4);
    }
    // The bound n + 1 < size leaves out the last pair, the one allowed to fall below the
    // tolerance. An earlier small change would mean that the loop ran on after it had converged.
    for (std::size_t n = 1; n + 1 < output.elbos.size(); ++n) {
        EXPECT_GE(std::fabs(output.elbos[n] - output.elbos[n - 1]), 1e-4) << "stopped late at " << n;
    }
    EXPECT_NEAR(output.pi[0] + output.pi[1], 1.0, 1e-12);

    // A huge tolerance stops after the second iteration, the first that can compare.
    EXPECT_EQ(makeVBx(0.07, 0.8, 20, 1e9, std::vector<double>(16, 2.0)).cluster(features, labels).elbos.size(), 2u);
}

TEST(VBxClustering, DegenerateInputsAndTheirLogLines) {
    // The capture has to exist before the first call, because the messages are checked by position
    // at the end.
    testing::LogCapture log;
    const auto vbx = makeVBx(1, 1, 3, 1e-4, {1.0, 1.0, 1.0});
    EXPECT_EQ(vbx.cluster({}, {}), VBxOutput{});
    // Rows without dimensions count as empty input and give the same default output as no rows at
    // all.
    EXPECT_EQ(vbx.cluster({{}, {}}, {0, 1}), VBxOutput{});

    // A psi of the wrong length falls back to ones.
    const Rows features{{1.0, 0.0}, {-1.0, 0.5}};
    // The psi has three entries and the features two dimensions, so the result must equal a run
    // with two ones. Equality covers the bounds and weights too.
    const auto fallback = vbx.cluster(features, {0, 1});
    const auto ones = makeVBx(1, 1, 3, 1e-4, {1.0, 1.0}).cluster(features, {0, 1});
    EXPECT_EQ(fallback, ones);
    // Tiny variances are floored rather than divided by.
    const auto floored = makeVBx(1, 1, 3, 1e-4, {0.0, -3.0}).cluster(features, {0, 1});
    // Zero and negative variances both end at the floor of 1e-12, so the two runs agree exactly.
    EXPECT_EQ(floored, makeVBx(1, 1, 3, 1e-4, {1e-12, 1e-12}).cluster(features, {0, 1}));

    const auto messages = log.messages("OfflineVBx");
    // Only the first three lines are fixed; the later runs on the same features add more. The
    // first two calls together account for one line, which puts the psi mismatch second.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "VBx received empty feature vectors");
    EXPECT_EQ(messages[1], "PLDA psi dimension (3) mismatches rho dimension (2); falling back to identity");
    EXPECT_EQ(messages[2], "VBx warm start clusters: 2 histogram: [0: 1, 1: 1]");
}

TEST(VBxOutput, DerivedCounts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Rows gamma;
        std::vector<double> pi;
        std::int64_t numClusters;
        std::int64_t active;
        std::int64_t assigned;
    };
    // An active cluster has a weight strictly above 1e-7; an assigned one is the largest entry of
    // at least one gamma row. In the row with one winner both weights are active, but both gamma
    // rows pick column 0, so the counts are 2 and 1. Without usable gamma rows the assigned count
    // falls back to the active one, and without weights that falls back to numClusters.
    const std::vector<Case> cases{
        {"epsilon itself is inactive", {}, {0.5, 1e-7, 0.5}, 3, 2, 2},
        {"no weights: the cluster count", {}, {}, 4, 4, 4},
        {"NaN weights are inactive", {}, {nan, 0.9}, 2, 1, 1},
        {"ties pick the first column", {{0.5, 0.5}, {0.2, 0.8}}, {0.5, 0.5}, 2, 2, 2},
        {"one winner", {{0.9, 0.1}, {0.8, 0.2}}, {0.5, 0.5}, 2, 2, 1},
        {"NaN never beats the first entry", {{nan, 0.7}, {0.1, nan}}, {0.5, 0.5}, 2, 2, 1},
        {"empty rows fall back to the active count", {{}, {}}, {0.3, 0.3, 0.4}, 3, 3, 3},
    };
    for (const auto& c : cases) {
        // hardClusters stays empty because the counts are derived from the other three fields.
        VBxOutput output;
        output.gamma = c.gamma;
        output.pi = c.pi;
        output.numClusters = c.numClusters;
        EXPECT_EQ(output.activeClusterCount(), c.active) << c.name;
        EXPECT_EQ(output.assignedClusterCount(), c.assigned) << c.name;
    }
}

TEST(SpeakerCountConstraints, ResolvesRequestsIntoBounds) {
    const auto none = std::optional<std::int64_t>{};
    struct Case {
        const char* name;
        std::int64_t available;
        std::optional<std::int64_t> num, min, max;
        ResolvedSpeakerConstraints expected;
    };
    // The expected triple is the exact count, the minimum and the maximum. Bounds of 5 and 2 first
    // lower the minimum to 2; the two are then equal, which fixes the exact count at 2 as well. A
    // missing maximum becomes the available number, and no bound drops below 1.
    const std::vector<Case> cases{
        {"exact count", 10, 3, none, none, {3, 3, 3}},
        {"exact count above the available", 2, 3, none, none, {2, 2, 2}},
        {"exact count wins over bounds", 10, 4, 1, 9, {4, 4, 4}},
        {"upper bound only", 10, none, none, 4, {std::nullopt, 1, 4}},
        {"lower bound only", 10, none, 3, none, {std::nullopt, 3, 10}},
        {"zero lower bound is 1", 10, none, 0, 5, {std::nullopt, 1, 5}},
        {"contradictory bounds", 10, none, 5, 2, {2, 2, 2}},
        {"equal bounds fix the count", 10, none, 3, 3, {3, 3, 3}},
        {"nothing available", 0, none, 2, 4, {1, 1, 1}},
        {"negative exact count", 10, -1, none, none, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeakerCountConstraints::resolve(c.available, c.num, c.min, c.max), c.expected) << c.name;
    }

    // Created after the table loop, so that only the next call is captured and the number of
    // messages can be checked exactly.
    testing::LogCapture log;
    SpeakerCountConstraints::resolve(10, none, 5, 2);
    const auto messages = log.messages("SpeakerCountConstraints");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "minSpeakers (5) > maxSpeakers (2); clamping minSpeakers to 2");
    EXPECT_EQ(messages[1], "Resolved constraints: numSpeakers=2, min=2, max=2");
}

// Builds an outcome as clustering would leave it, with hard labels that agree with gamma. The
// bounds are arbitrary values that let a test see them carried over.
VBxOutput outputWith(Rows gamma, std::vector<double> pi) {
    VBxOutput output;
    output.numClusters = static_cast<std::int64_t>(pi.size());
    Labels hard;
    for (const auto& row : gamma) {
        // max_element returns the first of equal entries, so ties go to the lower column.
        hard.push_back(std::max_element(row.begin(), row.end()) - row.begin());
    }
    output.hardClusters = {hard};
    // The moves come last because the cluster count and the hard labels are read from pi and gamma
    // above.
    output.gamma = std::move(gamma);
    output.pi = std::move(pi);
    output.elbos = {-5.0, -4.0};
    return output;
}

TEST(SpeakerCountConstraints, EnforcementReclustersOnlyOutsideTheBounds) {
    // Six embeddings of three well-separated speakers.
    const Rows embeddings{{1, 0, 0}, {0.9, 0.1, 0}, {0, 1, 0}, {0.1, 0.9, 0}, {0, 0, 1}, {0, 0.1, 0.9}};
    // The rows peak in columns 0, 0, 1, 1, 0, 1, so only two clusters are assigned, while all
    // three weights count as active. This difference drives the checks below.
    const auto twoAssignedThreeActive =
        outputWith({{0.9, 0.05, 0.05}, {0.9, 0.05, 0.05}, {0.1, 0.8, 0.1}, {0.1, 0.8, 0.1}, {0.6, 0.3, 0.1}, {0.2, 0.7, 0.1}},
                   {0.4, 0.4, 0.2});

    EXPECT_EQ(VBxClustering::enforceSpeakerCount(twoAssignedThreeActive, embeddings, std::nullopt), twoAssignedThreeActive);
    // Both counts, 2 and 3, fit into [1, 3], so the outcome comes back unchanged, as it does
    // without constraints.
    EXPECT_EQ(VBxClustering::enforceSpeakerCount(twoAssignedThreeActive, embeddings, ResolvedSpeakerConstraints{std::nullopt, 1, 3}),
              twoAssignedThreeActive);

    testing::LogCapture log;
    // Two assigned clusters lie within [2, 2], so the three active weights decide.
    const auto toTwo = VBxClustering::enforceSpeakerCount(twoAssignedThreeActive, embeddings, ResolvedSpeakerConstraints{2, 2, 2});
    EXPECT_TRUE(toTwo.wasAdjusted);
    // The count recorded is the one that broke the bounds, here the active 3 and not the assigned
    // 2.
    EXPECT_EQ(toTwo.originalClusterCount, 3);
    EXPECT_EQ(toTwo.numClusters, 2);
    EXPECT_EQ(toTwo.centroids.size(), 2u);
    // Only the labels, centroids and counts are replaced. gamma, pi and the bounds still describe
    // the three clusters from before, so their width no longer matches numClusters.
    EXPECT_EQ(toTwo.gamma, twoAssignedThreeActive.gamma);
    EXPECT_EQ(toTwo.pi, twoAssignedThreeActive.pi);
    EXPECT_EQ(toTwo.elbos, twoAssignedThreeActive.elbos);
    // Ties the re-clustering to k-means with 100 iterations, 10 restarts and seed 0. If those
    // settings change in one place, they must change here too.
    EXPECT_EQ(toTwo.hardClusters, (std::vector<Labels>{KMeansClustering::cluster(embeddings, 2, 100, 10, 0).assignments}));
    EXPECT_EQ(log.messages("OfflineVBx"),
              (std::vector<std::string>{"Speaker count 3 outside bounds [2, 2]; re-clustering to 2"}));

    // Five assigned clusters with at most three allowed.
    Rows five;
    for (std::size_t i = 0; i < 6; ++i) {
        std::vector<double> row(5, 0.01);
        // Rows 4 and 5 share the last column, so six rows yield five assigned clusters. Each row
        // sums to 0.96 + 4 × 0.01 = 1.
        row[std::min<std::size_t>(i, 4)] = 0.96;
        five.push_back(row);
    }
    const auto toThree = VBxClustering::enforceSpeakerCount(outputWith(five, {0.2, 0.2, 0.2, 0.2, 0.2}), embeddings,
                                                            ResolvedSpeakerConstraints{std::nullopt, 1, 3});
    // Above the range the target is the maximum, so five clusters become three, and the
    // neighbouring pairs of embeddings end up together.
    EXPECT_EQ(toThree.numClusters, 3);
    EXPECT_EQ(toThree.originalClusterCount, 5);
    EXPECT_EQ(toThree.hardClusters, (std::vector<Labels>{{0, 0, 1, 1, 2, 2}}));

    // Too few speakers: up to the minimum.
    const auto single = outputWith({{1}, {1}, {1}, {1}, {1}, {1}}, {1.0});
    const auto toMinimum = VBxClustering::enforceSpeakerCount(single, embeddings, ResolvedSpeakerConstraints{std::nullopt, 3, 5});
    // Below the range the target is the minimum, 3, and not the maximum of 5.
    EXPECT_EQ(toMinimum.numClusters, 3);
    EXPECT_EQ(toMinimum.originalClusterCount, 1);
}

} // namespace
} // namespace halvenmoor
