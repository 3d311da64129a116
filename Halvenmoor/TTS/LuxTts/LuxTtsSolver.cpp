/*
 * Pure functions for the timing and integration of a synthesis pass; they share no state. The
 * frame estimate fixes the total length, which tokensIndex() then divides among the tokens, and
 * the time points supply the tCur and tNext of each Euler step.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsSolver.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"

namespace halvenmoor {

// Applies the prompt's frames per token to the new text. With 300 prompt frames, 60 prompt tokens,
// 40 text tokens and speed 1 the estimate is 200 and the result 500; speed 2 gives 400.
std::int64_t LuxTtsSolver::featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount,
                                          std::int64_t textTokenCount, double speed) {
    const double estimate = std::ceil(static_cast<double>(promptFrames) / static_cast<double>(promptTokenCount) *
                                      static_cast<double>(textTokenCount) / speed);
    const double total = static_cast<double>(promptFrames) + estimate;
    // Beyond 2^62 (or not a number) the estimate cannot be an integer; it still has to fail as
    // "too many frames" downstream.
    if (!(total < 4.6e18)) return std::numeric_limits<std::int64_t>::max();
    return promptFrames + static_cast<std::int64_t>(estimate);
}

// The ends stay at 0 and 1 while tShift bends the spacing: 4 steps with 0.5 give about 0, 0.143,
// 0.333, 0.6 and 1. A tShift of 1 spaces them evenly.
std::vector<double> LuxTtsSolver::timeSteps(int numSteps, double tShift) {
    if (numSteps <= 0) throw std::invalid_argument("LuxTtsSolver::timeSteps needs at least one step");
    std::vector<double> points;
    points.reserve(static_cast<std::size_t>(numSteps) + 1);
    for (int index = 0; index <= numSteps; ++index) {
        const double u = static_cast<double>(index) / numSteps;
        points.push_back(tShift * u / ((tShift - 1.0) * u + 1.0));
    }
    return points;
}

std::vector<std::int64_t> LuxTtsSolver::tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength) {
    const std::int64_t framesPerToken = tokensCount > 0 ? featuresLength / tokensCount : 0;
    if (framesPerToken < 1 || featuresLength < 0) throw LuxTtsError::degenerateDuration(featuresLength, tokensCount);
    // Prefilling with the pad slot covers the remainder. For 3 tokens and 11 frames, frames 0 to 8
    // go to tokens 0, 1 and 2 in threes, and frames 9 and 10 keep the value 3.
    std::vector<std::int64_t> index(static_cast<std::size_t>(featuresLength), tokensCount);
    for (std::int64_t token = 0; token < tokensCount; ++token)
        for (std::int64_t frame = token * framesPerToken; frame < (token + 1) * framesPerToken; ++frame)
            index[static_cast<std::size_t>(frame)] = token;
    return index;
}

std::vector<double> LuxTtsSolver::anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v,
                                                    double tCur, double tNext, bool isLast) {
    if (x.size() != v.size()) throw std::invalid_argument("LuxTtsSolver::anchorEulerUpdate needs arrays of one length");
    std::vector<double> result(x.size());
    for (std::size_t index = 0; index < x.size(); ++index) {
        // Follows the velocity to its end at time 1. The line below also goes back to time 0 and
        // blends both ends at tNext: x = 1, v = 2, from 0.25 to 0.5, gives ends 2.5 and 0.5 and
        // the result 1.5.
        const double data = x[index] + (1.0 - tCur) * v[index];
        result[index] = isLast ? data : (1.0 - tNext) * (x[index] - tCur * v[index]) + tNext * data;
    }
    return result;
}

} // namespace halvenmoor
