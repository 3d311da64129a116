// Clustering about three hours of speech: 5,000 speaker embeddings of dimension 256 drawn around
// a dozen speakers who talk in turns of a few dozen embeddings, as a recording yields them. The
// agglomerative pass should stay well under a second.

#include "Halvenmoor/Diarizer/Clustering/AHCClustering.hpp"
#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Diarizer/Clustering/CentroidLinkage.h"
#include "Halvenmoor/Diarizer/Clustering/KMeansClustering.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace clustering_bench {

// A fixed seed makes calls with the same arguments return the same embeddings within one build, so
// runs compare like with like. speakers must be at least 1, because speakers - 1 would wrap around
// at 0.
std::vector<std::vector<double>> speakerEmbeddings(std::size_t count, std::size_t dimension, std::size_t speakers) {
    std::mt19937_64 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<std::vector<double>> centres(speakers, std::vector<double>(dimension));
    for (auto& centre : centres) {
        for (auto& value : centre) {
            value = gauss(random);
        }
    }
    std::uniform_int_distribution<std::size_t> turnLength(5, 60);
    std::uniform_int_distribution<std::size_t> speaker(0, speakers - 1);
    std::vector<std::vector<double>> embeddings(count, std::vector<double>(dimension));
    std::size_t current = 0;
    std::size_t left = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // left starts at 0, so the first pass draws a speaker. The same speaker may be drawn twice
        // running, which makes a turn longer than 60.
        if (left == 0) {
            current = speaker(random);
            left = turnLength(random);
        }
        --left;
        const auto& centre = centres[current];
        for (std::size_t k = 0; k < dimension; ++k) {
            // With 256 dimensions, two embeddings of one speaker lie about sqrt(256 * 0.72) = 13.6
            // apart, those of different speakers about sqrt(256 * 2.72) = 26.4, so the groups stay
            // distinct despite the noise.
            embeddings[i][k] = centre[k] + 0.6 * gauss(random);
        }
    }
    return embeddings;
}

void BM_CentroidLinkage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t d = 256;
    const auto embeddings = speakerEmbeddings(n, d, 12);
    // The linkage call takes one pointer plus n and d, so the rows are laid end to end, before
    // timing starts.
    std::vector<double> data;
    for (const auto& embedding : embeddings) {
        data.insert(data.end(), embedding.begin(), embedding.end());
    }
    // Joining n points into one cluster takes n - 1 merges, with four doubles for each: 5,000
    // points need 19,996. n must be at least 1.
    std::vector<double> output(4 * (n - 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fastcluster_compute_centroid_linkage(data.data(), n, d, output.data(), output.size()));
    }
}
BENCHMARK(BM_CentroidLinkage)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_AHCClustering(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto embeddings = speakerEmbeddings(n, 256, 12);
    const halvenmoor::AHCClustering clustering{halvenmoor::AppLogger("OfflineAHC"),
                                               halvenmoor::diarizationSignposter()};
    for (auto _ : state) {
        // The nested vectors go in as they are, so whatever cluster does to prepare them is timed
        // too, unlike the flattening in BM_CentroidLinkage.
        benchmark::DoNotOptimize(clustering.cluster(embeddings, 0.6));
    }
}
BENCHMARK(BM_AHCClustering)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_KMeans(benchmark::State& state) {
    const auto embeddings = speakerEmbeddings(5000, 256, 12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvenmoor::KMeansClustering::cluster(embeddings, 12, 100, 10, 0));
    }
}
BENCHMARK(BM_KMeans)->Unit(benchmark::kMillisecond);

} // namespace clustering_bench
