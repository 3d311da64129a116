#pragma once
// Per-frame CTC log-probabilities to text: greedy decoding (best token per frame, repeats
// collapsed, blanks dropped) and a prefix beam search that can add a word bigram language model
// with a weight and a per-word bonus. Both take a list of frames or a [batch, T, V] float32
// multi-array (batch 0 is read).

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"

namespace platform {
class MLMultiArray;
}

namespace halvenmoor {

struct ARPALanguageModel;

/// Input a decoder cannot read safely: a negative beam width or candidate count, a frame
/// narrower than the first, a multi-array of another rank or element type.
class CtcDecodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// One hypothesis of the beam search.
struct CtcBeam {
    std::vector<int> prefix;
    float pBlank = -std::numeric_limits<float>::infinity();
    float pNonBlank = -std::numeric_limits<float>::infinity();
    float lmScore = 0;
    /// The pieces of the word not yet scored.
    std::vector<std::string> wordPieces;
    std::optional<std::string> prevWord;

    float totalAcoustic() const;
    float total() const { return totalAcoustic() + lmScore; }
    std::optional<int> lastToken() const;
    bool operator==(const CtcBeam&) const = default;
};

/// log(eᵃ + eᵇ) in 32-bit arithmetic; −∞ is the absence of a path.
float logAddExp(float a, float b);

std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                            int blankId);
std::string ctcGreedyDecode(const platform::MLMultiArray& logProbs, const CtcVocabulary& vocabulary, int blankId);

std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates);
std::string ctcBeamSearch(const platform::MLMultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates);

} // namespace halvenmoor
