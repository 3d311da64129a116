/*
 * Works in passes over one global frame grid, each pass reading the per-frame tables filled before
 * it: window weights become activity, coverage and per-cluster scores, these give a speaker count,
 * and the count picks the active clusters whose runs are cut into segments. The segments then go
 * through mergeGaps and finalizeSegments, which may end in makeExclusive. Merging comes before the
 * length filter, so short pieces that join across a small gap can survive it. A cluster index is a
 * position in `centroids` throughout. The speaker database is computed separately, from segments
 * handed in by the caller.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineReconstruction.hpp"

#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace halvenmoor {

using offline_internal::formatText;

namespace {

// Brings a mean score into 0 to 1: 1.3 becomes 1 and -0.2 becomes 0.
float clampedQuality(double value) {
    if (!(value > 0)) return 0.0f; // also NaN
    return static_cast<float>(std::min(value, 1.0));
}

// Labels count from one, so cluster 0 is "S1".
std::string speakerLabel(std::int64_t cluster) { return "S" + std::to_string(cluster + 1); }

// The sort is stable: segments with the same start keep their incoming order, which keeps the
// later merging and trimming repeatable.
void sortByStart(std::vector<TimedSpeakerSegment>& segments) {
    std::stable_sort(segments.begin(), segments.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds < b.startTimeSeconds;
    });
}

} // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> zeroVoteRuns(const std::vector<std::int64_t>& speakerCounts,
                                                                const std::vector<std::vector<double>>& scoreSums,
                                                                double frameDuration, double minDurationSeconds) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    if (!(frameDuration > 0) || speakerCounts.empty() || scoreSums.empty()) return runs;
    // Only frames present in both tables are scanned.
    const std::size_t frames = std::min(speakerCounts.size(), scoreSums.size());
    const auto keep = [&](std::size_t first, std::size_t end) {
        // Runs are half-open, so the length is `end - first`: frames 4 up to 10 at 0.5 s each last
        // 3 s.
        if (static_cast<double>(end - first) * frameDuration >= minDurationSeconds)
            runs.emplace_back(static_cast<std::int64_t>(first), static_cast<std::int64_t>(end));
    };
    std::optional<std::size_t> open;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto& row = scoreSums[frame];
        // Comparing with exactly 0.0 works because buildSegments starts the sums at zero and adds
        // only positive values. An empty row also counts as having no votes.
        const bool zeroVote = speakerCounts[frame] == 1 &&
                              std::all_of(row.begin(), row.end(), [](double value) { return value == 0.0; });
        if (zeroVote && !open) open = frame;
        if (!zeroVote && open) {
            keep(*open, frame);
            open.reset();
        }
    }
    // A run that reaches the last frame has no later frame to close it.
    if (open) keep(*open, frames);
    return runs;
}

std::optional<std::pair<std::int64_t, std::vector<double>>> bestCosineMatch(const std::vector<double>& embedding,
                                                                            const std::vector<std::vector<double>>& centroids) {
    if (embedding.empty() || centroids.empty()) return std::nullopt;
    if (!std::all_of(embedding.begin(), embedding.end(), [](double value) { return std::isfinite(value); }))
        return std::nullopt;
    // This and `centroidNorm` are squared lengths; the single square root below covers both.
    const double embeddingNorm = std::inner_product(embedding.begin(), embedding.end(), embedding.begin(), 0.0);
    std::vector<double> similarities;
    std::int64_t best = 0;
    for (const auto& centroid : centroids) {
        // One centroid of the wrong length rejects the whole match instead of being skipped, so
        // returned similarities line up with the centroid indices.
        if (centroid.size() != embedding.size()) return std::nullopt;
        const double dot = std::inner_product(embedding.begin(), embedding.end(), centroid.begin(), 0.0);
        const double centroidNorm = std::inner_product(centroid.begin(), centroid.end(), centroid.begin(), 0.0);
        // An all-zero vector makes this 0/0, which the finiteness check below turns into no match.
        const double similarity = dot / std::sqrt(embeddingNorm * centroidNorm);
        if (!std::isfinite(similarity)) return std::nullopt;
        // The strict comparison keeps the earliest centroid on a tie. The current similarity is
        // not stored yet, so the vector's size is its index.
        if (!similarities.empty() && similarity > similarities[static_cast<std::size_t>(best)])
            best = static_cast<std::int64_t>(similarities.size());
        similarities.push_back(similarity);
    }
    return std::make_pair(best, std::move(similarities));
}

// Without usable dimensions the result is empty. Missing offsets, assignment rows or weights are
// tolerated: each has a fallback or is skipped.
std::vector<TimedSpeakerSegment> OfflineReconstruction::buildSegments(
    const SegmentationOutput& segmentation, const std::vector<std::vector<std::int64_t>>& chunkAssignments,
    const std::vector<std::vector<double>>& centroids, const SpanReembedding& reembed) const {
    const double d = segmentation.frameDuration;
    if (segmentation.numChunks <= 0 || segmentation.numFrames <= 0 || !(d > 0)) return {};

    const auto windows = static_cast<std::size_t>(segmentation.numChunks);
    // A window without a recorded offset is placed as if windows followed each other without
    // overlap: window 3 of 10 s windows starts at 30 s.
    const auto startOf = [&](std::size_t window) {
        return window < segmentation.chunkOffsets.size()
                   ? segmentation.chunkOffsets[window]
                   : config.segmentation.windowDurationSeconds * static_cast<double>(window);
    };
    // The maximum is taken over all windows, so the offsets need not be ascending.
    double recordingEnd = 0;
    for (std::size_t window = 0; window < windows; ++window)
        recordingEnd = std::max(recordingEnd, startOf(window) + d * static_cast<double>(segmentation.numFrames));
    const auto frameCount = static_cast<std::size_t>(std::max(1.0, std::ceil(recordingEnd / d)));
    // At least one cluster exists even without centroids, so assignments to cluster 0 still
    // produce segments, with an empty embedding.
    const std::size_t clusters = std::max<std::size_t>(1, centroids.size());

    std::vector<double> activity(frameCount, 0.0);
    std::vector<double> coverage(frameCount, 0.0);
    std::vector<std::vector<double>> scoreSums(frameCount, std::vector<double>(clusters, 0.0));
    std::vector<std::vector<double>> votes(frameCount, std::vector<double>(clusters, 0.0));
    std::vector<double> strongest(clusters);
    // Stands in for a window that has no assignment row: its speakers vote for no cluster but
    // still count as activity.
    const std::vector<std::int64_t> unassigned(static_cast<std::size_t>(std::max<std::int64_t>(0, segmentation.numSpeakers)), -2);

    for (std::size_t window = 0; window < std::min(windows, segmentation.speakerWeights.size()); ++window) {
        const auto& frames = segmentation.speakerWeights[window];
        if (frames.empty()) continue;
        const auto& mapping = window < chunkAssignments.size() ? chunkAssignments[window] : unassigned;
        const double start = startOf(window);
        for (std::size_t t = 0; t < frames.size(); ++t) {
            // Snaps to the nearest global frame: a window starting at 1.1 s with 0.5 s frames puts
            // its frame 2 at 2.1 s, position 4.2, hence frame 4.
            const double position = std::round((start + d * static_cast<double>(t)) / d);
            // Positions outside the grid are folded into its first or last frame, which keeps the
            // indexing below in bounds.
            const auto g = static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(frameCount - 1)));
            const auto& weights = frames[t];
            std::fill(strongest.begin(), strongest.end(), 0.0);
            for (std::size_t k = 0; k < std::min(mapping.size(), weights.size()); ++k) {
                const std::int64_t cluster = mapping[k];
                // Skips unassigned speakers and indices outside the cluster tables.
                if (cluster < 0 || cluster >= static_cast<std::int64_t>(clusters)) continue;
                auto& value = strongest[static_cast<std::size_t>(cluster)];
                // Local speakers mapped to the same cluster give one vote with the larger weight:
                // 0.4 and 0.7 count as 0.7, not 1.1.
                value = std::max(value, static_cast<double>(weights[k]));
            }
            // Sums every local speaker, including unassigned ones. This is how a frame can have a
            // speaker count of 1 while no cluster has a score, the case zeroVoteRuns looks for.
            activity[g] += std::accumulate(weights.begin(), weights.end(), 0.0);
            coverage[g] += 1;
            for (std::size_t c = 0; c < clusters; ++c) {
                // Windows where the cluster is silent cast no vote, so its mean covers only
                // windows that heard it: 0.8 in one of three windows stays 0.8.
                if (strongest[c] > 0) {
                    scoreSums[g][c] += strongest[c];
                    votes[g][c] += 1;
                }
            }
        }
    }

    std::vector<std::vector<double>> meanScores(frameCount, std::vector<double>(clusters, 0.0));
    for (std::size_t g = 0; g < frameCount; ++g)
        for (std::size_t c = 0; c < clusters; ++c)
            if (votes[g][c] > 0) meanScores[g][c] = scoreSums[g][c] / votes[g][c];

    std::vector<std::int64_t> speakerCounts(frameCount, 0);
    std::map<std::int64_t, std::int64_t> histogram;
    for (std::size_t g = 0; g < frameCount; ++g) {
        // Frames that no window reached keep a count of 0 and stay out of the histogram.
        if (!(coverage[g] > 0)) continue;
        // The mean number of speakers per covering window: activity 5 over 3 windows is 1.67 and
        // gives 2, while a mean of 0.5 gives 0.
        const double n = std::nearbyint(activity[g] / coverage[g]); // halves to the even neighbour
        // No more speakers than a window can hold or than there are clusters; the latter bound
        // also keeps the slice of `order` below valid.
        const double limit = static_cast<double>(
            std::min<std::int64_t>(segmentation.numSpeakers, static_cast<std::int64_t>(clusters)));
        // A non-finite mean becomes 0 before the cast, and the upper bound is held at 0 or more
        // because clamp needs ordered limits.
        speakerCounts[g] = static_cast<std::int64_t>(std::clamp(std::isfinite(n) ? n : 0.0, 0.0, std::max(0.0, limit)));
        ++histogram[speakerCounts[g]];
    }
    if (!histogram.empty()) {
        std::string text;
        for (const auto& [count, frames] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
        logger.debug("Speaker-count histogram " + text);
    }

    std::vector<std::vector<std::int64_t>> active(frameCount);
    std::vector<std::int64_t> order(clusters);
    for (std::size_t g = 0; g < frameCount; ++g) {
        if (speakerCounts[g] <= 0) continue;
        // Restarting from ascending indices makes the stable sort settle ties by the lowest index.
        // Means 0.2, 0.7, 0.7 with a count of 2 pick clusters 1 and 2; a frame without any score
        // and a count of 1 falls to cluster 0.
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return meanScores[g][static_cast<std::size_t>(a)] > meanScores[g][static_cast<std::size_t>(b)];
        });
        active[g].assign(order.begin(), order.begin() + std::min<std::int64_t>(speakerCounts[g], static_cast<std::int64_t>(clusters)));
    }

    // Replaces that arbitrary tie-break with a comparison of the span's own embedding against the
    // centroids.
    if (config.zeroVoteReembed.enabled && reembed && !centroids.empty()) {
        for (const auto& [first, end] : zeroVoteRuns(speakerCounts, scoreSums, d, config.zeroVoteReembed.minDurationSeconds)) {
            const double start = static_cast<double>(first) * d;
            const double stop = static_cast<double>(end) * d;
            const std::string span = formatText("[%.2fs\u2013%.2fs]", start, stop);
            std::optional<std::pair<std::int64_t, std::vector<double>>> match;
            if (const auto embedding = reembed(start, stop))
                match = bestCosineMatch(std::vector<double>(embedding->begin(), embedding->end()), centroids);
            if (!match) {
                logger.warning("Zero-vote re-embed " + span + ": embedding failed; keeping tie-break assignment");
                continue;
            }
            // These frames have a count of 1, so one cluster replaces one. Their mean scores
            // remain 0 and lower the quality of the run they join: ten frames at 0.8 plus ten of
            // these average 0.4.
            for (auto g = first; g < end; ++g) active[static_cast<std::size_t>(g)] = {match->first};
            std::string cosines;
            for (const double similarity : match->second)
                cosines += (cosines.empty() ? "" : ", ") + formatText("%.3f", similarity);
            logger.info("Zero-vote re-embed " + span + ": assigned " + speakerLabel(match->first) + " (cosines [" +
                        cosines + "])");
        }
    }

    const std::size_t embeddingLength = centroids.empty() ? 0 : centroids.front().size();
    std::vector<TimedSpeakerSegment> segments;
    // A segment carries its cluster's centroid, not an embedding of its own audio; a cluster
    // without a centroid gets zeros of the same length.
    const auto emit = [&](std::int64_t cluster, const Accumulator& run, double end) {
        std::vector<float> embedding(embeddingLength, 0.0f);
        if (cluster >= 0 && static_cast<std::size_t>(cluster) < centroids.size()) {
            const auto& centroid = centroids[static_cast<std::size_t>(cluster)];
            embedding.assign(centroid.begin(), centroid.end());
        }
        const double quality = run.frameCount < 1 ? run.scoreSum : run.scoreSum / static_cast<double>(run.frameCount);
        segments.emplace_back(speakerLabel(cluster), std::move(embedding), static_cast<float>(run.start),
                              static_cast<float>(end), clampedQuality(quality));
    };
    // Holds at most one open run per cluster, so simultaneous speakers have separate, overlapping
    // runs.
    std::map<std::int64_t, Accumulator> open;
    for (std::size_t g = 0; g < frameCount; ++g) {
        const double tau = d * static_cast<double>(g);
        const auto& here = active[g];
        // Ended runs are closed before this frame's clusters are opened or extended. A run ends
        // where the first inactive frame starts: active in frames 4 to 6 at 0.5 s, it spans 2.0 to
        // 3.5 s. Erasing returns the next iterator, so the loop advances by itself only when
        // nothing is removed.
        for (auto run = open.begin(); run != open.end();) {
            const bool stillActive = std::find(here.begin(), here.end(), run->first) != here.end();
            if (!stillActive && run->second.start < tau) {
                emit(run->first, run->second, tau);
                run = open.erase(run);
            } else {
                ++run;
            }
        }
        for (const std::int64_t cluster : here) {
            const double score = meanScores[g][static_cast<std::size_t>(cluster)];
            if (const auto found = open.find(cluster); found != open.end()) {
                found->second.end = tau + d;
                found->second.scoreSum += score;
                found->second.frameCount += 1;
            } else {
                open.emplace(cluster, Accumulator{tau, tau + d, score, 1});
            }
        }
    }
    // Runs still active in the last frame end at that frame's end.
    for (const auto& [cluster, run] : open)
        if (run.start < run.end) emit(cluster, run, run.end);

    // The larger of the two configured gaps applies.
    const double maxGap = std::max(config.postProcessing.minGapDurationSeconds, config.segmentation.minDurationOff);
    return finalizeSegments(mergeGaps(std::move(segments), maxGap));
}

// Compares each segment only with the one just before it in start order. Another speaker starting
// in between therefore prevents a merge: S1 at 0 to 2 s, S2 at 1 to 3 s and S1 at 2.1 to 4 s
// remain three segments.
std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeGaps(std::vector<TimedSpeakerSegment> segments,
                                                                  double maxGap) const {
    if (segments.empty()) return segments;
    sortByStart(segments);
    std::vector<TimedSpeakerSegment> merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t index = 1; index < segments.size(); ++index) {
        const auto& next = segments[index];
        // Negative when the two overlap, which passes any non-negative limit.
        const double gap = static_cast<double>(next.startTimeSeconds) - static_cast<double>(current.endTimeSeconds);
        if (next.speakerId == current.speakerId && gap <= maxGap) {
            const double first = current.endTimeSeconds - current.startTimeSeconds;
            const double second = next.endTimeSeconds - next.startTimeSeconds;
            const double total = first + second;
            // Weighted by duration: 3 s at 0.8 and 1 s at 0.4 give 0.7. Two zero-length pieces
            // fall back to the plain mean.
            const double quality = total > 0 ? (first * current.qualityScore + second * next.qualityScore) / total
                                             : (current.qualityScore + next.qualityScore) / 2.0;
            // The first piece's embedding is kept. The later end is chosen because the next
            // segment may lie wholly inside the current one.
            current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                                          std::max(current.endTimeSeconds, next.endTimeSeconds),
                                          std::clamp(static_cast<float>(quality), 0.0f, 1.0f));
        } else {
            merged.push_back(std::move(current));
            current = next;
        }
    }
    merged.push_back(std::move(current));
    return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::finalizeSegments(std::vector<TimedSpeakerSegment> segments) const {
    sortByStart(segments);
    // The stricter of the two minimum lengths applies, compared as float like the segment times.
    const float minimum = std::max(static_cast<float>(config.embedding.minSegmentDurationSeconds),
                                   static_cast<float>(config.segmentation.minDurationOn));
    std::erase_if(segments, [&](const TimedSpeakerSegment& segment) {
        // Written as a negation so that a NaN duration is dropped too.
        return !(segment.endTimeSeconds - segment.startTimeSeconds >= minimum);
    });
    return config.postProcessing.exclusiveSegments ? makeExclusive(std::move(segments)) : segments;
}

// The earlier segment keeps its full span and later ones lose their front, so a segment lying
// wholly inside a kept one disappears.
std::vector<TimedSpeakerSegment> OfflineReconstruction::makeExclusive(std::vector<TimedSpeakerSegment> segments) const {
    sortByStart(segments);
    std::vector<TimedSpeakerSegment> exclusive;
    const auto minimum = config.embedding.minSegmentDurationSeconds;
    for (const auto& segment : segments) {
        // Checking only the last kept segment is enough, since kept segments end in increasing
        // order. A dropped segment does not move this boundary.
        const float start =
            exclusive.empty() ? segment.startTimeSeconds : std::max(segment.startTimeSeconds, exclusive.back().endTimeSeconds);
        // Length is tested again because trimming can push a segment below the minimum.
        if (!(segment.endTimeSeconds > start) || static_cast<double>(segment.endTimeSeconds - start) < minimum) continue;
        const float length = segment.endTimeSeconds - segment.startTimeSeconds;
        // The share of the segment that remains: after one ending at 4 s, a segment from 3 to 5 s
        // with quality 0.8 becomes 4 to 5 s with ratio 0.5 and quality 0.4.
        const float ratio = length > 0 ? (segment.endTimeSeconds - start) / length : 1.0f;
        exclusive.emplace_back(segment.speakerId, segment.embedding, start, segment.endTimeSeconds,
                               std::max(0.0f, std::min(ratio * segment.qualityScore, 1.0f)));
    }
    return exclusive;
}

// Each segment weighs the same whatever its duration. No segments give an empty map.
std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments) {
    std::map<std::string, std::pair<std::vector<double>, std::size_t>> sums;
    for (const auto& segment : segments) {
        auto& [sum, count] = sums[segment.speakerId];
        // The sum grows to the longest embedding seen; shorter ones add nothing to the extra
        // positions but still count in the divisor.
        if (sum.size() < segment.embedding.size()) sum.resize(segment.embedding.size(), 0.0);
        for (std::size_t i = 0; i < segment.embedding.size(); ++i) sum[i] += segment.embedding[i];
        ++count;
    }
    std::map<std::string, std::vector<float>> database;
    for (const auto& [label, entry] : sums) {
        std::vector<float> mean(entry.first.size());
        // A label enters `sums` only with a segment, so the count divided by is at least 1.
        for (std::size_t i = 0; i < mean.size(); ++i)
            mean[i] = static_cast<float>(entry.first[i] / static_cast<double>(entry.second));
        database.emplace(label, std::move(mean));
    }
    return database;
}

} // namespace halvenmoor
