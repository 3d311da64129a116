#pragma once
// Patches vocabulary terms into a finished transcript that carries no word timings: a CTC
// keyword spotter listens to the same audio, and each term it hears that the text lacks replaces
// the run of words most like it (when the likeness lies inside a band) or, when allowed, is
// inserted where its time falls in the text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/Vocabulary/CtcKeywordSpotter.hpp"
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {

class CanaryKeywordBooster {
public:
    struct Result {
        std::string text;
        /// Every distinct term heard (one per lower-cased text), in the order of their composed
        /// scalars.
        std::vector<std::string> detected;
        /// The terms that replaced words or were inserted, in that order.
        std::vector<std::string> applied;
        bool operator==(const Result&) const = default;
    };

    /// The blank column of the 110M CTC model's output.
    static constexpr std::int64_t blankId = 1024;

    CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer, float minScore,
                         float minSimilarity, float maxSimilarity, bool insertOnMiss, float insertScoreFloor);

    /// Fetches (when missing) and loads the 110M CTC models from their default folder and the
    /// tokenizer from its default folder; the band's upper end is 0.97. Throws the models' and
    /// the tokenizer's errors, and AsrModelsError (loadingFailed) when the model's vocabulary
    /// does not end at the blank id 1024.
    static CanaryKeywordBooster load(float minScore, float minSimilarity, bool insertOnMiss, float insertScoreFloor,
                                     const platform::CancellationToken& token = {});

    /// Only the spotter's errors are thrown.
    Result boost(const std::string& transcript, const std::vector<float>& audioSamples,
                 const CustomVocabularyContext& vocabulary) const;

    /// Lower-cased, punctuation characters removed.
    static std::string normalizeForMatch(std::string_view text);
    /// Terms without CTC token ids get them from the tokenizer (word-boundary form).
    CustomVocabularyContext withCtcTokenIds(const CustomVocabularyContext& vocabulary) const;

    const CtcKeywordSpotter& spotter() const { return spotter_; }
    const std::shared_ptr<const CtcTokenizer>& tokenizer() const { return tokenizer_; }
    float minScore() const { return minScore_; }
    float minSimilarity() const { return minSimilarity_; }
    float maxSimilarity() const { return maxSimilarity_; }
    bool insertOnMiss() const { return insertOnMiss_; }
    float insertScoreFloor() const { return insertScoreFloor_; }

private:
    CtcKeywordSpotter spotter_;
    std::shared_ptr<const CtcTokenizer> tokenizer_;
    float minScore_;
    float minSimilarity_;
    float maxSimilarity_;
    bool insertOnMiss_;
    float insertScoreFloor_;
};

} // namespace halvenmoor
