/*
 * Corrects a transcript with vocabulary terms that a CTC spotter hears in the same audio. boost
 * first fills in missing token ids, runs the spotter and keeps the best detection of each term. It
 * then works through the terms on a list of words, skipping those already in the text, replacing a
 * similar run of words or inserting the term by its time. Each edit changes the list the next term
 * sees, so the order of the terms affects the result.
 */
#include "Halvenmoor/ASR/EncoderDecoder/CanaryKeywordBooster.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/Vocabulary/StringUtils.hpp"
#include "Platform/Text/TextSlices.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// The strongest detection of one term. The start time is in seconds and matters only when the term
// is inserted.
struct BoostCandidate {
    CustomVocabularyTerm term;
    float score = 0;
    double startTime = 0;
};

// Copies the pieces into strings of their own, because boost erases and inserts words in the list.
std::vector<std::string> wordsSplitAtSpaces(std::string_view text) {
    const auto pieces = platform::splitAtSpaces(text);
    return {pieces.begin(), pieces.end()};
}

std::string joinedWithSpaces(std::vector<std::string>::const_iterator first,
                             std::vector<std::string>::const_iterator last) {
    std::string text;
    for (auto word = first; word != last; ++word) {
        if (word != first) text += ' ';
        text += *word;
    }
    return text;
}

std::size_t spaceSeparatedCount(std::string_view text) { return platform::splitAtSpaces(text).size(); }

} // namespace

CanaryKeywordBooster::CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer,
                                           float minScore, float minSimilarity, float maxSimilarity,
                                           bool insertOnMiss, float insertScoreFloor)
    : spotter_(std::move(spotter)),
      tokenizer_(std::move(tokenizer)),
      minScore_(minScore),
      minSimilarity_(minSimilarity),
      maxSimilarity_(maxSimilarity),
      insertOnMiss_(insertOnMiss),
      insertScoreFloor_(insertScoreFloor) {}

CanaryKeywordBooster CanaryKeywordBooster::load(float minScore, float minSimilarity, bool insertOnMiss,
                                                float insertScoreFloor, const platform::CancellationToken& token) {
    const auto folder = CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, false, token);
    auto models = CtcModels::load(folder, CtcModelVariant::ctc110m, token);
    // A vocabulary of 1024 tokens uses ids 0 to 1023, which leaves 1024 for the blank. Any other
    // size stops here, before a spotter is built on the wrong blank column.
    if (static_cast<std::int64_t>(models.vocabulary.size()) != blankId)
        throw AsrModelsError::loadingFailed("CTC vocabulary at " + (folder / "vocab.json").string() + " holds " +
                                            std::to_string(models.vocabulary.size()) +
                                            " tokens; the keyword booster needs 1024, with the blank at id 1024");
    auto tokenizer = CtcTokenizer::load(CtcTokenizer::defaultModelDirectory());
    return CanaryKeywordBooster(CtcKeywordSpotter(std::move(models), blankId), std::move(tokenizer), minScore,
                                minSimilarity, 0.97f, insertOnMiss, insertScoreFloor);
}

// Judges each character by its first scalar and keeps the spaces, so "Don't, Stop" becomes "dont
// stop".
std::string CanaryKeywordBooster::normalizeForMatch(std::string_view text) {
    const auto lowered = platform::lowercased(text);
    std::string kept;
    for (const auto character : platform::characters(lowered)) {
        const auto scalar = platform::firstScalar(character);
        if (scalar && platform::isPunctuationCategory(platform::generalCategory(*scalar))) continue;
        kept += character;
    }
    return kept;
}

// Works on a copy and rebuilds a term only when its ids are absent or empty; ids the caller
// supplied stay as they are.
CustomVocabularyContext CanaryKeywordBooster::withCtcTokenIds(const CustomVocabularyContext& vocabulary) const {
    CustomVocabularyContext prepared = vocabulary;
    for (auto& term : prepared.terms)
        if (!term.ctcTokenIds || term.ctcTokenIds->empty())
            term = CustomVocabularyTerm(term.text, term.weight, term.aliases, term.tokenIds, tokenizer_->encode(term.text),
                                        term.minSimilarity);
    return prepared;
}

CanaryKeywordBooster::Result CanaryKeywordBooster::boost(const std::string& transcript,
                                                         const std::vector<float>& audioSamples,
                                                         const CustomVocabularyContext& vocabulary) const {
    const auto detections =
        spotter_.spotKeywordsWithLogProbs(audioSamples, withCtcTokenIds(vocabulary), minScore_).detections;

    // The map sorts by key, so this list remembers the order in which terms were first heard. Both
    // stable sorts below fall back on it for ties.
    std::vector<std::string> keys;
    std::map<std::string, BoostCandidate, std::less<>> best;
    for (const auto& detection : detections) {
        if (detection.score < minScore_) continue;
        const auto& key = detection.term.textLowercased;
        const auto found = best.find(key);
        if (found == best.end()) {
            best.emplace(key, BoostCandidate{detection.term, detection.score, detection.startTime});
            keys.push_back(key);
        } else if (detection.score > found->second.score) {
            found->second = {detection.term, detection.score, detection.startTime};
        }
    }

    Result result;
    for (const auto& key : keys) result.detected.push_back(best.at(key).term.text);
    std::stable_sort(result.detected.begin(), result.detected.end(),
                     [](const std::string& a, const std::string& b) { return platform::canonicalCompare(a, b) < 0; });
    // With nothing heard, the transcript goes back untouched, without being split and joined
    // again.
    if (best.empty()) {
        result.text = transcript;
        return result;
    }

    std::vector<BoostCandidate> candidates;
    for (const auto& key : keys) candidates.push_back(best.at(key));
    // Terms with more words go first, so a long term can claim its run before a shorter one alters
    // a word inside it. Equal word counts go by the higher score.
    std::stable_sort(candidates.begin(), candidates.end(), [](const BoostCandidate& a, const BoostCandidate& b) {
        const auto wordsA = spaceSeparatedCount(a.term.text);
        const auto wordsB = spaceSeparatedCount(b.term.text);
        if (wordsA != wordsB) return wordsA > wordsB;
        return a.score > b.score;
    });

    auto words = wordsSplitAtSpaces(transcript);
    // The floor of 1 ms keeps empty audio from causing a division by zero below.
    const double duration =
        std::max(static_cast<double>(audioSamples.size()) / static_cast<double>(CtcKeywordSpotter::sampleRate), 0.001);
    for (const auto& candidate : candidates) {
        const auto& term = candidate.term;
        // Rebuilt for each term because earlier ones may have changed the words. Once "New York
        // City" has been placed, "York" is found in the text and skipped.
        const auto lowered = platform::lowercased(joinedWithSpaces(words.begin(), words.end()));
        if (!term.textLowercased.empty() && !platform::canonicalOccurrences(lowered, term.textLowercased).empty())
            continue;
        const auto termWords = wordsSplitAtSpaces(term.text);
        const std::size_t span = std::max<std::size_t>(1, termWords.size());

        std::optional<std::size_t> bestStart;
        float bestScore = 0;
        // Slides a window as long as the term over the text: 5 words and a span of 2 give starts 0
        // to 3. A text shorter than the term gives no window and leaves bestStart empty.
        for (std::size_t start = 0; words.size() >= span && start + span <= words.size(); ++start) {
            const auto window = normalizeForMatch(joinedWithSpaces(words.begin() + static_cast<std::ptrdiff_t>(start),
                                                                   words.begin() + static_cast<std::ptrdiff_t>(start + span)));
            const float score = StringUtils::stringSimilarity(window, term.textLowercased);
            // The strict comparison gives ties to the leftmost window, and a similarity of 0 never
            // sets a start.
            if (score > bestScore) {
                bestScore = score;
                bestStart = start;
            }
        }
        // The lower limit is included and the upper one is not: with a band of 0.7 to 0.97, 0.7
        // replaces and 0.97 does not. A score outside the band falls through to the insertion
        // test.
        if (bestStart && minSimilarity_ <= bestScore && bestScore < maxSimilarity_) {
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(*bestStart);
            words.erase(first, first + static_cast<std::ptrdiff_t>(span));
            // The position is computed afresh because erase invalidated the iterator.
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(*bestStart), termWords.begin(), termWords.end());
            result.applied.push_back(term.text);
        } else if (insertOnMiss_ && candidate.score >= insertScoreFloor_ && !words.empty()) {
            const double at = candidate.startTime / duration;
            // Clamp would let NaN through, and converting NaN to an integer is undefined. A term
            // at 3 s of 10 s in a text of 20 words gets ratio 0.3 and goes in before the word at
            // index 6; ratio 1 appends it.
            const double ratio = std::isnan(at) ? 0.0 : std::clamp(at, 0.0, 1.0);
            const auto position = std::min(static_cast<std::size_t>(std::round(ratio * static_cast<double>(words.size()))),
                                           words.size());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(position), termWords.begin(), termWords.end());
            result.applied.push_back(term.text);
        }
    }
    result.text = joinedWithSpaces(words.begin(), words.end());
    return result;
}

} // namespace halvenmoor
