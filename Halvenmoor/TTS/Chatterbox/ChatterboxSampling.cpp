/*
 * Picks the next token from a model's logits, with a small seeded generator as the source of
 * chance. Both samplers reshape the logits in place, drop unlikely candidates and make one
 * weighted draw, but in a different order: the multilingual one applies the repetition penalty
 * first, the Nano one after its cut-offs. The generator's state advances with each draw, so equal
 * seeds and equal inputs give equal choices.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

#include "Platform/DSP/Vector.hpp"

namespace halvenmoor {

// A SplitMix64 step. The top 53 bits, scaled by 2^-53, fill a double's precision exactly and give
// a value from 0 up to but not including 1.
double ChatterboxRandom::next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Box-Muller transform, using two draws per value. The floor of 1e-12 avoids the logarithm of 0
// and limits the magnitude to about 7.4. Separate statements fix the order of the draws.
float ChatterboxRandom::gaussian() {
    const double u1 = next();
    const double u2 = next();
    return static_cast<float>(std::cos(2.0 * M_PI * u2) * std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))));
}

namespace {

/// Indices by descending probability; equal probabilities keep ascending index order.
std::vector<std::size_t> chatterboxProbabilityOrder(const std::vector<float>& probabilities) {
    std::vector<std::size_t> order(probabilities.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return probabilities[a] > probabilities[b]; });
    return order;
}

/// The first index after whose subtraction `r` is at most 0; else the last positive index; else 0.
std::int64_t chatterboxDrawIndex(const std::vector<float>& weights, float r) {
    // With weights 0.2, 0, 0.5, 0.3 and r = 0.6, r falls to 0.4, the zero is skipped, then r
    // reaches -0.1 and index 2 is returned. The remembered index serves when rounding leaves r
    // slightly above 0 at the end.
    std::int64_t lastPositive = -1;
    for (std::size_t index = 0; index < weights.size(); ++index) {
        if (!(weights[index] > 0.0f)) continue;
        lastPositive = static_cast<std::int64_t>(index);
        r -= weights[index];
        if (r <= 0.0f) return lastPositive;
    }
    return lastPositive < 0 ? 0 : lastPositive;
}

// A set, so that a token repeated many times is penalised once; ids without a logit are dropped.
std::set<std::int64_t> chatterboxDistinctIds(const std::vector<std::int64_t>& history, std::size_t size) {
    std::set<std::int64_t> ids;
    for (const auto id : history)
        if (id >= 0 && static_cast<std::size_t>(id) < size) ids.insert(id);
    return ids;
}

} // namespace

std::int64_t chatterboxSampleMultilingual(std::vector<float>& logits, const std::vector<std::int64_t>& history,
                                          ChatterboxRandom& random, float temperature, float repetitionPenalty,
                                          float minP, float topP) {
    const std::size_t n = logits.size();
    if (repetitionPenalty != 1.0f) {
        for (const auto id : chatterboxDistinctIds(history, n)) {
            auto& logit = logits[static_cast<std::size_t>(id)];
            // Both branches lower the logit for a penalty above 1: with 1.25, 2.5 becomes 2.0 and
            // -1.0 becomes -1.25. Dividing a negative logit would raise it instead.
            logit = logit >= 0.0f ? logit / repetitionPenalty : logit * repetitionPenalty;
        }
    }
    // The floor of 1e-6 keeps a temperature of 0 from dividing by zero.
    if (temperature != 1.0f) platform::dsp::scale(logits.data(), 1.0f / std::max(temperature, 1e-6f), logits.data(), n);
    // Softmax.
    std::vector<float> probabilities(n, 0.0f);
    if (n > 0) {
        const float largest = *std::max_element(logits.begin(), logits.end());
        float sum = 0.0f;
        for (std::size_t index = 0; index < n; ++index) {
            // Subtracting the largest logit keeps the exponents at 0 or below, so `exp` cannot
            // overflow on finite logits.
            probabilities[index] = std::exp(logits[index] - largest);
            sum += probabilities[index];
        }
        platform::dsp::scale(probabilities.data(), 1.0f / sum, probabilities.data(), n);
    }
    if (minP > 0.0f && n > 0) {
        const float largest = std::max(0.0f, *std::max_element(probabilities.begin(), probabilities.end()));
        // Relative to the best candidate: with a largest probability of 0.5 and `minP` 0.1,
        // anything below 0.05 is dropped.
        const float threshold = largest * minP;
        float sum = 0.0f;
        for (auto& probability : probabilities) {
            if (probability < threshold) probability = 0.0f;
            sum += probability;
        }
        if (sum > 0.0f) platform::dsp::scale(probabilities.data(), 1.0f / sum, probabilities.data(), n);
    }
    if (topP < 1.0f && n > 0) {
        const auto order = chatterboxProbabilityOrder(probabilities);
        float running = 0.0f;
        // Stays at n if rounding keeps the running sum below `topP`, in which case nothing is cut.
        std::size_t kept = n;
        for (std::size_t position = 0; position < n; ++position) {
            running += probabilities[order[position]];
            if (running >= topP) {
                // The entry that reaches `topP` is kept too, so at least one survives. For 0.5,
                // 0.3, 0.2 and `topP` 0.7 the first two stay, and dividing by their sum of 0.8
                // gives 0.625 and 0.375.
                kept = position + 1;
                break;
            }
        }
        for (std::size_t position = kept; position < n; ++position) probabilities[order[position]] = 0.0f;
        if (running > 0.0f) platform::dsp::scale(probabilities.data(), 1.0f / running, probabilities.data(), n);
    }
    return chatterboxDrawIndex(probabilities, static_cast<float>(random.next()));
}

// Marks dropped candidates with minus infinity in `logits` instead of keeping a separate mask; the
// later steps skip those entries. A temperature of 0 or below leaves the logits unscaled.
std::int64_t chatterboxSampleNano(std::vector<float>& logits, const std::vector<std::int64_t>& history,
                                  std::int64_t topK, ChatterboxRandom& random, float temperature, float topP,
                                  float repetitionPenalty) {
    const std::size_t n = logits.size();
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    if (temperature > 0.0f && temperature != 1.0f) platform::dsp::scale(logits.data(), 1.0f / temperature, logits.data(), n);
    if (topK > 0 && static_cast<std::size_t>(topK) < n) {
        // Works on a copy because `nth_element` reorders its input. For logits 1, 4, 2, 3 and
        // `topK` 2 the threshold is 3; ties with the threshold survive, so more than `topK`
        // entries can remain.
        auto sorted = logits;
        std::nth_element(sorted.begin(), sorted.begin() + (topK - 1), sorted.end(), std::greater<float>());
        const float threshold = sorted[static_cast<std::size_t>(topK - 1)];
        for (auto& logit : logits)
            if (logit < threshold) logit = minusInfinity;
    }
    const auto largestFinite = [&] {
        float largest = minusInfinity;
        for (const auto logit : logits)
            if (logit != minusInfinity && !(logit <= largest)) largest = logit;
        return largest;
    };
    // Exponentials relative to the largest logit, not normalised; dropped entries keep weight 0.
    const auto weightsOf = [&](float largest) {
        std::vector<float> weights(n, 0.0f);
        for (std::size_t index = 0; index < n; ++index)
            if (logits[index] != minusInfinity) weights[index] = std::exp(logits[index] - largest);
        return weights;
    };
    if (topP < 1.0f && n > 0) {
        auto probabilities = weightsOf(largestFinite());
        float sum = 0.0f;
        for (const auto weight : probabilities) sum += weight;
        if (sum > 0.0f) platform::dsp::scale(probabilities.data(), 1.0f / sum, probabilities.data(), n);
        const auto order = chatterboxProbabilityOrder(probabilities);
        float running = 0.0f;
        for (std::size_t position = 0; position < n; ++position) {
            running += probabilities[order[position]];
            if (running >= topP) {
                for (std::size_t later = position + 1; later < n; ++later) logits[order[later]] = minusInfinity;
                break;
            }
        }
    }
    if (repetitionPenalty != 1.0f) {
        for (const auto id : chatterboxDistinctIds(history, n)) {
            auto& logit = logits[static_cast<std::size_t>(id)];
            // Dropped entries stay dropped. Coming after both cut-offs, the penalty shifts weight
            // among the survivors but does not change which ones they are.
            if (!std::isfinite(logit)) continue;
            logit = logit >= 0.0f ? logit / repetitionPenalty : logit * repetitionPenalty;
        }
    }
    const auto weights = weightsOf(largestFinite());
    float total = 0.0f;
    for (const auto weight : weights) total += weight;
    // Scaling the draw by the total replaces normalising: for weights 1 and 0.5 a draw of 0.8
    // becomes 1.2, which passes the first and lands on index 1.
    return chatterboxDrawIndex(weights, total * static_cast<float>(random.next()));
}

} // namespace halvenmoor
