#pragma once
// Start and end times of Paraformer tokens: the alphas are fired again on a grid three times
// finer (20 ms a step) to place each token, and each token is snapped onto the nearby run of
// loud audio that best fits where it fired. Sub-word pieces ending in "@@" are joined into one
// segment with the piece after them.

#include <string>
#include <vector>

namespace halvenmoor {

struct TimestampedSegment {
    /// Seconds from the start of the audio.
    double startTime = 0;
    double endTime = 0;
    std::string text;
    bool operator==(const TimestampedSegment&) const = default;
};

namespace ParaformerTimestamps {

/// Positions at which the running sum of `weights` reached `threshold` (1.0 taken off at each).
std::vector<int> firePositions(const std::vector<float>& weights, float threshold);
/// Root mean square of every whole frame of int(rate × seconds) samples (1 below 2); empty for
/// audio no longer than one frame.
std::vector<float> frameRms(const std::vector<float>& samples, int sampleRate, double frameSeconds);
/// Mean over a centred window (half the window, rounded down, on each side, cut at the ends);
/// unchanged for a window of 1 or less or not smaller than the count.
std::vector<float> movingAverage(const std::vector<float>& values, int window);
/// The value at index trunc((count − 1) × p) of the sorted values; 0 for none.
float percentile(std::vector<float> values, float p);

/// One segment per token, or per group of sub-word tokens, timed from the alphas and the audio.
std::vector<TimestampedSegment> buildTimestampedSegments(const std::vector<std::string>& tokens,
                                                         const std::vector<float>& alphas,
                                                         const std::vector<float>& audio);

} // namespace ParaformerTimestamps

} // namespace halvenmoor
