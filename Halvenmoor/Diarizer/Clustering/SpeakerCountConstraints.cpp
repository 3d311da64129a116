/*
 * Turns optional speaker-count requests into one consistent range, and holds a finished clustering
 * to such a range. A result whose counts fit passes through unchanged. Otherwise the embeddings
 * are clustered afresh by k-means with the nearer bound as target, and the new labels and
 * centroids replace the old ones.
 */
#include "Halvenmoor/Diarizer/Clustering/SpeakerCountConstraints.hpp"

#include "Halvenmoor/Diarizer/Clustering/KMeansClustering.hpp"
#include "Halvenmoor/Diarizer/Clustering/VBxClustering.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <algorithm>
#include <string>

namespace halvenmoor {

namespace {

const AppLogger& constraintsLogger() {
    static const AppLogger logger("SpeakerCountConstraints");
    return logger;
}

const AppLogger& enforcementLogger() {
    static const AppLogger logger("OfflineVBx");
    return logger;
}

} // namespace

ResolvedSpeakerConstraints SpeakerCountConstraints::resolve(std::int64_t availableCount,
                                                            std::optional<std::int64_t> numSpeakers,
                                                            std::optional<std::int64_t> minSpeakers,
                                                            std::optional<std::int64_t> maxSpeakers) {
    std::int64_t upper = numSpeakers ? *numSpeakers : maxSpeakers ? *maxSpeakers : availableCount;
    // The cap by availableCount comes first and the floor of 1 last, so the bound is at least 1
    // even when nothing is available.
    upper = std::max<std::int64_t>(std::min(upper, availableCount), 1);
    std::int64_t lower = numSpeakers ? *numSpeakers : minSpeakers ? *minSpeakers : 1;
    lower = std::max<std::int64_t>(std::min(lower, availableCount), 1);
    // Only separate minimum and maximum values can cross, since an exact count sets both bounds
    // alike. With 5 available, a minimum of 8 and a maximum of 3 become 5 and 3, so both end at 3
    // and the count is then fixed at 3.
    if (upper < lower) {
        constraintsLogger().warning("minSpeakers (" + std::to_string(lower) + ") > maxSpeakers (" + std::to_string(upper) +
                                    "); clamping minSpeakers to " + std::to_string(upper));
        lower = upper;
    }
    ResolvedSpeakerConstraints resolved;
    resolved.minSpeakers = lower;
    resolved.maxSpeakers = upper;
    if (numSpeakers || lower == upper) {
        resolved.numSpeakers = lower;
    }
    constraintsLogger().debug("Resolved constraints: numSpeakers=" +
                              (resolved.numSpeakers ? std::to_string(*resolved.numSpeakers) : std::string("nil")) +
                              ", min=" + std::to_string(lower) + ", max=" + std::to_string(upper));
    return resolved;
}

VBxOutput VBxClustering::enforceSpeakerCount(const VBxOutput& output, const std::vector<std::vector<double>>& embeddings,
                                             const std::optional<ResolvedSpeakerConstraints>& constraints) {
    if (!constraints) {
        return output;
    }
    const std::int64_t low = constraints->minSpeakers;
    const std::int64_t high = constraints->maxSpeakers;
    auto within = [&](std::int64_t count) { return count >= low && count <= high; };
    const std::int64_t assigned = output.assignedClusterCount();
    // The active count is consulted only when the assigned count fits, so either can trigger
    // re-clustering. With bounds 2 to 4, 3 assigned but 1 active gives 1 and a target of 2.
    const std::int64_t detected = within(assigned) ? output.activeClusterCount() : assigned;
    if (within(detected)) {
        return output;
    }
    const std::int64_t target = detected < low ? low : high;
    enforcementLogger().info("Speaker count " + std::to_string(detected) + " outside bounds [" + std::to_string(low) +
                             ", " + std::to_string(high) + "]; re-clustering to " + std::to_string(target));
    // The constant seed makes repeated calls on the same embeddings agree.
    auto kmeans = KMeansClustering::cluster(embeddings, target, 100, 10, 0);

    VBxOutput adjusted;
    // These three values still describe the clustering before the adjustment.
    adjusted.gamma = output.gamma;
    adjusted.pi = output.pi;
    adjusted.elbos = output.elbos;
    adjusted.hardClusters = {std::move(kmeans.assignments)};
    adjusted.centroids = std::move(kmeans.centroids);
    adjusted.numClusters = target;
    adjusted.wasAdjusted = true;
    adjusted.originalClusterCount = detected;
    return adjusted;
}

} // namespace halvenmoor
