#pragma once
// Rewrites a recognised transcript towards a custom vocabulary: proposes spans that a term may
// explain better (a search over the transcript's words, and a rescue from what the keyword
// spotter heard), scores term and span against the same window of the CTC model's
// log-probabilities, settles overlaps and rebuilds the text. On request it explains every
// decision as an evidence record.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/Shared/Environment.hpp"
#include "Halvenmoor/Vocabulary/CtcKeywordSpotter.hpp"
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"
#include "Platform/Foundation/RawValue.hpp"

namespace halvenmoor {

class VocabularyRescorer {
public:
    /// A half-open range of indices or offsets.
    struct IndexRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        bool isEmpty() const { return upperBound <= lowerBound; }
        bool operator==(const IndexRange&) const = default;
    };

    class ConfigError : public std::invalid_argument {
    public:
        using std::invalid_argument::invalid_argument;
    };

    /// Tuning of the rescorer. Made only through the constructor, which refuses a configuration
    /// whose adaptive weight would divide by a reference token count of zero or less.
    class Config {
    public:
        /// Throws ConfigError when `useAdaptiveThresholds` is on and `referenceTokenCount` ≤ 0.
        Config(bool useAdaptiveThresholds, std::int64_t referenceTokenCount, std::int64_t shortTermCbwTaperPivot,
               float shortTermCbwTaperExponent, float spotterRescueMinSimilarity,
               float spotterRescueMultiWordMinSimilarity, bool spotterRescueEnabled);

        /// The library defaults, five of them replaced by the environment switches; read once per
        /// process.
        static const Config& defaultConfig();
        /// The same values from the given environment.
        static Config fromEnvironment(const EnvironmentReader& environment);

        bool useAdaptiveThresholds() const { return useAdaptiveThresholds_; }
        std::int64_t referenceTokenCount() const { return referenceTokenCount_; }
        std::int64_t shortTermCbwTaperPivot() const { return shortTermCbwTaperPivot_; }
        float shortTermCbwTaperExponent() const { return shortTermCbwTaperExponent_; }
        float spotterRescueMinSimilarity() const { return spotterRescueMinSimilarity_; }
        float spotterRescueMultiWordMinSimilarity() const { return spotterRescueMultiWordMinSimilarity_; }
        bool spotterRescueEnabled() const { return spotterRescueEnabled_; }

        /// The context-biasing weight for a term of `tokenCount` CTC tokens: tapered below the
        /// pivot (when it is at least 2), raised above the reference count, else `baseCbw`.
        float adaptiveCbw(float baseCbw, std::int64_t tokenCount) const;

        bool operator==(const Config&) const = default;

    private:
        bool useAdaptiveThresholds_;
        std::int64_t referenceTokenCount_;
        std::int64_t shortTermCbwTaperPivot_;
        float shortTermCbwTaperExponent_;
        float spotterRescueMinSimilarity_;
        float spotterRescueMultiWordMinSimilarity_;
        bool spotterRescueEnabled_;
    };

    /// One replacement that was applied.
    struct RescoringResult {
        std::string originalWord;
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore;
        bool shouldReplace = false;
        std::string reason;
        bool operator==(const RescoringResult&) const = default;
    };

    struct RescoreOutput {
        std::string text;
        std::vector<RescoringResult> replacements;
        bool wasModified = false;
        /// Empty from the rescorer; the boosting session fills in the terms the spotter heard.
        std::vector<std::string> detectedTerms;
        bool operator==(const RescoreOutput&) const = default;
    };

    enum class CandidateOrigin { termCentricSingleWord, termCentricMultiWord, spotterRescue };
    enum class LegacyApplicationOutcome { applied, rejectedByComparison, unavailableEvidence, supersededByOverlap };

    /// Why one candidate was applied, rejected or superseded.
    struct CandidateEvidence {
        std::int64_t candidateID = 0;
        CandidateOrigin origin = CandidateOrigin::termCentricSingleWord;
        std::string basePhrase;
        std::string canonicalTerm;
        std::optional<std::string> matchedAlias;
        float similarity = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        /// Indices into the base words; 0..<0 when the span's indices are not one ascending run.
        IndexRange wordRange;
        std::optional<IndexRange> tokenRange;
        /// Byte offsets of the span in the base text.
        std::optional<IndexRange> baseTextUTF8Range;
        std::optional<double> startTime;
        std::optional<double> endTime;
        bool comparisonPassed = false;
        LegacyApplicationOutcome legacyOutcome = LegacyApplicationOutcome::unavailableEvidence;
        std::string reason;
        bool operator==(const CandidateEvidence&) const = default;
    };

    struct CandidateEvidenceOutput {
        std::string baseText;
        std::vector<std::string> baseWords;
        std::vector<CandidateEvidence> candidates;
        bool operator==(const CandidateEvidenceOutput&) const = default;
    };

    /// One transcript word as the recognizer's tokens spell it (not the recognizer's own word
    /// record).
    struct WordTiming {
        std::string word;
        double startTime = 0;
        double endTime = 0;
        /// Token indices of the word; none when skipped tokens lie between its pieces.
        std::optional<IndexRange> tokenRange;
        bool operator==(const WordTiming&) const = default;
    };

    /// A term's text or alias as compared with transcript spans.
    struct NormalizedForm {
        std::string normalized;
        std::int64_t wordCount = 0;
        /// The alias it came from; none for the term's own text.
        std::optional<std::string> matchedAlias;
        bool operator==(const NormalizedForm&) const = default;
    };

    // Internal records of one rescoring run; public so the decision steps can be examined.

    struct CTCMatchCandidate {
        CandidateOrigin origin = CandidateOrigin::termCentricSingleWord;
        std::string originalPhrase;
        std::string vocabTerm;
        std::optional<std::string> matchedAlias;
        std::vector<std::int64_t> vocabTokens;
        float similarity = 0;
        std::int64_t spanLength = 0;
        std::vector<std::int64_t> spanIndices;
        std::optional<IndexRange> tokenRange;
        double spanStartTime = 0;
        double spanEndTime = 0;
    };

    struct CTCMatchResult {
        bool shouldReplace = false;
        bool comparisonWasPerformed = false;
        float originalScore = 0;
        float boostedVocabScore = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        std::string replacement;
        std::string reason;
    };

    struct EvidenceCollector {
        /// No evidence is collected without it.
        std::optional<std::string> baseText;
        std::vector<std::string> baseWords;
        std::vector<std::optional<IndexRange>> wordUTF8Ranges;
        std::vector<CandidateEvidence> candidates;
    };

    struct PendingReplacement {
        std::optional<std::int64_t> candidateID;
        CTCMatchCandidate candidate;
        CTCMatchResult result;
        float similarity = 0;
    };

    /// Function words never replaced alone (122), and those that raise the bar inside a run of
    /// two or three words (83).
    static const std::set<std::string, std::less<>>& stopwords();
    static const std::set<std::string, std::less<>>& spanStopwords();

    VocabularyRescorer(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                       std::shared_ptr<const CtcTokenizer> ctcTokenizer, Config config);

    /// Loads the CTC tokenizer from `ctcModelDirectory` (the default model folder when absent) and
    /// builds the rescorer. Throws CtcTokenizer::Error.
    static VocabularyRescorer create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, Config config,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory = std::nullopt);

    const CtcKeywordSpotter& spotter() const { return spotter_; }
    const CustomVocabularyContext& vocabulary() const { return vocabulary_; }
    const std::shared_ptr<const CtcTokenizer>& ctcTokenizer() const { return ctcTokenizer_; }
    const Config& config() const { return config_; }

    /// The transcript rewritten where terms win; never fails.
    RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
                                  const CtcLogProbRows& logProbs, double frameDuration, float cbw, double marginSeconds,
                                  float minSimilarity) const;
    /// The same run, reporting every candidate it decided.
    CandidateEvidenceOutput ctcTokenEvaluateCandidates(const std::string& transcript,
                                                       const std::vector<TokenTiming>& tokenTimings,
                                                       const CtcLogProbRows& logProbs, double frameDuration, float cbw,
                                                       double marginSeconds, float minSimilarity) const;

    // Deciding one candidate.
    CTCMatchResult ctcCompareCandidate(const CTCMatchCandidate& candidate, const CtcLogProbRows& logProbs,
                                       double frameDuration, float cbw, double marginSeconds) const;
    static std::optional<std::int64_t> recordEvidence(const CTCMatchCandidate& candidate, const CTCMatchResult& result,
                                                      EvidenceCollector* collector);
    static std::optional<IndexRange> tokenRange(const std::vector<std::int64_t>& wordIndices,
                                                const std::vector<WordTiming>& wordTimings);

    // The two searches.
    void termCentricSearch(const std::vector<WordTiming>& wordTimings, const CtcLogProbRows& logProbs,
                           float minSimilarity, double frameDuration, float cbw, double marginSeconds,
                           EvidenceCollector* collector, std::vector<PendingReplacement>& pending) const;
    void spotterRescue(const std::vector<WordTiming>& wordTimings, const CtcLogProbRows& logProbs,
                       const std::set<std::string, std::less<>>& vocabularyForms, double frameDuration, float cbw,
                       double marginSeconds, EvidenceCollector* collector,
                       std::vector<PendingReplacement>& pending) const;
    /// The words heard between `start` and `end`: the first run of overlapping words, else the
    /// word whose middle lies nearest (within `maxNearestDistance` seconds).
    static std::vector<std::int64_t> overlappingWordIndices(const std::vector<WordTiming>& wordTimings, double start,
                                                            double end, double maxNearestDistance);

    // Settling and applying.
    static bool pendingReplacementPrecedes(const PendingReplacement& a, const PendingReplacement& b);
    static std::vector<PendingReplacement> selectNonOverlapping(std::vector<PendingReplacement> pending);
    static RescoreOutput applyPendingReplacements(const std::vector<PendingReplacement>& accepted,
                                                  const std::vector<WordTiming>& words, EvidenceCollector* collector);

    // Words, normalised forms and alignment.
    static std::vector<WordTiming> wordTimings(const std::vector<TokenTiming>& tokenTimings);
    static std::string normalizeForMatching(std::string_view text);
    static std::vector<NormalizedForm> normalizedForms(std::string_view canonical,
                                                       const std::vector<std::string>& aliases);
    /// The forms of a term, with the aliases of every term spelled the same way.
    std::vector<NormalizedForm> normalizedForms(const CustomVocabularyTerm& term) const;
    std::set<std::string, std::less<>> vocabularyNormalizedForms() const;
    static std::string preserveCapitalization(std::string_view original, std::string_view replacement);
    /// The UTF-8 byte range of each word in the text, when the words can be placed in exactly one
    /// way with only non-letters and non-numbers around them; otherwise none for every word.
    static std::vector<std::optional<IndexRange>> alignWords(const std::vector<std::string>& words,
                                                             std::string_view text);
    /// `[lower, upper)` are byte offsets on character boundaries.
    static std::optional<IndexRange> trimmedUTF8Range(std::int64_t lower, std::int64_t upper, std::string_view text);
    static bool isWordCharacter(std::string_view character);
    static std::optional<std::string_view> substring(std::string_view text, IndexRange utf8Range);
    static float stringSimilarity(std::string_view a, std::string_view b);

private:
    RescoreOutput rescoringRun(const std::string& transcript, const std::vector<WordTiming>& words,
                               const CtcLogProbRows& logProbs, double frameDuration, float cbw, double marginSeconds,
                               float minSimilarity, EvidenceCollector* collector) const;
    /// Decides a candidate, records it and queues it when it wins.
    void decideAndQueue(CTCMatchCandidate candidate, const CtcLogProbRows& logProbs, double frameDuration, float cbw,
                        double marginSeconds, EvidenceCollector* collector,
                        std::vector<PendingReplacement>& pending) const;

    CtcKeywordSpotter spotter_;
    CustomVocabularyContext vocabulary_;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer_;
    Config config_;
};

/// "termCentricSingleWord", "termCentricMultiWord", "spotterRescue".
std::string_view rawValue(VocabularyRescorer::CandidateOrigin origin);
std::optional<VocabularyRescorer::CandidateOrigin> caseForRawValue(
    std::type_identity<VocabularyRescorer::CandidateOrigin>, std::string_view text);
/// "applied", "rejectedByComparison", "unavailableEvidence", "supersededByOverlap".
std::string_view rawValue(VocabularyRescorer::LegacyApplicationOutcome outcome);
std::optional<VocabularyRescorer::LegacyApplicationOutcome> caseForRawValue(
    std::type_identity<VocabularyRescorer::LegacyApplicationOutcome>, std::string_view text);
using platform::fromRawValue;

/// The word-boundary marker "▁" (or a plain space) starts the token.
bool isWordBoundary(std::string_view token);
/// Removes one marker.
std::string_view stripWordBoundaryPrefix(std::string_view token);

} // namespace halvenmoor
