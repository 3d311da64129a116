/*
 * Picks the next token from a step's logits and reports its log-probability.
 * GreedyTokenSampler::update converts and scales the logits, computes one normaliser over all of
 * them, and uses it for both the top-k draw and the reported value. If no usable normaliser
 * exists, it hands over to finalize, which closes the sequence. The beam search class checks its
 * constructor arguments, but its update and finalize throw.
 */
#include "Ostrivox/Decoder/TokenSampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "Platform/DSP/Vector.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

// The generator sits behind a shared pointer because std::function needs a copyable target and a
// mutex cannot be copied. Copies of the function therefore share one engine, and the lock
// serialises their draws.
GreedyTokenSampler::RandomSource systemRandomSource() {
    struct Generator {
        std::mutex mutex;
        std::mt19937_64 engine{std::random_device{}()};
        std::uniform_real_distribution<double> distribution{0.0, 1.0};
    };
    auto generator = std::make_shared<Generator>();
    return [generator] {
        std::lock_guard guard(generator->mutex);
        return generator->distribution(generator->engine);
    };
}

/// ln Σ exp(v) over the values; negative infinity when no value is above it.
float logSumExpOf(const std::vector<float>& values) {
    // The list must not be empty, since the result of max_element is dereferenced; update checks
    // this first.
    const float maximum = *std::max_element(values.begin(), values.end());
    if (!std::isfinite(maximum)) return -std::numeric_limits<float>::infinity();
    double sum = 0;
    // Subtracting the maximum keeps each exponent at or below 0, so exp cannot overflow: for
    // {1000, 1000} the sum is 2 and the result about 1000.69.
    for (float v : values) sum += std::exp(v - maximum);
    return static_cast<float>(maximum + std::log(sum));
}

/// The positions of the k largest values, largest first (ties: the lower position first).
std::vector<std::size_t> topPositions(const std::vector<float>& values, std::size_t k) {
    // Needs k of at least 1, because best.back() is read once k entries are held.
    std::vector<std::size_t> best;
    best.reserve(k + 1);
    const auto before = [&](std::size_t a, std::size_t b) { return values[a] > values[b] || (values[a] == values[b] && a < b); };
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (best.size() == k && !before(i, best.back())) continue;
        // The list stays sorted after each insertion. For {1, 3, 3, 2} and k = 2 it goes {0}, {1,
        // 0}, {1, 2}, and position 3 is skipped.
        best.insert(std::upper_bound(best.begin(), best.end(), i, before), i);
        if (best.size() > k) best.pop_back();
    }
    return best;
}

} // namespace

GreedyTokenSampler::GreedyTokenSampler(quorbel::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions)
    : GreedyTokenSampler(temperature, eotToken, std::move(decodingOptions), systemRandomSource()) {}

GreedyTokenSampler::GreedyTokenSampler(quorbel::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                                       RandomSource random)
    : temperature(temperature), eotToken(eotToken), decodingOptions(std::move(decodingOptions)), random_(std::move(random)) {}

SamplingResult GreedyTokenSampler::update(const std::vector<std::int64_t>& tokens, const platform::MLMultiArray& logits,
                                          const std::vector<float>& logProbs) {
    std::vector<float> values = logits.count() > 0 ? logitValues(logits) : std::vector<float>{};
    const float T = temperature.toFloat();
    const bool greedy = T == 0.0f;  // an exact comparison, as in half precision
    if (!greedy && !values.empty()) {
        // Scaled by the half-precision reciprocal, each scaled logit rounded to half precision.
        const float factor = quorbel::Float16::fromFloat(1.0f / T).toFloat();
        for (float& v : values) v *= factor;
        std::vector<std::uint16_t> halves(values.size());
        platform::dsp::convertToHalf(values.data(), halves.data(), values.size());
        platform::dsp::convertFromHalf(halves.data(), values.data(), values.size());
    }
    // The softmax's log at a position is the value less the log-sum-exp of all values.
    const float normaliser = values.empty() ? -std::numeric_limits<float>::infinity() : logSumExpOf(values);
    // Empty logits arrive here too. The sequence is closed and marked completed rather than an
    // exception being thrown.
    if (!std::isfinite(normaliser)) {
        quorbel::Logging::error("Sampling error: the logits hold no finite value");
        return finalize(tokens, logProbs);
    }

    std::size_t chosen = 0;
    if (greedy) {
        // max_element returns the first of equal values, so ties go to the lower token, as in
        // topPositions.
        chosen = static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    } else {
        // A topK of 0 or less becomes 1, which topPositions relies on, and one beyond the
        // vocabulary becomes its size.
        const auto k = static_cast<std::size_t>(
            std::clamp<std::int64_t>(decodingOptions.topK, 1, static_cast<std::int64_t>(values.size())));
        const std::vector<std::size_t> best = topPositions(values, k);
        std::vector<float> probabilities(best.size());
        float sum = 0;
        for (std::size_t i = 0; i < best.size(); ++i) {
            probabilities[i] = std::exp(values[best[i]] - normaliser);
            sum += probabilities[i];
        }
        // The kept probabilities may add up to less than 1, so the draw is scaled to their sum.
        // With 0.5 and 0.3, a random 0.75 gives 0.6, which the running total first passes at the
        // second token.
        const auto u = static_cast<float>(random_() * sum);
        // Stays the choice if rounding lifts u to the full sum, which no running total would
        // exceed.
        chosen = best[0];
        float running = 0;
        for (std::size_t i = 0; i < best.size(); ++i) {
            running += probabilities[i];
            if (running > u) {
                chosen = best[i];
                break;
            }
        }
    }

    SamplingResult result{tokens, logProbs, false};
    const auto token = static_cast<std::int64_t>(chosen);
    result.tokens.push_back(token);
    // Measured against all the scaled logits, not just the top k.
    result.logProbs.push_back(values[chosen] - normaliser);
    result.completed = token == eotToken;
    return result;
}

SamplingResult GreedyTokenSampler::finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) {
    SamplingResult result{tokens, logProbs, true};
    if (result.tokens.empty() || result.tokens.back() != eotToken) {
        result.tokens.push_back(eotToken);
        result.logProbs.push_back(0);
    }
    return result;
}

BeamSearchTokenSampler::BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience)
    : beamSize(beamSize), eotToken(eotToken), patience(patience),
      maxCandidates(static_cast<std::int64_t>(static_cast<float>(beamSize) * patience)) {
    // The negated comparison also rejects a NaN product. A valid product is truncated for
    // maxCandidates, so 5 × 1.5 gives 7.
    if (!(static_cast<float>(beamSize) * patience >= 1.0f)) {
        std::ostringstream message;
        message << "Invalid beam size " << beamSize << " or patience " << patience;
        throw std::invalid_argument(message.str());
    }
}

SamplingResult BeamSearchTokenSampler::update(const std::vector<std::int64_t>&, const platform::MLMultiArray&,
                                              const std::vector<float>&) {
    throw std::logic_error("Not implemented: update(tokens:logits:logProbs:)");
}

SamplingResult BeamSearchTokenSampler::finalize(const std::vector<std::int64_t>&, const std::vector<float>&) {
    throw std::logic_error("Not implemented: finalize(tokens:logProbs:)");
}

} // namespace ostrivox
