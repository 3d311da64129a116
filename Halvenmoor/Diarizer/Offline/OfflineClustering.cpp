// The clustering half of an offline run: agglomerative clustering of the embeddings, VBx on their
// PLDA projections, speaker-count constraints, centroids, the (per-window constrained) assignment,
// reconstruction of timed segments, exports and timings.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerManager.hpp"

#include "Halvenmoor/Assignment/SimilarityAssignment.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp" // decimalText
#include "Halvenmoor/Diarizer/Clustering/AHCClustering.hpp"
#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Diarizer/Clustering/SpeakerCountConstraints.hpp"
#include "Halvenmoor/Diarizer/Clustering/VBxClustering.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineEmbeddingExtractor.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineReconstruction.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<double>>;

namespace {


// Rejects NaN and both infinities; an empty vector passes.
bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

/// Indices of the embeddings whose values are all finite, ascending.
std::vector<std::size_t> validIndices(const std::vector<TimedEmbedding>& timed) {
    std::vector<std::size_t> valid;
    for (std::size_t index = 0; index < timed.size(); ++index)
        if (allFinite(timed[index].embedding256)) valid.push_back(index);
    return valid;
}

/// One centroid per distinct label, in ascending label order: the mean of its embeddings.
Rows centroidsFromLabels(const Rows& embeddings, const std::vector<std::int64_t>& labels) {
    // Labels that do not pair up one to one with the embeddings give no centroids, and callers
    // treat the empty result as a cue to fall back.
    if (embeddings.empty() || labels.size() != embeddings.size()) return {};
    // The map sorts the labels and closes gaps: labels 5, 2, 5 give two rows, the first for label
    // 2 and the second for label 5. A row's position is therefore not its label.
    std::map<std::int64_t, std::pair<std::vector<double>, double>> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto& [sum, count] = sums[labels[i]];
        // The sum grows to the longest embedding seen under the label; a shorter one adds nothing
        // to the missing positions but still counts in the mean.
        sum.resize(std::max(sum.size(), embeddings[i].size()), 0.0);
        for (std::size_t j = 0; j < embeddings[i].size(); ++j) sum[j] += embeddings[i][j];
        count += 1;
    }
    Rows centroids;
    for (auto& [label, entry] : sums) {
        for (double& value : entry.first) value /= entry.second;
        centroids.push_back(std::move(entry.first));
    }
    return centroids;
}

/// Centroids of the adjusted clustering when it has them; else the responsibility-weighted means
/// of the active VBx clusters; else those of the agglomerative labels.
Rows centroidsFromVBx(const Rows& embeddings, const VBxOutput& vbx, const std::vector<std::int64_t>& labels) {
    if (embeddings.empty()) return {};
    if (vbx.wasAdjusted && !vbx.centroids.empty()) return vbx.centroids;
    Rows centroids;
    // Row i of gamma belongs to embeddings[i], so the caller must pass the same filtered list that
    // VBx clustered.
    const std::size_t rows = std::min(embeddings.size(), vbx.gamma.size());
    for (std::size_t k = 0; k < vbx.pi.size(); ++k) {
        // The negated comparison also skips a weight that is NaN.
        if (!(vbx.pi[k] > VBxOutput::activeClusterEpsilon)) continue;
        std::vector<double> centroid(embeddings.front().size(), 0.0);
        double weight = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            // A gamma row too short for cluster k counts as no responsibility.
            const double gamma = k < vbx.gamma[i].size() ? vbx.gamma[i][k] : 0.0;
            if (!(gamma > 0)) continue;
            // Dividing by the summed weight below makes this a mean: values 2 and 6 with
            // responsibilities 0.75 and 0.25 add up to 3, and the weight of 1 leaves it at 3.
            for (std::size_t j = 0; j < std::min(centroid.size(), embeddings[i].size()); ++j)
                centroid[j] += gamma * embeddings[i][j];
            weight += gamma;
        }
        // A cluster that no embedding supports keeps a zero centroid instead of dividing by zero.
        // Its cosine with a finite embedding is then 0.
        if (weight > 0)
            for (double& value : centroid) value /= weight;
        else
            std::fill(centroid.begin(), centroid.end(), 0.0);
        // Skipped clusters leave no gap, so the index of a centroid can differ from its VBx
        // cluster number. Later assignments refer to these centroid positions.
        centroids.push_back(std::move(centroid));
    }
    return centroids.empty() ? centroidsFromLabels(embeddings, labels) : centroids;
}

// Gives every embedding the label 0, which yields a single centroid: the plain mean of them all.
Rows meanCentroid(const Rows& embeddings) {
    if (embeddings.empty()) return {};
    return centroidsFromLabels(embeddings, std::vector<std::int64_t>(embeddings.size(), 0));
}

// Scales to length 1. A zero vector, or one whose squared length is NaN, comes back unchanged
// because the comparison fails.
std::vector<double> unit(std::vector<double> vector) {
    const double squared = std::inner_product(vector.begin(), vector.end(), vector.begin(), 0.0);
    if (squared > 0) {
        const double norm = std::sqrt(squared);
        for (double& value : vector) value /= norm;
    }
    return vector;
}

// One row per embedding and one column per centroid. Both sides are scaled to length 1, the
// centroids once up front, so a plain dot product is the cosine. An empty embedding or a centroid
// of another width scores 0 rather than reading past an end.
Rows cosineMatrix(const Rows& embeddings, const Rows& centroids) {
    Rows units;
    for (const auto& centroid : centroids) units.push_back(unit(centroid));
    Rows matrix;
    for (const auto& embedding : embeddings) {
        const auto e = unit(embedding);
        std::vector<double> row;
        for (const auto& c : units)
            row.push_back(e.empty() || c.size() != e.size() ? 0.0 : std::inner_product(e.begin(), e.end(), c.begin(), 0.0));
        matrix.push_back(std::move(row));
    }
    return matrix;
}

// Gives each embedding its nearest centroid, independently of the others in its chunk. The result
// has one entry per embedding, in order, even without centroids, when all go to cluster 0.
std::vector<std::int64_t> assignByCosine(const Rows& embeddings, const Rows& centroids) {
    if (embeddings.empty()) return {};
    if (centroids.empty()) return std::vector<std::int64_t>(embeddings.size(), 0);
    std::vector<std::int64_t> assignments;
    for (const auto& row : cosineMatrix(embeddings, centroids)) {
        std::int64_t best = -1; // the first largest number; a row of non-numbers gives 0
        // The strict comparison keeps the earlier of two equal scores: a row of 0.2, NaN, 0.7, 0.7
        // gives 2.
        for (std::size_t k = 0; k < row.size(); ++k)
            if (!std::isnan(row[k]) && (best < 0 || row[k] > row[static_cast<std::size_t>(best)]))
                best = static_cast<std::int64_t>(k);
        assignments.push_back(std::max<std::int64_t>(best, 0));
    }
    return assignments;
}

// Spreads the flat assignments over a table of chunks by local speakers for the reconstruction.
// Cells that no embedding fills stay at -2, and if two embeddings share a chunk and speaker the
// later one wins.
std::vector<std::vector<std::int64_t>> chunkSpeakerClusterMatrix(const SegmentationOutput& segmentation,
                                                                 const std::vector<TimedEmbedding>& timed,
                                                                 const std::vector<std::int64_t>& assignments,
                                                                 std::size_t centroidCount) {
    std::vector<std::vector<std::int64_t>> matrix(
        static_cast<std::size_t>(std::max<std::int64_t>(0, segmentation.numChunks)),
        std::vector<std::int64_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, segmentation.numSpeakers)), -2));
    for (std::size_t i = 0; i < std::min(timed.size(), assignments.size()); ++i) {
        const auto chunk = timed[i].chunkIndex;
        const auto speaker = timed[i].speakerIndex;
        // Indices outside the segmentation are skipped, since they would address cells beyond the
        // table.
        if (chunk < 0 || chunk >= segmentation.numChunks || speaker < 0 || speaker >= segmentation.numSpeakers) continue;
        // A negative cluster or one without a centroid leaves its cell at -2, so every cluster
        // number in the table is a valid centroid index.
        if (assignments[i] < 0 || assignments[i] >= static_cast<std::int64_t>(centroidCount)) continue;
        matrix[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(speaker)] = assignments[i];
    }
    return matrix;
}

// Clusters count from 0 and the ids from 1, so cluster 0 becomes S1.
std::string speakerId(std::int64_t cluster) { return "S" + std::to_string(cluster + 1); }

} // namespace

// Clusters only the finite embeddings, but then assigns all of them to the resulting centroids, so
// that assignments stay parallel to the timed embeddings. The centroids come from the first source
// that yields some: adjusted VBx, weighted VBx, agglomerative labels, overall mean.
// Reconstruction, the optional outputs and the timings follow.
DiarizationResult OfflineDiarizerManager::cluster(const PreparedDiarization& prepared) const {
    const auto models = this->models(); // read once: a set installed meanwhile serves later calls
    if (!models) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const auto started = Clock::now();
    const PLDATransform transform(models->pldaRhoModel, models->pldaPsi);
    const auto& timed = prepared.timedEmbeddings;
    if (timed.empty()) throw OfflineDiarizationError::noSpeechDetected();

    // Both lists run parallel to timed; the embeddings are widened to double for the clustering
    // arithmetic.
    Rows embeddings;
    Rows rhos;
    for (const auto& embedding : timed) {
        embeddings.emplace_back(embedding.embedding256.begin(), embedding.embedding256.end());
        rhos.push_back(embedding.rho128);
    }
    const auto clusteringStarted = Clock::now();
    const auto valid = validIndices(timed);
    if (valid.empty())
        throw OfflineDiarizationError::processingFailed("every one of the " + std::to_string(timed.size()) +
                                                        " speaker embeddings holds a non-finite value");
    // Compact copies without the rejected entries. The labels and the VBx responsibilities index
    // these lists, not timed.
    Rows validEmbeddings;
    Rows validRhos;
    for (const std::size_t index : valid) {
        validEmbeddings.push_back(embeddings[index]);
        validRhos.push_back(rhos[index]);
    }
    logger_.debug("Clustering will use " + std::to_string(valid.size()) + "/" + std::to_string(timed.size()) +
                  " embeddings (NaN filtered)");

    std::vector<std::int64_t> labels;
    if (validEmbeddings.size() >= 2) {
        const AHCClustering ahc{AppLogger("OfflineAHC"), diarizationSignposter()};
        labels = ahc.cluster(validEmbeddings, config_.clustering.threshold);
    } else {
        // A lone embedding needs no clustering and forms cluster 0.
        labels.assign(validEmbeddings.size(), 0);
    }

    VBxOutput vbx;
    const auto& c = config_.clustering;
    if (!validRhos.empty() && !labels.empty()) {
        // Stays empty when no speaker count was configured. Otherwise the limits are resolved
        // against the number of valid embeddings, not the number of all of them.
        std::optional<ResolvedSpeakerConstraints> constraints;
        if (c.numSpeakers || c.minSpeakers || c.maxSpeakers)
            constraints = SpeakerCountConstraints::resolve(static_cast<std::int64_t>(validEmbeddings.size()),
                                                           c.numSpeakers, c.minSpeakers, c.maxSpeakers);
        const VBxClustering clustering{config_, transform};
        // The agglomerative labels are the starting point for VBx, and the requested speaker count
        // is applied to its result afterwards. An adjustment shows in wasAdjusted, which steers
        // both the choice of centroids and the way of assigning below.
        vbx = VBxClustering::enforceSpeakerCount(clustering.cluster(validRhos, labels), validEmbeddings, constraints);
    } else {
        vbx.hardClusters = {labels};
        // Labels count from 0, so the largest plus one is the cluster count: labels 0, 2, 1 give
        // 3.
        vbx.numClusters = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
    }

    // Taken from all embeddings, so that entry i matches row i of the cosine matrix below.
    std::vector<std::int64_t> chunkIndices;
    for (const auto& embedding : timed) chunkIndices.push_back(embedding.chunkIndex);
    Rows centroids = centroidsFromVBx(validEmbeddings, vbx, labels);
    if (centroids.empty()) centroids = meanCentroid(embeddings);

    // The per-chunk assignment needs the option switched on, a clustering whose speaker count was
    // not adjusted, and at least two centroids to choose between. In all other cases each
    // embedding simply takes its nearest centroid.
    const std::vector<std::int64_t> assignments =
        c.constrainedAssignment && !vbx.wasAdjusted && centroids.size() >= 2
            ? assignClustersPerChunk(cosineMatrix(embeddings, centroids), chunkIndices)
            : assignByCosine(embeddings, centroids);
    const auto chunkMatrix = chunkSpeakerClusterMatrix(prepared.segmentation, timed, assignments, centroids.size());
    // The clustering time ends here; reconstruction and exports count as post-processing.
    const double clusteringSeconds = platform::secondsSince(clusteringStarted);
    if (assignments.empty()) {
        logger_.debug("Clustering completed in " + decimalText(clusteringSeconds) + "s with no assignments");
    } else {
        // The map puts the clusters in ascending order in the log text, as in "0: 12, 1: 7".
        std::map<std::int64_t, std::int64_t> histogram;
        for (const auto assignment : assignments) ++histogram[assignment];
        std::string text;
        for (const auto& [cluster, count] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(cluster) + ": " + std::to_string(count);
        logger_.debug("Clustering completed in " + decimalText(clusteringSeconds) + "s with " +
                      std::to_string(centroids.size()) + " centroids (assignment histogram: [" + text + "])");
    }

    // Stays empty when re-embedding is off or there is no centroid to compare a new embedding
    // with.
    SpanReembedding reembed;
    if (config_.zeroVoteReembed.enabled && !centroids.empty()) {
        auto extractor = std::make_shared<const OfflineEmbeddingExtractor>(models->fbankModel, models->embeddingModel,
                                                                           transform, config_);
        // The lambda holds the extractor through a shared pointer and its own copy of the audio
        // source handle, so it does not refer to locals of this block, which ends before
        // buildSegments runs.
        reembed = [extractor, source = prepared.audioSource](double start, double end) -> std::optional<std::vector<float>> {
            try {
                return extractor->embedSpan(*source, start, end);
            } catch (const std::exception&) {
                // A span that cannot be embedded yields no value, so its exception does not end
                // the whole run.
                return std::nullopt;
            }
        };
    }
    const OfflineReconstruction reconstruction{config_};
    auto segments = reconstruction.buildSegments(prepared.segmentation, chunkMatrix, centroids, reembed);
    // Must be built before the segments are moved into the result below.
    auto speakerDatabase = OfflineReconstruction::buildSpeakerDatabase(segments);

    // Nothing here catches its exceptions, so a failed export ends the call without a result.
    if (const auto& path = config_.exportOptions.embeddingsPath) exportEmbeddings(timed, assignments, *path);
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    if (config_.exposeChunkEmbeddings) chunkEmbeddings = buildPublicChunkEmbeddings(timed, assignments);

    const double wall = platform::secondsSince(started);
    const double s = prepared.segmentationSeconds;
    const double m = prepared.embeddingExtractionSeconds;
    // What remains of both halves' wall time after the three measured stages: 10 s of preparation
    // and 4 s here, less 5, 3 and 2, leave 4 s. The lower bound of 0 covers stage times that add
    // up to more than the wall time, as overlapping stages would.
    const double postProcessing = std::max(0.0, prepared.prepareWallSeconds + wall - s - m - clusteringSeconds);
    return DiarizationResult{std::move(segments), std::move(speakerDatabase), std::move(chunkEmbeddings),
                             PipelineTimings(models->compilationDuration, prepared.audioLoadingSeconds, s, m,
                                             clusteringSeconds, postProcessing)};
}

void OfflineDiarizerManager::exportEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                              const std::vector<std::int64_t>& assignments,
                                              const std::string& path) const {
    // The ordered variant writes the keys in the order they are set below instead of
    // alphabetically.
    nlohmann::ordered_json payload = nlohmann::ordered_json::array();
    for (std::size_t index = 0; index < timedEmbeddings.size(); ++index) {
        const auto& embedding = timedEmbeddings[index];
        // JSON has no notation for NaN or infinity, and the library would write null in their
        // place. The first such entry throws, before the target file is touched.
        const bool finite = std::isfinite(embedding.startTime) && std::isfinite(embedding.endTime) &&
                            allFinite(embedding.embedding256) &&
                            std::all_of(embedding.rho128.begin(), embedding.rho128.end(),
                                        [](double value) { return std::isfinite(value); });
        if (!finite)
            throw platform::JsonError("The chunk embedding at position " + std::to_string(index) +
                                      " holds a number that is not finite");
        nlohmann::ordered_json object;
        object["chunkIndex"] = embedding.chunkIndex;
        object["speakerIndex"] = embedding.speakerIndex;
        object["startFrame"] = embedding.startFrame;
        object["endFrame"] = embedding.endFrame;
        object["startTime"] = embedding.startTime;
        object["endTime"] = embedding.endTime;
        object["embedding256"] = embedding.embedding256;
        object["rho128"] = embedding.rho128;
        // An embedding beyond the end of the assignments is exported with cluster -1.
        object["cluster"] = index < assignments.size() ? assignments[index] : std::int64_t{-1};
        payload.push_back(std::move(object));
    }
    // Through a temporary file beside the target: a failed write leaves the earlier file whole.
    platform::writeFileAtomically(std::filesystem::path(path), payload.dump());
    logger_.info("Exported " + std::to_string(timedEmbeddings.size()) + " embeddings to " + path);
}

std::vector<ChunkEmbedding> OfflineDiarizerManager::buildPublicChunkEmbeddings(
    const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments) const {
    // The two lists are paired by index alone, so with unequal lengths a speaker could land on the
    // wrong embedding. Nothing is returned in that case, not even the part that would match.
    if (timedEmbeddings.size() != assignments.size()) {
        logger_.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(timedEmbeddings.size()) +
                        ") != assignments.count (" + std::to_string(assignments.size()) +
                        "); chunkEmbeddings will be empty");
        return {};
    }
    std::vector<ChunkEmbedding> chunks;
    chunks.reserve(timedEmbeddings.size());
    for (std::size_t index = 0; index < timedEmbeddings.size(); ++index) {
        const auto& embedding = timedEmbeddings[index];
        // One entry per embedding in the original order, including those left out of the
        // clustering, since they were assigned a speaker as well.
        chunks.push_back(ChunkEmbedding{speakerId(assignments[index]), embedding.chunkIndex, embedding.speakerIndex,
                                        embedding.startTime, embedding.endTime, embedding.embedding256,
                                        embedding.rho128});
    }
    return chunks;
}

} // namespace halvenmoor
