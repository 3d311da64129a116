#pragma once
// Choosing the next token from a step's filtered logits: the most likely token at temperature 0,
// top-k sampling at any other temperature. The sampler keeps no state between calls; it returns
// the log-probability of each chosen token and the caller keeps the list.

#include <cstdint>
#include <functional>
#include <vector>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/DecodingOptions.hpp"
#include "QuorbelCore/Utilities/Float16.hpp"

namespace ostrivox {

struct SamplingResult {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    bool completed = false;

    bool operator==(const SamplingResult&) const = default;
};

class TokenSampling {
public:
    virtual ~TokenSampling() = default;
    /// The tokens followed by the chosen one, the log-probabilities followed by its own; completed
    /// when it is the end of text. Never fails.
    virtual SamplingResult update(const std::vector<std::int64_t>& tokens, const platform::MLMultiArray& logits,
                                  const std::vector<float>& logProbs) = 0;
    /// The sequence closed with the end-of-text token (added, with log-probability 0, unless it is
    /// already last).
    virtual SamplingResult finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) = 0;
};

class GreedyTokenSampler final : public TokenSampling {
public:
    /// Uniform numbers in [0, 1).
    using RandomSource = std::function<double()>;

    /// Draws from a generator seeded by the system.
    GreedyTokenSampler(quorbel::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions);
    /// Draws from `random` (a seeded source makes sampling reproducible).
    GreedyTokenSampler(quorbel::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                       RandomSource random);

    SamplingResult update(const std::vector<std::int64_t>& tokens, const platform::MLMultiArray& logits,
                          const std::vector<float>& logProbs) override;
    SamplingResult finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) override;

    quorbel::Float16 temperature;
    std::int64_t eotToken;
    /// Only topK is read.
    DecodingOptions decodingOptions;

private:
    RandomSource random_;
};

/// A placeholder: nothing constructs it, and its search is not implemented.
class BeamSearchTokenSampler final : public TokenSampling {
public:
    /// Throws std::invalid_argument ("Invalid beam size B or patience P") when beamSize × patience
    /// truncates to 0 or less.
    BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience);
    void reset() { finishedSequences.clear(); }
    /// Throw std::logic_error ("Not implemented: …").
    SamplingResult update(const std::vector<std::int64_t>& tokens, const platform::MLMultiArray& logits,
                          const std::vector<float>& logProbs) override;
    SamplingResult finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) override;

    std::int64_t beamSize;
    std::int64_t eotToken;
    float patience;
    std::int64_t maxCandidates;
    std::vector<float> finishedSequences;
};

} // namespace ostrivox
