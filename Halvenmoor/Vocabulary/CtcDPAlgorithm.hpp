#pragma once
// Where a keyword occurs in a CTC model's output: a forward dynamic programme over the keyword's
// CTC states (blank, token, blank, …) that may start at any frame, whose per-frame scores peak
// where the keyword ends. A token id of -1 is a wildcard that matches any frame at no cost.

#include <cstdint>
#include <vector>

namespace halvenmoor {

using CtcLogProbRows = std::vector<std::vector<float>>;

namespace CtcDPAlgorithm {

/// Marks an unreachable cell.
inline constexpr float unreachableScore = -3.4028235e38f;

/// (T + 1) × (N + 1) tables: row t is the state after t frames, column n the first n tokens.
struct Tables {
    std::vector<std::vector<float>> scores;
    std::vector<std::vector<std::int64_t>> startFrames;
    /// One past the last frame that emitted a keyword token or wildcard.
    std::vector<std::vector<std::int64_t>> endFrames;
};

/// A normalised score with its frame span (start inclusive, end exclusive).
struct Detection {
    float score = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool operator==(const Detection&) const = default;
};

Tables fillTables(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens, std::int64_t blankId);

/// The tokens that are not wildcards.
std::int64_t scoringTokenCount(const std::vector<std::int64_t>& keywordTokens);

/// Sorted by start frame (stable), then each detection that starts at or before the end of the
/// one before is merged into it: the higher score brings its start, the later end stays.
std::vector<Detection> mergeDetections(std::vector<Detection> detections);

/// Local maxima in time of the length-normalised end score at or above `threshold` (the best
/// row when there is none), merged where they overlap when asked.
std::vector<Detection> findDetections(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                      bool mergeOverlaps, std::int64_t blankId, float threshold);

} // namespace CtcDPAlgorithm
} // namespace halvenmoor
