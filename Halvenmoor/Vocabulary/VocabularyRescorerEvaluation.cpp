// Deciding one candidate: the term and the span's own words scored against one window of the
// CTC log-probabilities, the term boosted by the adaptive context-biasing weight; and the
// evidence record of that decision.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "Platform/Text/TextSlices.hpp"

namespace halvenmoor {
namespace {

// Turns NaN and infinities into an absent value, so the evidence fields filled through it hold
// finite numbers or nothing.
std::optional<float> finiteScore(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<float> finiteScore(const std::optional<float>& value) {
    return value ? finiteScore(*value) : std::nullopt;
}

std::string formattedCtcScore(float value) {
    char text[64];
    // The buffer holds even the largest float, which needs 39 digits plus sign, point and two
    // decimals. Infinite scores come out as text such as "-inf".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

/// Whole frames in `seconds`, truncated toward zero; times too large for a frame number (or not a
/// number) are held at the ends of the range instead of overflowing.
std::int64_t wholeFrames(double seconds, double frameDuration) {
    // A zero frame duration gives an infinity or, for zero seconds, NaN, and both are handled
    // below before the integer cast, which would be undefined for them.
    const double frames = seconds / frameDuration;
    // The limit also leaves room for the margin: two values of 4.0e18 add up to 8.0e18, still
    // below the 64-bit maximum of about 9.22e18.
    constexpr double largest = 4.0e18;
    if (std::isnan(frames)) return 0;
    return static_cast<std::int64_t>(std::clamp(frames, -largest, largest));
}

std::string firstWordOfPhrase(const std::string& phrase) {
    const auto words = platform::splitAtSpaces(phrase);
    return words.empty() ? phrase : std::string(words.front());
}

// Recognises the reason text built by ctcCompareCandidate from its spaced comparison signs, so the
// two must change together.
bool isComparisonReason(const std::string& reason) {
    return reason.find(" > ") != std::string::npos || reason.find(" <= ") != std::string::npos;
}

} // namespace

// Scores the term and the words heard over the same frame window, adds the boost to the term
// alone, and replaces if the term comes out higher. Both scores must use the same window to be
// comparable.
VocabularyRescorer::CTCMatchResult VocabularyRescorer::ctcCompareCandidate(const CTCMatchCandidate& candidate,
                                                                          const CtcLogProbRows& logProbs,
                                                                          double frameDuration, float cbw,
                                                                          double marginSeconds) const {
    constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
    const auto marginFrames = wholeFrames(marginSeconds, frameDuration);
    // The span is widened by the margin on both sides and held within the rows. With frames of
    // 0.125 s, a span from 1.0 to 1.5 s and a margin of 0.3 s, the margin is 2 frames and the
    // window runs from 6 to 14.
    const auto windowStart = std::max<std::int64_t>(0, wholeFrames(candidate.spanStartTime, frameDuration) - marginFrames);
    const auto windowEnd = std::min<std::int64_t>(wholeFrames(candidate.spanEndTime, frameDuration) + marginFrames,
                                                  static_cast<std::int64_t>(logProbs.size()));
    const auto score = [&](const std::vector<std::int64_t>& tokens) {
        return spotter_.scoreWindow(logProbs, tokens, windowStart, windowEnd);
    };

    // Scored before the tokenizer is checked, so that results without a comparison can still
    // report the term's score.
    float termScore = score(candidate.vocabTokens);
    // Builds the result for a comparison that could not be made. The flags keep their defaults and
    // the raw original score stays unset, which lets recordEvidence tell this case from a
    // rejection.
    const auto unavailable = [&](float vocabularyScore, const char* reason) {
        CTCMatchResult result;
        result.originalScore = negativeInfinity;
        result.boostedVocabScore = vocabularyScore;
        result.rawVocabularyCTCScore = finiteScore(vocabularyScore);
        result.replacement = candidate.vocabTerm;
        result.reason = reason;
        return result;
    };
    if (!ctcTokenizer_) return unavailable(termScore, "No tokenizer available");

    auto termTokenCount = static_cast<std::int64_t>(candidate.vocabTokens.size());
    const auto unbounded = ctcTokenizer_->encodeWithoutBoundary(candidate.vocabTerm);
    // The term may score better when encoded without the boundary, so the better of the two
    // encodings is kept. An identical encoding is not scored a second time.
    if (!unbounded.empty() && unbounded != candidate.vocabTokens) {
        const float unboundedScore = score(unbounded);
        if (termScore < unboundedScore) {
            termScore = unboundedScore;
            // The count must follow the encoding that won, because the adaptive boost is computed
            // from it.
            termTokenCount = static_cast<std::int64_t>(unbounded.size());
        }
    }

    const auto spanTokens = ctcTokenizer_->encode(candidate.originalPhrase);
    // With no tokens for the words heard there is no opposing score, and a term must not win by
    // default.
    if (spanTokens.empty()) return unavailable(termScore, "Empty tokens for original phrase");

    const float originalScore = score(spanTokens);
    const float boost = config_.adaptiveCbw(cbw, termTokenCount);
    const float boosted = termScore + boost;
    // The comparison is strict, so a tie keeps the words heard, and so does a NaN on either side.
    // With an original score of -4.0, a term score of -5.5 and a boost of 2.0, the term reaches
    // -3.5 and wins.
    const bool replace = originalScore < boosted;

    CTCMatchResult result;
    result.shouldReplace = replace;
    result.comparisonWasPerformed = true;
    result.originalScore = originalScore;
    result.boostedVocabScore = boosted;
    // This is the term's score before the boost, whereas boostedVocabScore includes it.
    result.rawVocabularyCTCScore = finiteScore(termScore);
    result.rawOriginalCTCScore = finiteScore(originalScore);
    result.effectiveBoost = finiteScore(boost);
    // The first word of the span alone guides the capitalisation of the term, even when several
    // words are replaced.
    result.replacement = preserveCapitalization(firstWordOfPhrase(candidate.originalPhrase), candidate.vocabTerm);
    // Gives text such as "CTC-vs-CTC: 'term'=-3.50 > 'word'=-4.00". isComparisonReason looks for
    // the sign with its surrounding spaces.
    result.reason = std::string(candidate.spanLength < 2 ? "CTC-vs-CTC" : "CTC-vs-CTC (multi-word)") + ": '" +
                    candidate.vocabTerm + "'=" + formattedCtcScore(boosted) + " " + (replace ? ">" : "<=") + " '" +
                    candidate.originalPhrase + "'=" + formattedCtcScore(originalScore);
    return result;
}

std::optional<std::int64_t> VocabularyRescorer::recordEvidence(const CTCMatchCandidate& candidate,
                                                               const CTCMatchResult& result,
                                                               EvidenceCollector* collector) {
    if (!collector || !collector->baseText) return std::nullopt;
    CandidateEvidence evidence;
    // The ID is the candidate's position in the collector, so it is unique within one run as long
    // as records are only appended.
    evidence.candidateID = static_cast<std::int64_t>(collector->candidates.size());
    evidence.origin = candidate.origin;
    evidence.basePhrase = candidate.originalPhrase;
    evidence.canonicalTerm = candidate.vocabTerm;
    evidence.matchedAlias = candidate.matchedAlias;
    evidence.similarity = candidate.similarity;

    const auto& indices = candidate.spanIndices;
    // A word range is stored only for an unbroken ascending run: indices 2, 3, 4 become the
    // half-open range 2 to 5. Otherwise the range keeps its default.
    bool consecutive = !indices.empty();
    for (std::size_t position = 1; consecutive && position < indices.size(); ++position)
        consecutive = indices[position] == indices[position - 1] + 1;
    if (consecutive) evidence.wordRange = {indices.front(), indices.back() + 1};

    const auto& ranges = collector->wordUTF8Ranges;
    if (!evidence.wordRange.isEmpty() && evidence.wordRange.lowerBound >= 0 &&
        evidence.wordRange.upperBound <= static_cast<std::int64_t>(ranges.size())) {
        bool placed = true;
        // One word that could not be located in the transcript leaves the whole span without a
        // text range.
        for (auto index = evidence.wordRange.lowerBound; placed && index < evidence.wordRange.upperBound; ++index)
            placed = ranges[static_cast<std::size_t>(index)].has_value();
        if (placed) {
            const IndexRange span{ranges[static_cast<std::size_t>(evidence.wordRange.lowerBound)]->lowerBound,
                                  ranges[static_cast<std::size_t>(evidence.wordRange.upperBound - 1)]->upperBound};
            const auto text = substring(*collector->baseText, span);
            // The located text must match the phrase after normalisation, so that a misplaced
            // alignment or extra text between the words does not produce a wrong range.
            if (text && normalizeForMatching(*text) == normalizeForMatching(candidate.originalPhrase))
                evidence.baseTextUTF8Range = span;
        }
    }

    evidence.rawVocabularyCTCScore = finiteScore(result.rawVocabularyCTCScore);
    evidence.rawOriginalCTCScore = finiteScore(result.rawOriginalCTCScore);
    evidence.effectiveBoost = finiteScore(result.effectiveBoost);
    evidence.tokenRange = candidate.tokenRange;
    if (std::isfinite(candidate.spanStartTime)) evidence.startTime = candidate.spanStartTime;
    if (std::isfinite(candidate.spanEndTime)) evidence.endTime = candidate.spanEndTime;
    if (result.comparisonWasPerformed) {
        evidence.comparisonPassed = result.shouldReplace;
        // Applied is provisional here. applyPendingReplacements changes it to superseded if the
        // candidate loses its words to another.
        evidence.legacyOutcome =
            result.shouldReplace ? LegacyApplicationOutcome::applied : LegacyApplicationOutcome::rejectedByComparison;
    } else {
        evidence.comparisonPassed = false;
        evidence.legacyOutcome = LegacyApplicationOutcome::unavailableEvidence;
    }

    evidence.reason = result.reason;
    const bool rawMissing = !evidence.rawVocabularyCTCScore || !evidence.rawOriginalCTCScore;
    const bool boostMissing = !rawMissing && !evidence.effectiveBoost;
    // The comparison text would show scores that are not finite, so it is replaced by a sentence
    // without numbers. Reasons that contain no comparison, such as a missing tokenizer, are kept.
    if ((rawMissing || boostMissing) && isComparisonReason(result.reason)) {
        evidence.reason = result.comparisonWasPerformed
                              ? std::string("CTC comparison ") + (evidence.comparisonPassed ? "passed" : "rejected") +
                                    ": one or more finite diagnostic scores were unavailable"
                              : "CTC comparison unavailable: required finite score evidence was missing";
    }
    collector->candidates.push_back(std::move(evidence));
    return collector->candidates.back().candidateID;
}

// Joins the token ranges of consecutive words into one. Ranges 4 to 6 and 6 to 9 give 4 to 9,
// while 4 to 6 and 7 to 9 give nothing, because a token between them would be claimed without
// belonging to either word.
std::optional<VocabularyRescorer::IndexRange> VocabularyRescorer::tokenRange(const std::vector<std::int64_t>& wordIndices,
                                                                            const std::vector<WordTiming>& wordTimings) {
    if (wordIndices.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(wordTimings.size());
    // All indices are checked before the first lookup, since the loop further down indexes the
    // timings directly.
    for (const auto index : wordIndices)
        if (index < 0 || index >= count) return std::nullopt;
    const auto& first = wordTimings[static_cast<std::size_t>(wordIndices.front())].tokenRange;
    if (!first) return std::nullopt;
    IndexRange range = *first;
    for (std::size_t position = 1; position < wordIndices.size(); ++position) {
        if (wordIndices[position] != wordIndices[position - 1] + 1) return std::nullopt;
        const auto& next = wordTimings[static_cast<std::size_t>(wordIndices[position])].tokenRange;
        if (!next || next->lowerBound != range.upperBound) return std::nullopt;
        range.upperBound = next->upperBound;
    }
    return range;
}

void VocabularyRescorer::decideAndQueue(CTCMatchCandidate candidate, const CtcLogProbRows& logProbs,
                                        double frameDuration, float cbw, double marginSeconds,
                                        EvidenceCollector* collector, std::vector<PendingReplacement>& pending) const {
    auto result = ctcCompareCandidate(candidate, logProbs, frameDuration, cbw, marginSeconds);
    // Recorded before the early return, so rejected and undecidable candidates leave evidence too,
    // and before the moves below, which empty the candidate and the result.
    const auto id = recordEvidence(candidate, result, collector);
    if (!result.shouldReplace) return;
    const float similarity = candidate.similarity;
    pending.push_back({id, std::move(candidate), std::move(result), similarity});
}

} // namespace halvenmoor
