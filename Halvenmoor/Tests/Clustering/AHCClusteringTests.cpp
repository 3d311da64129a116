/*
 * Checks that clustering turns a list of embeddings and a distance threshold into one label per
 * embedding, numbered by first appearance. Expected labels follow from the geometry: embeddings
 * are compared by direction, so distances between them lie in [0, 2] and the threshold decides
 * which merges count. Small literal inputs cover the edge cases and generated clouds cover
 * realistic groupings. Two tests also read the log, to fix what is reported when a threshold is
 * corrected or the linkage fails.
 */
#include "Halvenmoor/Diarizer/Clustering/AHCClustering.hpp"
#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"

#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace halvenmoor {
namespace {

using Embeddings = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

// The category given to the logger must match the one the log tests ask for, or their message
// lists would come back empty.
AHCClustering makeClustering() {
    return AHCClustering{AppLogger("OfflineAHC"), diarizationSignposter()};
}

/// `count` embeddings scattered around each centre, interleaved centre by centre.
Embeddings around(const Embeddings& centres, std::size_t count, double spread, std::uint64_t seed) {
    // A fixed seed makes the clouds repeatable with a given standard library, but the normal
    // distribution's exact output may differ between libraries, so expectations must depend on
    // cluster separation and not on particular values.
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, spread);
    Embeddings embeddings;
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& centre : centres) {
            auto embedding = centre;
            for (auto& value : embedding) {
                value += noise(random);
            }
            embeddings.push_back(embedding);
        }
    }
    return embeddings;
}

// Returns unit vectors along the coordinate axes. Two different ones lie √2, about 1.414, apart,
// far beyond the 0.6 threshold used with them.
Embeddings axes(std::size_t dimension) {
    Embeddings result(dimension, std::vector<double>(dimension, 0.0));
    for (std::size_t i = 0; i < dimension; ++i) {
        result[i][i] = 1.0;
    }
    return result;
}

TEST(AHCClustering, SmallInputsAndThresholdsGiveTheKnownLabels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Embeddings embeddings;
        double threshold;
        Labels expected;
    };
    // Orthogonal directions are about 1.414 apart, so threshold 1 splits them and 1.5 joins them.
    // The NaN case needs its two directions to differ slightly, by about 0.001: a threshold of 0
    // still joins identical points, so equal ones could not show that merging has stopped.
    const std::vector<Case> cases{
        {"no embeddings", {}, 0.5, {}},
        {"empty embeddings form one cluster", {{}, {}, {}}, 0.5, {0, 0, 0}},
        {"a single point", {{0.3, -0.2}}, 0.5, {0}},
        {"identical points", {{1, 2}, {1, 2}}, 0.5, {0, 0}},
        {"scale does not matter", {{1, 2}, {10, 20}, {-3, 0.5}}, 0.1, {0, 0, 1}},
        {"orthogonal, threshold 1", {{1, 0}, {0, 1}}, 1.0, {0, 1}},
        {"orthogonal, threshold 1.5", {{1, 0}, {0, 1}}, 1.5, {0, 0}},
        {"negative threshold acts as 0", {{1, 0}, {1, 0}, {0, 1}}, -1.0, {0, 0, 1}},
        {"NaN threshold acts as 0", {{1, 0}, {0.999, 0.001}}, nan, {0, 1}},
        {"threshold above 2 acts as 2", {{1, 0}, {-1, 0}, {0, 1}}, 5.0, {0, 0, 0}},
        {"zero vectors stay together", {{0, 0}, {0, 0}, {1, 0}}, 0.5, {0, 0, 1}},
        {"labels follow first appearance", {{0, 1}, {1, 0}, {0, 1}, {1, 0}}, 0.5, {0, 1, 0, 1}},
        {"short embeddings read as zero-padded", {{1, 0, 0}, {1}, {0, 0, 1, 7}}, 0.5, {0, 0, 1}},
    };
    const auto clustering = makeClustering();
    for (const auto& c : cases) {
        EXPECT_EQ(clustering.cluster(c.embeddings, c.threshold), c.expected) << c.name;
    }
}

TEST(AHCClustering, OutOfRangeThresholdsAreCorrectedWithAWarning) {
    const auto clustering = makeClustering();
    const Embeddings two{{1, 0}, {0, 1}};
    testing::LogCapture log;
    clustering.cluster(two, -1.0);
    clustering.cluster(two, 5.0);
    clustering.cluster(two, std::numeric_limits<double>::quiet_NaN());
    // The upper bound itself is in range, so four calls leave three messages.
    clustering.cluster(two, 2.0);
    EXPECT_EQ(log.messages("OfflineAHC"), (std::vector<std::string>{
                                              "Clustering threshold -1.0 outside [0, 2]; clamping",
                                              "Clustering threshold 5.0 outside [0, 2]; clamping",
                                              "Clustering threshold is NaN; disabling AHC merging",
                                          }));
}

TEST(AHCClustering, FindsSyntheticSpeakers) {
    const std::size_t dimension = 16;
    const Embeddings speakers = axes(dimension);
    const Embeddings three{speakers[0], speakers[1], speakers[2]};
    struct Case {
        const char* name;
        Embeddings embeddings;
        double threshold;
        Labels expected;
    };
    // Well separated: three speakers on orthogonal axes, tight clouds.
    Labels threeSpeakers;
    for (int i = 0; i < 20; ++i) {
        threeSpeakers.insert(threeSpeakers.end(), {0, 1, 2});
    }
    // Touching: two runs of four points on the unit circle, about 0.01 rad apart within a run,
    // with a gap of 0.029 rad between the runs, nearly as wide as a run itself. Each run first
    // forms two pairs (heights 0.009 and 0.010), closes up at about 0.0215, and only then are the
    // two run centroids, about 0.06 apart, joined.
    Embeddings touching;
    for (const double angle : {0.0, 0.010, 0.022, 0.031, 0.060, 0.070, 0.082, 0.091}) {
        touching.push_back({std::cos(angle), std::sin(angle)});
    }
    // One outlier far from a single tight speaker.
    Embeddings withOutlier = around({speakers[3]}, 12, 0.02, 5);
    // The outlier goes into the middle of the cloud, so the points after it must return to label 0
    // instead of starting a new cluster.
    withOutlier.insert(withOutlier.begin() + 6, speakers[9]);
    Labels outlierLabels(13, 0);
    outlierLabels[6] = 1;

    // The three cuts of the touching runs fall between merge heights: 0.015 lies above the pairs
    // (0.010) but below the closed runs (0.0215), 0.04 lies below the final join (about 0.06), and
    // 0.07 lies above it.
    const std::vector<Case> cases{
        {"well separated", around(three, 20, 0.03, 1), 0.6, threeSpeakers},
        {"touching, cut between the runs", touching, 0.04, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"touching, cut above the runs", touching, 0.07, Labels(8, 0)},
        {"touching, cut inside the runs", touching, 0.015, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"one outlier", withOutlier, 0.6, outlierLabels},
        {"identical points", Embeddings(7, {0.2, 0.4, 0.1}), 0.0, Labels(7, 0)},
    };
    const auto clustering = makeClustering();
    for (const auto& c : cases) {
        EXPECT_EQ(clustering.cluster(c.embeddings, c.threshold), c.expected) << c.name;
    }
}

TEST(AHCClustering, FailedLinkageLeavesEveryEmbeddingOnItsOwn) {
    const auto clustering = makeClustering();
    testing::LogCapture log;
    // The first and third embeddings are identical and would share a label at 0.5, so three
    // separate labels show that the fallback was taken. Status 5 is also what the linkage tests
    // expect for NaN data.
    const Embeddings broken{{1, 0}, {std::numeric_limits<double>::infinity(), 1}, {1, 0}};
    EXPECT_EQ(clustering.cluster(broken, 0.5), (Labels{0, 1, 2}));
    EXPECT_EQ(log.messages("OfflineAHC"), (std::vector<std::string>{"fastcluster failed with status 5"}));
}

} // namespace
} // namespace halvenmoor
