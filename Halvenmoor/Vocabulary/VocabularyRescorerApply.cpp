// The rescoring entry points: words from the token timings, the two searches, overlaps settled
// by similarity bucket and span length, the winners written into the words, and the text joined
// again.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"

namespace halvenmoor {
namespace {

/// The similarity in steps of 0.05, rounded half away from zero.
long similarityBucket(float similarity) {
    // NaN and infinite similarities get the lowest possible bucket, so they sort behind finite
    // ones and std::lround is not handed a value it cannot represent.
    if (!std::isfinite(similarity)) return std::numeric_limits<long>::min();
    // For example, 0.83 gives 16.6 and 0.87 gives 17.4, which both land in bucket 17, so the
    // comparator treats them as equally similar and looks at span length next.
    return std::lround(similarity / 0.05f);
}

} // namespace

VocabularyRescorer::RescoreOutput VocabularyRescorer::ctcTokenRescore(
    const std::string& transcript, const std::vector<TokenTiming>& tokenTimings, const CtcLogProbRows& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
    // With a null collector no evidence is recorded, so the queued replacements carry no candidate
    // ID.
    return rescoringRun(transcript, wordTimings(tokenTimings), logProbs, frameDuration, cbw, marginSeconds,
                        minSimilarity, nullptr);
}

VocabularyRescorer::CandidateEvidenceOutput VocabularyRescorer::ctcTokenEvaluateCandidates(
    const std::string& transcript, const std::vector<TokenTiming>& tokenTimings, const CtcLogProbRows& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
    const auto words = wordTimings(tokenTimings);
    EvidenceCollector collector;
    collector.baseText = transcript;
    for (const auto& word : words) collector.baseWords.push_back(word.word);
    // The ranges must be in place before the run, because recordEvidence reads them for each
    // candidate as it is decided.
    collector.wordUTF8Ranges = alignWords(collector.baseWords, transcript);
    // The returned text is dropped here. The run matters for what it leaves in the collector,
    // including the final outcomes that applyPendingReplacements writes once overlaps are settled.
    rescoringRun(transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity, &collector);
    // The transcript goes back unchanged. Moving out of the collector has to wait until the run is
    // over, since the run reads and extends it.
    return {transcript, std::move(collector.baseWords), std::move(collector.candidates)};
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoringRun(const std::string& transcript,
                                                                   const std::vector<WordTiming>& words,
                                                                   const CtcLogProbRows& logProbs,
                                                                   double frameDuration, float cbw,
                                                                   double marginSeconds, float minSimilarity,
                                                                   EvidenceCollector* collector) const {
    // Without words or log-probabilities there is nothing to compare, so the transcript is
    // returned exactly as it came, not rebuilt from words.
    if (words.empty() || logProbs.empty()) return {transcript, {}, false, {}};
    std::vector<PendingReplacement> pending;
    termCentricSearch(words, logProbs, minSimilarity, frameDuration, cbw, marginSeconds, collector, pending);
    // The rescue appends to the same queue after the term search. As the later sort is stable, a
    // term-search entry stays ahead of a rescue entry that ranks equal to it.
    if (config_.spotterRescueEnabled() && vocabulary_.terms.size() <= 10)
        spotterRescue(words, logProbs, vocabularyNormalizedForms(), frameDuration, cbw, marginSeconds, collector,
                      pending);
    return applyPendingReplacements(selectNonOverlapping(std::move(pending)), words, collector);
}

// Orders by bucket first, then by shorter span, and by exact similarity last. A one-word span at
// 0.83 therefore precedes a two-word span at 0.87, because both fall in bucket 17. Comparing
// buckets instead of a tolerance between two values keeps the ordering transitive, which the sort
// requires.
bool VocabularyRescorer::pendingReplacementPrecedes(const PendingReplacement& a, const PendingReplacement& b) {
    const auto bucketA = similarityBucket(a.similarity);
    const auto bucketB = similarityBucket(b.similarity);
    if (bucketA != bucketB) return bucketA > bucketB;
    if (a.candidate.spanLength != b.candidate.spanLength) return a.candidate.spanLength < b.candidate.spanLength;
    return a.similarity > b.similarity;
}

std::vector<VocabularyRescorer::PendingReplacement> VocabularyRescorer::selectNonOverlapping(
    std::vector<PendingReplacement> pending) {
    std::stable_sort(pending.begin(), pending.end(), pendingReplacementPrecedes);
    std::set<std::int64_t> used;
    std::vector<PendingReplacement> accepted;
    for (auto& replacement : pending) {
        const auto& indices = replacement.candidate.spanIndices;
        // The choice is greedy: one shared word is enough to drop the whole replacement. If words
        // 2 and 3 are taken, a later candidate for words 3 and 4 is lost and word 4 stays free for
        // others.
        if (std::any_of(indices.begin(), indices.end(), [&](std::int64_t index) { return used.contains(index); }))
            continue;
        used.insert(indices.begin(), indices.end());
        accepted.push_back(std::move(replacement));
    }
    return accepted;
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::applyPendingReplacements(
    const std::vector<PendingReplacement>& accepted, const std::vector<WordTiming>& words,
    EvidenceCollector* collector) {
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const auto& word : words) texts.push_back(word.word);
    const auto count = static_cast<std::int64_t>(texts.size());

    RescoreOutput output;
    std::set<std::int64_t> appliedIDs;
    // Accepted spans share no word, so the order in which they are written does not affect the
    // resulting texts.
    for (const auto& replacement : accepted) {
        const auto& indices = replacement.candidate.spanIndices;
        if (indices.empty()) continue;
        for (std::size_t position = 0; position < indices.size(); ++position) {
            const auto index = indices[position];
            if (index < 0 || index >= count) continue;
            // The first word of the span takes the whole term and the others become empty, which
            // the joining loop below skips. Indices therefore stay valid for the remaining
            // replacements while the words are being edited.
            texts[static_cast<std::size_t>(index)] = position == 0 ? replacement.result.replacement : std::string();
        }
        output.replacements.push_back({replacement.candidate.originalPhrase, replacement.result.originalScore,
                                       replacement.result.replacement, replacement.result.boostedVocabScore, true,
                                       replacement.result.reason});
        if (replacement.candidateID) appliedIDs.insert(*replacement.candidateID);
    }
    // recordEvidence marked each passing candidate as applied provisionally. Those whose ID did
    // not reach this point lost their words to a better-ranked candidate.
    if (collector)
        for (auto& evidence : collector->candidates)
            if (evidence.comparisonPassed)
                evidence.legacyOutcome = appliedIDs.contains(evidence.candidateID)
                                             ? LegacyApplicationOutcome::applied
                                             : LegacyApplicationOutcome::supersededByOverlap;
    // The text is rebuilt with single spaces even when nothing was accepted, so its spacing can
    // differ from the transcript while wasModified is false.
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!output.text.empty()) output.text += ' ';
        output.text += text;
    }
    output.wasModified = !output.replacements.empty();
    return output;
}

} // namespace halvenmoor
