/*
 * Turns a set of embeddings into one cluster number each. cluster() answers the trivial inputs
 * itself, then copies the embeddings into one flat row-major buffer of unit vectors and hands it
 * to the linkage routine, which fills a table of merges. cutDendrogram() walks that table from the
 * last merge downwards and turns it into labels. The threshold is brought into range before the
 * cut, because the cut compares merge heights with it directly.
 */
#include "Halvenmoor/Diarizer/Clustering/AHCClustering.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Diarizer/Clustering/CentroidLinkage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <unordered_map>

namespace halvenmoor {

namespace {

std::vector<std::int64_t> cutDendrogram(const std::vector<double>& rows, std::size_t n, double threshold) {
    constexpr std::int64_t unassigned = -1;
    std::vector<std::int64_t> labels(n, unassigned);
    // Nodes below n are the points and row i describes node n + i, so the last merge is node 2n -
    // 2: with n = 3 the root is 4, held in row 1. An n of 0 would wrap around; the caller returns
    // before that.
    const std::size_t root = 2 * n - 2;
    auto child = [&](std::size_t node, int which) {
        return static_cast<std::size_t>(rows[4 * (node - n) + static_cast<std::size_t>(which)]);
    };
    // Children always carry smaller numbers than their parent; anything else is not followed.

    std::int64_t next = 0;
    std::vector<std::size_t> walk{root};
    std::vector<std::size_t> below;
    while (!walk.empty()) {
        const std::size_t node = walk.back();
        walk.pop_back();
        if (node < n) {
            if (labels[node] == unassigned) {
                labels[node] = next++;
            }
            continue;
        }
        const double height = rows[4 * (node - n) + 2];
        const std::size_t smaller = child(node, 0);
        const std::size_t larger = child(node, 1);
        // The topmost merge within the threshold claims its whole subtree. Heights further down
        // are not looked at again, which matters because centroid linkage can put a lower merge at
        // a greater height than its parent.
        if (height <= threshold) {
            const std::int64_t label = next++;
            below.assign({node});
            while (!below.empty()) {
                const std::size_t inner = below.back();
                below.pop_back();
                if (inner < n) {
                    labels[inner] = label;
                } else {
                    for (int which = 0; which < 2; ++which) {
                        if (child(inner, which) < inner) {
                            below.push_back(child(inner, which));
                        }
                    }
                }
            }
        } else {
            // Larger-numbered child first.
            if (smaller < node) {
                walk.push_back(smaller);
            }
            if (larger < node) {
                walk.push_back(larger);
            }
        }
    }
    // Points the walk never reached, because a child number was not followed, each get a cluster
    // of their own.
    for (auto& label : labels) {
        if (label == unassigned) {
            label = next++;
        }
    }

    // Labels so far follow the order of the walk; this renumbers them by position, so 2, 0, 2, 1
    // becomes 0, 1, 0, 2.
    std::unordered_map<std::int64_t, std::int64_t> renumbered;
    for (auto& label : labels) {
        const auto [it, inserted] = renumbered.try_emplace(label, static_cast<std::int64_t>(renumbered.size()));
        label = it->second;
    }
    return labels;
}

} // namespace

std::vector<std::int64_t> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddings,
                                                 double threshold) const {
    const std::size_t n = embeddings.size();
    if (n == 0) {
        return {};
    }
    const std::size_t d = embeddings.front().size();
    if (d == 0) {
        return std::vector<std::int64_t>(n, 0);
    }
    if (n == 1) {
        return {0};
    }
    auto interval = signposter.beginInterval("Agglomerative Hierarchical Clustering");

    // Embeddings must all be as long as the first; a shorter one is read as if padded with zeros
    // and a longer one is cut, so that a broken caller never reads past the end.
    std::vector<double> data(n * d, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& embedding = embeddings[i];
        const std::size_t length = std::min(d, embedding.size());
        double sumOfSquares = 0;
        for (std::size_t k = 0; k < length; ++k) {
            sumOfSquares += embedding[k] * embedding[k];
        }
        // An all-zero embedding stays zero instead of being divided by zero.
        const double scale = sumOfSquares > 0 ? 1.0 / std::sqrt(sumOfSquares) : 0.0;
        for (std::size_t k = 0; k < length; ++k) {
            data[i * d + k] = embedding[k] * scale;
        }
    }

    // n points take n - 1 merges of four values each: smaller child, larger child, height and
    // cluster size.
    std::vector<double> rows(4 * (n - 1));
    const std::uint32_t status = fastcluster_compute_centroid_linkage(data.data(), n, d, rows.data(), rows.size());
    if (status != 0) {
        logger.error("fastcluster failed with status " + std::to_string(status));
        std::vector<std::int64_t> own(n);
        std::iota(own.begin(), own.end(), 0);
        return own;
    }

    // NaN needs its own test, since it fails both range comparisons below. At 0, embeddings
    // pointing the same way can still be joined.
    if (std::isnan(threshold)) {
        logger.warning("Clustering threshold is NaN; disabling AHC merging");
        threshold = 0;
    } else if (threshold < 0 || threshold > 2) {
        logger.warning("Clustering threshold " + decimalText(threshold) + " outside [0, 2]; clamping");
        threshold = std::clamp(threshold, 0.0, 2.0);
    }
    return cutDendrogram(rows, n, threshold);
}

} // namespace halvenmoor
