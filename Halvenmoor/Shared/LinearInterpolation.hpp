#pragma once
// Linear resampling of a sequence onto a grid of another length, with half-sample centres: a
// plan is made once for a pair of lengths and applied to any number of sequences.

#include <cstdint>
#include <span>
#include <vector>

namespace halvenmoor {

struct LinearInterpolationPlan {
    /// Per target index: the two source indices and their weights.
    std::vector<std::int64_t> lo;
    std::vector<std::int64_t> hi;
    std::vector<float> wLo;
    std::vector<float> wHi;
    /// The largest source index the plan reads.
    std::int64_t maxIndex = 0;
    std::int64_t targetCount = 0;

    bool operator==(const LinearInterpolationPlan&) const = default;
};

/// For target index i: p = (i + 0.5) / (targetCount / sourceCount) − 0.5 in single precision,
/// clamped to [0, sourceCount − 1]; lo = ⌊p⌋, hi = min(lo + 1, sourceCount − 1), wLo = 1 − (p − lo),
/// wHi = p − lo. Throws ASRError (processingFailed) unless both counts are positive.
LinearInterpolationPlan makeLinearInterpolationPlan(std::int64_t sourceCount, std::int64_t targetCount);

/// output[i] = x[lo[i]] × wLo[i] + x[hi[i]] × wHi[i]; an empty input gives an empty output.
/// Throws ASRError (processingFailed) when the input does not reach the plan's largest index.
std::vector<float> applyLinearInterpolationPlan(const LinearInterpolationPlan& plan, std::span<const float> x);

} // namespace halvenmoor
