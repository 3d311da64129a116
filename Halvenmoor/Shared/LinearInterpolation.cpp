/*
 * Resamples sequences linearly in two steps: the indices and weights are computed once from the
 * two lengths, then applied to the data as weighted sums of two values.
 */
#include "Halvenmoor/Shared/LinearInterpolation.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace halvenmoor {

LinearInterpolationPlan makeLinearInterpolationPlan(std::int64_t sourceCount, std::int64_t targetCount) {
    // Zero would also break the arithmetic below: with no source points `last` is -1, and clamp is
    // undefined when its upper bound lies below its lower one.
    if (sourceCount < 1 || targetCount < 1)
        throw ASRError::processingFailed("Linear interpolation needs positive counts, got " +
                                         std::to_string(sourceCount) + " source and " + std::to_string(targetCount) +
                                         " target points");
    LinearInterpolationPlan plan;
    plan.targetCount = targetCount;
    const auto size = static_cast<std::size_t>(targetCount);
    plan.lo.resize(size);
    plan.hi.resize(size);
    plan.wLo.resize(size);
    plan.wHi.resize(size);
    const float scale = static_cast<float>(targetCount) / static_cast<float>(sourceCount);
    const float last = static_cast<float>(sourceCount - 1);
    for (std::size_t i = 0; i < size; ++i) {
        // From 2 to 4 points, scale is 2 and p is -0.25, 0.25, 0.75 and 1.25, clamped to 0, 0.25,
        // 0.75 and 1. An input of {10, 20} then gives 10, 12.5, 17.5 and 20.
        const float p = std::clamp((static_cast<float>(i) + 0.5f) / scale - 0.5f, 0.0f, last);
        const auto lo = static_cast<std::int64_t>(std::floor(p));
        const float fraction = p - static_cast<float>(lo);
        plan.lo[i] = lo;
        // At the last source point lo + 1 would lie past the end; hi stays on that point, where
        // its weight is 0.
        plan.hi[i] = std::min(lo + 1, sourceCount - 1);
        plan.wLo[i] = 1.0f - fraction;
        plan.wHi[i] = fraction;
        plan.maxIndex = std::max(plan.maxIndex, plan.hi[i]);
    }
    return plan;
}

std::vector<float> applyLinearInterpolationPlan(const LinearInterpolationPlan& plan, std::span<const float> x) {
    if (x.empty()) return {};
    // Only the reach of the plan is checked, not the source length it was made for, so values
    // beyond maxIndex are ignored.
    if (static_cast<std::int64_t>(x.size()) <= plan.maxIndex)
        throw ASRError::processingFailed("Linear interpolation plan reads index " + std::to_string(plan.maxIndex) +
                                         " of an input of " + std::to_string(x.size()) + " values");
    std::vector<float> output(plan.lo.size());
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] = x[static_cast<std::size_t>(plan.lo[i])] * plan.wLo[i] +
                    x[static_cast<std::size_t>(plan.hi[i])] * plan.wHi[i];
    return output;
}

} // namespace halvenmoor
