// The two searches that propose candidates: term by term over the transcript's words (runs of
// words for multi-word forms; single words, or two or three written apart, for one-word forms),
// and from the keyword spotter's detections back to the words heard at that moment.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

/// The term's CTC token ids, else its recognizer token ids; none when neither has any.
const std::vector<std::int64_t>* searchableTokens(const CustomVocabularyTerm& term) {
    // An empty list counts as missing and falls through to the next source. The returned pointer
    // refers into the term, so it is valid only while the term lives and its lists are unchanged.
    if (term.ctcTokenIds && !term.ctcTokenIds->empty()) return &*term.ctcTokenIds;
    if (term.tokenIds && !term.tokenIds->empty()) return &*term.tokenIds;
    return nullptr;
}

// The caller must keep first + count within the words, as nothing is checked here. The words keep
// their original spelling, since the phrase is later tokenized and shown in the reason.
std::string joinedWords(const std::vector<VocabularyRescorer::WordTiming>& words, std::size_t first, std::size_t count) {
    std::string phrase;
    for (std::size_t index = first; index < first + count; ++index) {
        if (index > first) phrase += ' ';
        phrase += words[index].word;
    }
    return phrase;
}

// For example, first 3 and count 2 give 3 and 4.
std::vector<std::int64_t> consecutiveIndices(std::size_t first, std::size_t count) {
    std::vector<std::int64_t> indices(count);
    for (std::size_t offset = 0; offset < count; ++offset) indices[offset] = static_cast<std::int64_t>(first + offset);
    return indices;
}

/// The form most similar to `text`; only a strictly higher similarity replaces the best, so the
/// earliest form wins ties and a similarity of 0 chooses nothing.
struct BestForm {
    // Points into the caller's list of forms, which must outlive this object.
    const VocabularyRescorer::NormalizedForm* form = nullptr;
    float similarity = 0;

    // Can be called repeatedly with different texts, and the best carries over between calls. A
    // caller can compare the similarity before and after to learn whether the new text improved on
    // the earlier ones.
    void consider(const std::vector<const VocabularyRescorer::NormalizedForm*>& forms, std::string_view text) {
        for (const auto* candidate : forms) {
            const float similarity = VocabularyRescorer::stringSimilarity(candidate->normalized, text);
            if (similarity > this->similarity) {
                this->similarity = similarity;
                form = candidate;
            }
        }
    }
    std::optional<std::string> matchedAlias() const { return form ? form->matchedAlias : std::nullopt; }
};

// Gives false for an empty list of forms, so such a list blocks nothing.
bool anyFormAtLeast(const std::vector<const VocabularyRescorer::NormalizedForm*>& forms, std::string_view text,
                    float similarity) {
    return std::any_of(forms.begin(), forms.end(), [&](const auto* form) {
        return VocabularyRescorer::stringSimilarity(form->normalized, text) >= similarity;
    });
}

std::int64_t textLength(std::string_view text) { return static_cast<std::int64_t>(platform::characterCount(text)); }

} // namespace

void VocabularyRescorer::termCentricSearch(const std::vector<WordTiming>& wordTimings, const CtcLogProbRows& logProbs,
                                           float minSimilarity, double frameDuration, float cbw, double marginSeconds,
                                           EvidenceCollector* collector, std::vector<PendingReplacement>& pending) const {
    // Used to spot words that already spell out some other term and should not be turned into this
    // one.
    const auto allForms = vocabularyNormalizedForms();
    const std::size_t n = wordTimings.size();
    std::vector<std::string> normalizedWords;
    normalizedWords.reserve(n);
    // Normalised once for all terms and kept parallel to wordTimings, so an index means the same
    // word in both. Entries may be empty, and the loops below test for that.
    for (const auto& word : wordTimings) normalizedWords.push_back(normalizeForMatching(word.word));

    for (const auto& term : vocabulary_.terms) {
        const auto termLength = textLength(term.text);
        if (termLength < vocabulary_.minTermLength) continue;
        // A term's own minimum replaces the caller's value, whether it is higher or lower.
        const float threshold = term.minSimilarity.value_or(minSimilarity);
        const auto* tokens = searchableTokens(term);
        if (!tokens) continue;
        // The pointer lists and BestForm refer into this vector, so it must not change while this
        // term is being searched.
        const auto forms = normalizedForms(term);
        if (forms.empty()) continue;
        const auto canonical = normalizeForMatching(term.text);
        std::set<std::string, std::less<>> termForms;
        std::vector<const NormalizedForm*> multiForms;
        std::vector<const NormalizedForm*> singleForms;
        for (const auto& form : forms) {
            termForms.insert(form.normalized);
            if (form.wordCount >= 2) multiForms.push_back(&form);
            if (form.wordCount == 1) singleForms.push_back(&form);
        }
        // A form shared with the current term does not count as another's, so an ambiguous alias
        // can still be proposed for this term.
        const auto isOtherTermsForm = [&](const std::string& text) {
            return allForms.contains(text) && !termForms.contains(text);
        };
        // Builds the candidate for a span and has it decided at once. Span times run from the
        // start of the first word to the end of the last, and these set the scoring window.
        const auto queue = [&](CandidateOrigin origin, std::size_t first, std::size_t span, const BestForm& best,
                               std::string phrase) {
            CTCMatchCandidate candidate;
            candidate.origin = origin;
            candidate.originalPhrase = std::move(phrase);
            candidate.vocabTerm = term.text;
            candidate.matchedAlias = best.matchedAlias();
            candidate.vocabTokens = *tokens;
            candidate.similarity = best.similarity;
            candidate.spanLength = static_cast<std::int64_t>(span);
            candidate.spanIndices = consecutiveIndices(first, span);
            candidate.tokenRange = tokenRange(candidate.spanIndices, wordTimings);
            candidate.spanStartTime = wordTimings[first].startTime;
            candidate.spanEndTime = wordTimings[first + span - 1].endTime;
            decideAndQueue(std::move(candidate), logProbs, frameDuration, cbw, marginSeconds, collector, pending);
        };

        if (!multiForms.empty()) {
            std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
            std::int64_t most = 0;
            for (const auto* form : multiForms) {
                fewest = std::min(fewest, form->wordCount);
                most = std::max(most, form->wordCount);
            }
            // Spans run from the shortest form to one word more than the longest, since a term may
            // be heard as an extra word, but no further than four words or the transcript. A
            // two-word form tries 2 and 3 words, and forms that all have five or more try none.
            const auto longest = std::min<std::int64_t>({most + 1, 4, static_cast<std::int64_t>(n)});
            for (auto length = fewest; fewest <= 4 && length <= longest; ++length) {
                const auto span = static_cast<std::size_t>(length);
                // Adding the span to the start avoids computing n - span, which would wrap around
                // in unsigned arithmetic if the span were longer than the transcript.
                for (std::size_t start = 0; start + span <= n; ++start) {
                    auto phrase = joinedWords(wordTimings, start, span);
                    const auto normalized = normalizeForMatching(phrase);
                    // A span that already reads as the canonical term needs no change. One that
                    // matches an alias of this term goes on, because the alias should become the
                    // canonical spelling.
                    if (normalized.empty() || normalized == canonical || isOtherTermsForm(normalized)) continue;
                    BestForm best;
                    best.consider(multiForms, normalized);
                    // A lower threshold from the term or the caller does not take effect for runs
                    // of words, because 0.55 is the least accepted.
                    if (best.similarity < std::max(threshold, 0.55f)) continue;
                    queue(CandidateOrigin::termCentricMultiWord, start, span, best, std::move(phrase));
                }
            }
        }

        if (singleForms.empty()) continue;
        for (std::size_t index = 0; index < n; ++index) {
            const auto& word = normalizedWords[index];
            // As with runs, the canonical spelling and other terms' forms are left alone, but this
            // term's aliases pass.
            if (word.empty() || word == canonical || isOtherTermsForm(word)) continue;
            BestForm best;
            best.consider(singleForms, word);
            std::size_t span = 1;
            if (index + 1 < n && !normalizedWords[index + 1].empty()) {
                const auto& next = normalizedWords[index + 1];
                // A following word that matches the term at 0.9 or more by itself is not absorbed,
                // because it will be proposed on its own when the loop reaches it.
                if (termLength >= 4 && !anyFormAtLeast(singleForms, next, 0.9f)) {
                    const auto before = best.similarity;
                    best.consider(singleForms, word + next);
                    // The span grows only if joining the words beat the single word strictly, so
                    // on a tie fewer words are replaced.
                    if (best.similarity > before) span = 2;
                }
                // Three words are tried only for terms of at least eight characters and if neither
                // following word matches well alone. The earlier best may already come from the
                // pair, so the triple has to beat both the single word and the pair.
                if (index + 2 < n && !normalizedWords[index + 2].empty() && termLength >= 8 &&
                    !anyFormAtLeast(singleForms, next, 0.9f) &&
                    !anyFormAtLeast(singleForms, normalizedWords[index + 2], 0.9f)) {
                    const auto before = best.similarity;
                    best.consider(singleForms, word + next + normalizedWords[index + 2]);
                    if (best.similarity > before) span = 3;
                }
            }
            if (span == 1) {
                float required = threshold;
                const auto wordLength = textLength(word);
                // Short words resemble long terms too easily, so they need 0.8. A 4-character word
                // against an 8-character term has a ratio of 0.5 and falls under this, while
                // against a 5-character term the ratio is 0.8 and the normal threshold holds.
                if (static_cast<double>(wordLength) / static_cast<double>(termLength) < 0.75 && wordLength <= 4)
                    required = std::max(threshold, 0.8f);
                // Common words are refused alone, however similar they are, whereas a joined span
                // containing one merely has to meet a higher bar.
                if (stopwords().contains(word) || best.similarity < required) continue;
                queue(CandidateOrigin::termCentricSingleWord, index, 1, best, wordTimings[index].word);
            } else {
                // Joined spans need at least 0.55, and one span stopword among them raises that to
                // 0.85. With a threshold of 0.5, a pair at 0.7 passes unless one of its words is
                // such a stopword.
                float required = std::max(threshold, 0.55f);
                for (std::size_t offset = 0; offset < span; ++offset)
                    if (spanStopwords().contains(normalizedWords[index + offset])) required = std::max(required, 0.85f);
                if (best.similarity < required) continue;
                queue(CandidateOrigin::termCentricSingleWord, index, span, best, joinedWords(wordTimings, index, span));
            }
        }
    }
}

// Finds the words heard during a detection, or the nearest word if none overlaps it. The result is
// empty or an unbroken ascending run, which spotterRescue relies on when it joins words from the
// first index and the count.
std::vector<std::int64_t> VocabularyRescorer::overlappingWordIndices(const std::vector<WordTiming>& wordTimings,
                                                                     double start, double end,
                                                                     double maxNearestDistance) {
    // Written as a negated comparison so that NaN times are turned away together with empty and
    // reversed intervals.
    if (wordTimings.empty() || !(start < end)) return {};
    std::vector<std::int64_t> collected;
    for (std::size_t index = 0; index < wordTimings.size(); ++index) {
        const auto& word = wordTimings[index];
        if (word.endTime < start) continue;
        // Stopping here relies on the words being in order of start time. Words that merely touch
        // the interval count as overlapping.
        if (word.startTime > end) break;
        collected.push_back(static_cast<std::int64_t>(index));
    }
    if (!collected.empty()) {
        // A word ending before the interval can lie between two that overlap it, which leaves a
        // gap. Only the first run is kept: 2, 3, 5 gives 2, 3.
        std::vector<std::int64_t> run{collected.front()};
        for (std::size_t position = 1; position < collected.size() && collected[position] == run.back() + 1; ++position)
            run.push_back(collected[position]);
        return run;
    }
    // Distance is measured between midpoints. A detection from 2.0 to 2.4 s and a word from 1.6 to
    // 1.9 s are 0.45 s apart, within the 0.5 s that spotterRescue allows.
    const double middle = (start + end) / 2;
    std::optional<std::size_t> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t index = 0; index < wordTimings.size(); ++index) {
        const double distance =
            std::abs((wordTimings[index].startTime + wordTimings[index].endTime) / 2 - middle);
        // The strict comparison keeps the earlier word when two are equally near, and a NaN
        // distance is never chosen.
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = index;
        }
    }
    if (nearest && nearestDistance <= maxNearestDistance) return {static_cast<std::int64_t>(*nearest)};
    return {};
}

void VocabularyRescorer::spotterRescue(const std::vector<WordTiming>& wordTimings, const CtcLogProbRows& logProbs,
                                       const std::set<std::string, std::less<>>& vocabularyForms,
                                       double frameDuration, float cbw, double marginSeconds,
                                       EvidenceCollector* collector, std::vector<PendingReplacement>& pending) const {
    constexpr float rescueMinimumSpotterScore = -10.0f;
    constexpr double rescueNearestWordDistance = 0.5;
    auto detections =
        spotter_.spotKeywordsFromLogProbs(logProbs, frameDuration, vocabulary_, rescueMinimumSpotterScore).detections;
    // Best scores come first so that, among detections of the same term over the same words, the
    // strongest is the one handled. The stable sort keeps equal scores in the spotter's order.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    std::set<std::string, std::less<>> rescued;
    for (const auto& detection : detections) {
        const auto& term = detection.term;
        if (textLength(term.text) < vocabulary_.minTermLength) continue;
        const auto indices =
            overlappingWordIndices(wordTimings, detection.startTime, detection.endTime, rescueNearestWordDistance);
        // More than four words is too wide a stretch to replace with one term, the same limit the
        // term search sets for its runs.
        if (indices.empty() || indices.size() > 4) continue;
        // The key joins term, first word and word count, as in "term:3:2". It is stored before the
        // remaining checks, so a repeat is skipped even if the first detection was then turned
        // down. Those checks depend on the term and the words, not on the detection's score.
        if (!rescued.insert(term.textLowercased + ":" + std::to_string(indices.front()) + ":" +
                            std::to_string(indices.size()))
                 .second)
            continue;
        const auto first = static_cast<std::size_t>(indices.front());
        auto phrase = joinedWords(wordTimings, first, indices.size());
        const auto normalized = normalizeForMatching(phrase);
        // This also skips words matching one of the detected term's own forms, unlike the term
        // search, which lets its aliases through.
        if (vocabularyForms.contains(normalized)) continue;
        const auto* tokens = searchableTokens(term);
        if (!tokens) continue;
        if (indices.size() == 1) {
            if (stopwords().contains(normalized)) continue;
        } else {
            // Several words are refused only if all of them are stopwords, so a common word beside
            // a distinctive one does not block the rescue.
            const bool allStopwords = std::all_of(indices.begin(), indices.end(), [&](std::int64_t index) {
                return stopwords().contains(normalizeForMatching(wordTimings[static_cast<std::size_t>(index)].word));
            });
            if (allStopwords) continue;
        }
        const auto forms = normalizedForms(term);
        // Single-word and multi-word forms compete together here, because the span was chosen by
        // time and not by a form's word count.
        std::vector<const NormalizedForm*> formPointers;
        for (const auto& form : forms) formPointers.push_back(&form);
        BestForm best;
        best.consider(formPointers, normalized);
        const float floor = indices.size() == 1 ? config_.spotterRescueMinSimilarity()
                                                : config_.spotterRescueMultiWordMinSimilarity();
        // The term's own minimum can raise the configured floor but not lower it. The spotter's
        // detection is not enough by itself, as the words must also resemble the term.
        if (best.similarity < std::max(term.minSimilarity.value_or(0.0f), floor)) continue;

        CTCMatchCandidate candidate;
        candidate.origin = CandidateOrigin::spotterRescue;
        candidate.originalPhrase = std::move(phrase);
        candidate.vocabTerm = term.text;
        candidate.matchedAlias = best.matchedAlias();
        candidate.vocabTokens = *tokens;
        candidate.similarity = best.similarity;
        candidate.spanLength = static_cast<std::int64_t>(indices.size());
        candidate.spanIndices = indices;
        candidate.tokenRange = tokenRange(indices, wordTimings);
        // The times come from the words and not from the detection, so the term and the original
        // phrase are scored over the stretch that would be replaced.
        candidate.spanStartTime = wordTimings[first].startTime;
        candidate.spanEndTime = wordTimings[static_cast<std::size_t>(indices.back())].endTime;
        // From here a rescued candidate takes the same path as those of the term search: the same
        // comparison, evidence record and queue.
        decideAndQueue(std::move(candidate), logProbs, frameDuration, cbw, marginSeconds, collector, pending);
    }
}

} // namespace halvenmoor
