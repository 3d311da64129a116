#pragma once
// Finds where vocabulary terms are spoken: runs the CTC models over 16 kHz mono audio (15 s a
// pass; longer audio in chunks overlapping by 2 s, the overlapping rows averaged), turns the
// scores into per-frame log-probabilities, and aligns each term's CTC tokens with them. The rows
// are returned too, so rescoring can search them again without running the models.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/ContextBiasingConstants.hpp"
#include "Halvenmoor/Vocabulary/CtcDPAlgorithm.hpp"
#include "Halvenmoor/Vocabulary/CtcModels.hpp"
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"

namespace halvenmoor {

class CtcKeywordSpotter {
public:
    struct KeywordDetection {
        CustomVocabularyTerm term;
        /// Token-count-normalised log score.
        float score = 0;
        std::int64_t totalFrames = 0;
        /// First frame (inclusive) and one past the last.
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
        double startTime = 0;
        double endTime = 0;
        bool operator==(const KeywordDetection&) const = default;
    };

    struct SpotKeywordsResult {
        std::vector<KeywordDetection> detections;
        CtcLogProbRows logProbs;
        /// Seconds per row.
        double frameDuration = 0;
        std::int64_t totalFrames = 0;
    };

    struct CtcLogProbResult {
        CtcLogProbRows logProbs;
        double frameDuration = 0;
        std::int64_t totalFrames = 0;
        /// Samples that were real audio.
        std::int64_t audioSamplesUsed = 0;
    };

    static constexpr std::int64_t sampleRate = 16000;
    /// Every buffer given to the mel model is this long (15 s).
    static constexpr std::int64_t maxModelSamples = 240000;
    static constexpr std::int64_t chunkOverlapSamples = 32000;

    CtcKeywordSpotter(CtcModels models, std::int64_t blankId);

    std::int64_t blankId() const { return blankId_; }
    const CtcModels& models() const { return models_; }
    bool debugMode() const { return debugMode_; }

    /// Runs the models over the samples and searches every term (at −15 without `minScore`).
    /// Throws ASRError (processingFailed) for outputs the spotter cannot read, and the model
    /// layer's errors; one failed chunk fails the call.
    SpotKeywordsResult spotKeywordsWithLogProbs(const std::vector<float>& audioSamples,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;
    /// The same search over rows computed earlier.
    SpotKeywordsResult spotKeywordsFromLogProbs(const CtcLogProbRows& logProbs, double frameDuration,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;

    /// Each row divided by the temperature (when not 1), log-softmaxed, and the blank lowered by
    /// the bias (when not 0 and inside the row).
    static CtcLogProbRows applyLogSoftmax(const CtcLogProbRows& rawLogits, std::int64_t blankId, float temperature,
                                          float blankBias);

    /// The best alignment score of the tokens inside [startFrame, endFrame), normalised by the
    /// token count; −∞ when they cannot fit.
    float scoreWindow(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens,
                      std::int64_t startFrame, std::int64_t endFrame) const;

    /// The sample ranges [start, end) of the chunks that cover `count` samples.
    static std::vector<std::pair<std::int64_t, std::int64_t>> chunkPlan(std::int64_t count);
    /// The rows of the audio: one pass, or chunks joined.
    CtcLogProbResult computeLogProbs(const std::vector<float>& samples) const;

private:
    CtcLogProbResult runModelPass(const float* samples, std::int64_t count) const;

    AppLogger logger_;
    CtcModels models_;
    std::int64_t blankId_;
    bool debugMode_ = false;
    float temperature_ = ContextBiasingConstants::ctcTemperature;
    float blankBias_ = ContextBiasingConstants::blankBias;
};

} // namespace halvenmoor
