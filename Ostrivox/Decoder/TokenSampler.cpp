#include "Ostrivox/Decoder/TokenSampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>

#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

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

/// Softmax in float32; empty when no value is finite above negative infinity.
std::vector<float> softmaxOf(const std::vector<float>& values) {
    const float maximum = *std::max_element(values.begin(), values.end());
    if (!std::isfinite(maximum)) return {};
    std::vector<float> probabilities(values.size());
    double sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        probabilities[i] = std::exp(values[i] - maximum);
        sum += probabilities[i];
    }
    for (float& p : probabilities) p = static_cast<float>(p / sum);
    return probabilities;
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
    if (!greedy) {
        // Scaled by the half-precision reciprocal, each scaled logit rounded to half precision.
        const float factor = quorbel::Float16::fromFloat(1.0f / T).toFloat();
        for (float& v : values) v = quorbel::Float16::fromFloat(v * factor).toFloat();
    }
    const std::vector<float> probabilities = values.empty() ? std::vector<float>{} : softmaxOf(values);
    if (probabilities.empty()) {
        quorbel::Logging::error("Sampling error: the logits hold no finite value");
        return finalize(tokens, logProbs);
    }

    std::size_t chosen = 0;
    if (greedy) {
        chosen = static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    } else {
        const auto k = static_cast<std::size_t>(
            std::clamp<std::int64_t>(decodingOptions.topK, 1, static_cast<std::int64_t>(probabilities.size())));
        std::vector<std::size_t> order(probabilities.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                          [&](std::size_t a, std::size_t b) {
                              return probabilities[a] > probabilities[b] || (probabilities[a] == probabilities[b] && a < b);
                          });
        float sum = 0;
        for (std::size_t i = 0; i < k; ++i) sum += probabilities[order[i]];
        const auto u = static_cast<float>(random_() * sum);
        chosen = order[0];
        float running = 0;
        for (std::size_t i = 0; i < k; ++i) {
            running += probabilities[order[i]];
            if (running > u) {
                chosen = order[i];
                break;
            }
        }
    }

    SamplingResult result{tokens, logProbs, false};
    const auto token = static_cast<std::int64_t>(chosen);
    result.tokens.push_back(token);
    result.logProbs.push_back(std::log(probabilities[chosen]));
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
