#pragma once
// Timed speaker turns from the window-level result of the offline pipeline: every window frame is
// projected onto one global frame grid, the number of speakers of each global frame is estimated
// from the windows' activity, that many clusters are picked per frame by their mean activity,
// stretches where one speaker talks but no cluster has evidence may be re-embedded, and runs of
// frames become segments; short gaps are merged, short segments dropped and, when configured,
// overlaps removed.

#include "Halvenmoor/Diarizer/Core/DiarizerTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvenmoor {

/// The embedding of the span [start, end) seconds, or none when it cannot be had.
using SpanReembedding = std::function<std::optional<std::vector<float>>(double start, double end)>;

struct OfflineReconstruction {
    /// One open run of a cluster.
    struct Accumulator {
        double start = 0;
        double end = 0;
        double scoreSum = 0;
        std::int64_t frameCount = 0;
    };

    OfflineDiarizerConfig config;
    AppLogger logger{"OfflineReconstruction"};

    /// `chunkAssignments`: per window, per local speaker, a cluster index or −2. Never throws.
    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
                                                   const std::vector<std::vector<std::int64_t>>& chunkAssignments,
                                                   const std::vector<std::vector<double>>& centroids,
                                                   const SpanReembedding& reembed = nullptr) const;

    /// The mean embedding of each speaker's segments.
    static std::map<std::string, std::vector<float>> buildSpeakerDatabase(const std::vector<TimedSpeakerSegment>& segments);

    /// Same-speaker neighbours in start order at most `maxGap` apart (overlaps included) become one.
    std::vector<TimedSpeakerSegment> mergeGaps(std::vector<TimedSpeakerSegment> segments, double maxGap) const;
    /// Sorted, short segments dropped, overlaps removed when configured.
    std::vector<TimedSpeakerSegment> finalizeSegments(std::vector<TimedSpeakerSegment> segments) const;
    /// Each segment starts where the ones before it ended; its quality shrinks with its length.
    std::vector<TimedSpeakerSegment> makeExclusive(std::vector<TimedSpeakerSegment> segments) const;
};

/// Maximal stretches [first, last + 1) of frames with a speaker count of exactly 1 and no votes,
/// at least `minDurationSeconds` long.
std::vector<std::pair<std::int64_t, std::int64_t>> zeroVoteRuns(const std::vector<std::int64_t>& speakerCounts,
                                                                const std::vector<std::vector<double>>& scoreSums,
                                                                double frameDuration, double minDurationSeconds);

/// The first most similar centroid (cosine) and every similarity; none for an empty or non-finite
/// embedding, no centroids, a centroid of another length or a similarity that is not finite.
std::optional<std::pair<std::int64_t, std::vector<double>>> bestCosineMatch(const std::vector<double>& embedding,
                                                                            const std::vector<std::vector<double>>& centroids);

} // namespace halvenmoor
