/*
 * Turns per-frame CTC scores into token ids and hands these to `decodeCtcTokenIds` for the text.
 * The greedy decoders take one token per frame. The beam search keeps a list of prefixes, each
 * with separate scores for paths ending in a blank and in a token, and rebuilds it every frame
 * through a set that sums the paths leading to the same prefix. Everything stays in logarithms, so
 * probabilities multiply by addition and add through `logAddExp`. A language model is consulted
 * when a piece opening a new word completes the one before it, and once more after the last frame.
 */
#include "Halvenmoor/ASR/CTC/CtcDecoding.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "Halvenmoor/ASR/CTC/ARPALanguageModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {
namespace {

// The logarithm of probability 0. Adding any finite score leaves it unchanged, so an impossible
// path stays impossible.
constexpr float noPath = -std::numeric_limits<float>::infinity();
constexpr std::string_view beamWordStart = "\u2581";

/// T frames of V floats from a [batch, T, V] float32 array (batch 0).
std::vector<std::vector<float>> framesOfArray(const platform::MLMultiArray& array) {
    if (array.shape().size() != 3)
        throw CtcDecodingError("CTC log-probabilities must have rank 3 [batch, frames, vocabulary], not rank " +
                               std::to_string(array.shape().size()));
    if (array.dataType() != platform::MLMultiArrayDataType::float32)
        throw CtcDecodingError("CTC log-probabilities must be float32, not " + platform::description(array.dataType()));
    if (array.shape()[0] < 1) return {};
    const auto frames = static_cast<std::size_t>(array.shape()[1]);
    const auto width = static_cast<std::size_t>(array.shape()[2]);
    std::vector<std::vector<float>> result(frames, std::vector<float>(width));
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t token = 0; token < width; ++token) result[frame][token] = array.value<float>(frame * width + token);
    return result;
}

/// Orders hypotheses by first arrival, with a lookup by prefix.
class BeamSet {
public:
    // Only the two path scores are summed; the language model fields of the first arrival stay.
    // Nothing is lost by that, since the pieces, previous word and `lmScore` follow from the
    // tokens of the prefix alone and equal prefixes carry equal values.
    void merge(CtcBeam beam) {
        const auto [found, inserted] = index_.try_emplace(beam.prefix, beams_.size());
        if (inserted) {
            beams_.push_back(std::move(beam));
            return;
        }
        auto& stored = beams_[found->second];
        stored.pBlank = logAddExp(stored.pBlank, beam.pBlank);
        stored.pNonBlank = logAddExp(stored.pNonBlank, beam.pNonBlank);
    }
    std::vector<CtcBeam> take() { return std::move(beams_); }

private:
    std::vector<CtcBeam> beams_;
    std::map<std::vector<int>, std::size_t> index_;
};

std::string joinedPieces(const std::vector<std::string>& pieces) {
    return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

} // namespace

float CtcBeam::totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }

std::optional<int> CtcBeam::lastToken() const {
    if (prefix.empty()) return std::nullopt;
    return prefix.back();
}

float logAddExp(float a, float b) {
    // These returns also keep two absent paths from reaching the subtraction below, where −∞ −
    // (−∞) would be NaN.
    if (a == noPath) return b;
    if (b == noPath) return a;
    // Taking out the larger term keeps one exponential at exactly 1. For a = b = -200 a direct
    // e⁻²⁰⁰ would underflow to 0 in a float, whereas this gives -200 + ln 2 ≈ -199.307.
    const float larger = a > b ? a : b;
    return larger + std::log(std::exp(a - larger) + std::exp(b - larger));
}

std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                            int blankId) {
    // No index equals -1, so the first frame's token is never taken for a repeat.
    int previous = -1;
    std::vector<int> ids;
    for (const auto& frame : logProbs) {
        if (frame.empty()) continue;
        const int best = static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin());
        if (best != blankId && best != previous) ids.push_back(best);
        // Blanks are remembered as well, which lets a blank separate two equal tokens: best tokens
        // a, a, blank, a give a, a. An empty frame is skipped before this point and so does not
        // separate anything.
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcGreedyDecode(const platform::MLMultiArray& logProbs, const CtcVocabulary& vocabulary, int blankId) {
    auto frames = framesOfArray(logProbs);
    int previous = -1;
    std::vector<int> ids;
    for (const auto& frame : frames) {
        int best = 0;
        float largest = noPath;
        for (std::size_t token = 0; token < frame.size(); ++token) {
            // The strict comparison gives a tie to the lower id and passes over NaN, which is not
            // greater than anything.
            if (frame[token] > largest) {
                largest = frame[token];
                best = static_cast<int>(token);
            }
        }
        if (best != blankId && best != previous) ids.push_back(best);
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates) {
    if (beamWidth < 0) throw CtcDecodingError("CTC beam width must not be negative: " + std::to_string(beamWidth));
    if (tokenCandidates < 0)
        throw CtcDecodingError("CTC token candidate count must not be negative: " + std::to_string(tokenCandidates));
    if (logProbs.empty() || logProbs.front().empty()) return "";
    const std::size_t width = logProbs.front().size();
    // The candidates of every frame are drawn from the first frame's width, so a narrower frame
    // would be read past its end. Extra values in a wider one are not considered as candidates.
    for (std::size_t frame = 0; frame < logProbs.size(); ++frame)
        if (logProbs[frame].size() < width)
            throw CtcDecodingError("CTC frame " + std::to_string(frame) + " has " +
                                   std::to_string(logProbs[frame].size()) + " values, fewer than the first frame's " +
                                   std::to_string(width));

    // The search starts from the empty prefix with probability 1 (logarithm 0), counted as ending
    // in a blank, so that any first token extends it.
    std::vector<CtcBeam> current{CtcBeam{{}, 0.0f, noPath, 0.0f, {}, std::nullopt}};
    std::vector<int> candidates;
    for (const auto& frame : logProbs) {
        const float blankLogProb =
            blankId >= 0 && static_cast<std::size_t>(blankId) < frame.size() ? frame[static_cast<std::size_t>(blankId)] : noPath;
        candidates.clear();
        for (int token = 0; token < static_cast<int>(width); ++token)
            if (token != blankId) candidates.push_back(token);
        // A stable sort keeps equal scores in id order, which makes the cut below repeatable. With
        // `tokenCandidates` 0 only blanks remain and the text comes out empty.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return frame[static_cast<std::size_t>(a)] > frame[static_cast<std::size_t>(b)];
        });
        if (candidates.size() > static_cast<std::size_t>(tokenCandidates))
            candidates.resize(static_cast<std::size_t>(tokenCandidates));

        BeamSet next;
        for (const auto& beam : current) {
            const float total = logAddExp(beam.pBlank, beam.pNonBlank);
            // A blank leaves the prefix as it is, whichever way the path ended before, so it takes
            // the sum of both scores.
            next.merge({beam.prefix, total + blankLogProb, noPath, beam.lmScore, beam.wordPieces, beam.prevWord});
            for (const int candidate : candidates) {
                const float logProb = frame[static_cast<std::size_t>(candidate)];
                const auto piece = vocabulary.find(candidate);
                const std::string pieceText = piece == vocabulary.end() ? std::string() : piece->second;
                auto pieces = beam.wordPieces;
                auto prevWord = beam.prevWord;
                float delta = 0;
                if (lm != nullptr) {
                    if (!pieceText.starts_with(beamWordStart)) {
                        pieces.push_back(pieceText);
                    } else {
                        // The marker closes the word collected so far. After "▁he" and "llo", the
                        // piece "▁world" has "hello" scored, makes it the previous word and leaves
                        // "world" as the open piece. At the first word nothing has been collected,
                        // so nothing is scored.
                        const std::string word = joinedPieces(beam.wordPieces);
                        if (!word.empty()) {
                            delta = lm->score(word, beam.prevWord) * lmWeight + wordBonus;
                            prevWord = word;
                        }
                        const std::string rest = pieceText.substr(beamWordStart.size());
                        pieces = rest.empty() ? std::vector<std::string>{} : std::vector<std::string>{rest};
                    }
                }
                auto extended = beam.prefix;
                extended.push_back(candidate);
                // Repeating the last token has two outcomes. Straight after itself it collapses
                // into the same prefix; only after a blank does it add a second copy. With blank
                // 0.3, non-blank 0.2 and a token probability of 0.5, the prefix "a" gains 0.2 ×
                // 0.5 = 0.1 and "aa" gains 0.3 × 0.5 = 0.15.
                if (beam.lastToken() == candidate) {
                    next.merge({beam.prefix, noPath, beam.pNonBlank + logProb, beam.lmScore, beam.wordPieces, beam.prevWord});
                    next.merge({std::move(extended), noPath, beam.pBlank + logProb, beam.lmScore + delta,
                                std::move(pieces), std::move(prevWord)});
                } else {
                    next.merge({std::move(extended), noPath, total + logProb, beam.lmScore + delta, std::move(pieces),
                                std::move(prevWord)});
                }
            }
        }
        current = next.take();
        // Pruning compares acoustic and language model scores together. A `beamWidth` of 0 drops
        // every hypothesis, which ends in the empty text returned below.
        std::stable_sort(current.begin(), current.end(),
                         [](const CtcBeam& a, const CtcBeam& b) { return a.total() > b.total(); });
        if (current.size() > static_cast<std::size_t>(beamWidth)) current.resize(static_cast<std::size_t>(beamWidth));
    }

    // The last word of each hypothesis is scored once, at the end.
    if (lm != nullptr)
        for (auto& beam : current) {
            const std::string word = joinedPieces(beam.wordPieces);
            if (!word.empty()) beam.lmScore += lm->score(word, beam.prevWord) * lmWeight + wordBonus;
        }
    if (current.empty()) return "";
    // The order has to be looked at again, because scoring the last words may have changed it.
    const auto best = std::max_element(current.begin(), current.end(), [](const CtcBeam& a, const CtcBeam& b) {
        return a.total() < b.total();
    });
    return decodeCtcTokenIds(best->prefix, vocabulary);
}

std::string ctcBeamSearch(const platform::MLMultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates) {
    return ctcBeamSearch(framesOfArray(logProbs), vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId,
                         tokenCandidates);
}

} // namespace halvenmoor
