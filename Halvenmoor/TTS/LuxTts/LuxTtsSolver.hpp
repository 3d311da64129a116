#pragma once
// The arithmetic of a LuxTTS pass that touches no model: the frame estimate, the solver's time
// points, the frame-to-token index and one anchored Euler step of flow matching.

#include <cstdint>
#include <vector>

namespace halvenmoor {

struct LuxTtsSolver {
    /// promptFrames + ceil(promptFrames / promptTokenCount × textTokenCount / speed), in double
    /// precision from left to right. Requires promptTokenCount > 0 and speed > 0; an estimate
    /// too large for an integer gives INT64_MAX.
    static std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount,
                                       std::int64_t textTokenCount, double speed);
    /// numSteps + 1 points from 0 to 1: tShift·u / ((tShift − 1)·u + 1) for u = i / numSteps.
    static std::vector<double> timeSteps(int numSteps, double tShift);
    /// Frame f → token f / a (a = featuresLength / tokensCount); the remainder at the end points
    /// at the pad slot tokensCount. Throws LuxTtsError (degenerateDuration) when a < 1.
    static std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength);
    /// data = x + (1 − tCur)·v; the last step returns data, the others
    /// (1 − tNext)·(x − tCur·v) + tNext·data.
    static std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v,
                                                 double tCur, double tNext, bool isLast);
};

} // namespace halvenmoor
