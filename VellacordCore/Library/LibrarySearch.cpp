/*
 * Ranks transcript turns against a query. queryWords() reduces the query to terms, and rank()
 * compares each term with the words of each turn, first directly and then through related words. A
 * turn's score is the sum over its terms, with a bonus when the whole query appears as a phrase.
 * Query and turns are split by the same foldedWords(), which the comparisons depend on.
 * AppleRelatedWords supplies related words and caches them under a lock; the LibrarySearch methods
 * keep no state between calls apart from the fixed stop-word set.
 */
#include "VellacordCore/Library/LibrarySearch.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

constexpr std::string_view stopWordList[] = {
    "a", "an", "the", "and", "or", "but", "of", "to", "in", "on", "at", "for", "with", "about", "from", "by",
    "as", "is", "are", "was", "were", "be", "been", "it", "its", "this", "that", "these", "those", "did", "do",
    "does", "how", "what", "when", "where", "who", "why", "which", "they", "them", "their", "he", "she", "his",
    "her", "we", "our", "you", "your", "i", "my", "me", "us", "any", "some", "there", "have", "has", "had",
    "not", "no", "so", "if", "then", "than", "can", "could", "would"};

// What may follow a base word in matches(). The whole remainder must equal one ending: "plans"
// matches "plan", but "planned" does not, because "ned" is not listed.
constexpr std::string_view wordEndings[] = {"s", "es", "ed", "d", "ing", "ren", "er", "ers", "'s"};

std::size_t characterLength(std::string_view text) { return isAscii(text) ? text.size() : characterCount(text); }

// A hit with its transcript's date, which is needed only to order equal scores and is dropped from
// the result.
struct Scored {
    RankedHit hit;
    double date = 0;
};

} // namespace

AppleRelatedWords::AppleRelatedWords(std::unique_ptr<WordEmbedding> embedding) : embedding_(std::move(embedding)) {}

// The shared instance has no embedding, so it returns an empty list for each word and ranking then
// rests on direct matches.
AppleRelatedWords& AppleRelatedWords::shared() {
    static AppleRelatedWords instance(nullptr);
    return instance;
}

std::vector<std::pair<std::string, double>> AppleRelatedWords::related(const std::string& word) {
    // The lock is held during the embedding lookup too, so threads asking at the same time wait
    // for each other and a word is looked up once.
    std::lock_guard guard(lock_);
    if (const auto it = cache_.find(word); it != cache_.end()) return it->second;
    std::vector<std::pair<std::string, double>> result;
    if (embedding_ && embedding_->contains(word)) {
        for (const auto& [neighbor, distance] : embedding_->neighbors(word, maxPerWord)) {
            // NaN needs its own test: comparing it with maxDistance is false, so it would
            // otherwise pass as near.
            if (std::isnan(distance) || distance > maxDistance) continue;
            // A nearer neighbour weighs more, within 0.3 to 0.8: distance 0.9 gives 0.6, and 0.5
            // gives 1.0, cut to 0.8. A related word therefore stays below the 1 that a direct
            // match earns.
            const double weight = std::max(0.3, std::min(0.8, 1.5 - distance));
            // Folded like the turn words it is compared with (lower case, no accents): a neighbour
            // that was only lower-cased and kept its accents could never match a turn word.
            result.emplace_back(librarytext::folded(neighbor), weight);
        }
    }
    // Empty results are cached as well, so an unknown word is not looked up again.
    cache_[word] = result;
    return result;
}

// Expects a folded word, since the list is in lower case. The set holds views into string
// literals, which live as long as the program.
bool LibrarySearch::isStopWord(std::string_view word) {
    static const std::unordered_set<std::string_view> set(std::begin(stopWordList), std::end(stopWordList));
    return set.contains(word);
}

std::vector<std::string> LibrarySearch::words(std::string_view text) { return foldedWords(librarytext::folded(text)); }

// Splits text that is already folded into words; calling it with raw text would leave capitals and
// accents in the result. words() is the entry point for raw text.
std::vector<std::string> LibrarySearch::foldedWords(std::string_view folded) {
    std::vector<std::string> result;
    std::string run;
    const auto finish = [&] {
        // Apostrophes count only inside a word: "'plan'" becomes "plan", and a run of nothing but
        // apostrophes gives no word.
        const auto first = run.find_first_not_of('\'');
        if (first != std::string::npos) {
            const auto last = run.find_last_not_of('\'');
            result.push_back(run.substr(first, last - first + 1));
        }
        run.clear();
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(folded.data());
    const auto length = static_cast<int32_t>(folded.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 scalar = 0;
        // U8_NEXT moves i past the character and gives a negative value for malformed UTF-8, which
        // then ends the word like any separator.
        U8_NEXT(bytes, i, length, scalar);
        // The curly apostrophe is stored as the straight one, so both spellings of "don't" give
        // the same word.
        if (scalar == '\'' || scalar == 0x2019) {
            run += '\'';
        } else if (scalar >= 0 && (u_isalnum(scalar) || (!run.empty() && (U_GET_GC_MASK(scalar) & U_GC_M_MASK)))) {
            // A combining mark is accepted only once a word has begun. The original bytes are
            // copied, so a character of several bytes stays whole.
            run.append(folded, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        } else {
            finish();
        }
    }
    finish();
    return result;
}

std::vector<std::string> LibrarySearch::queryWords(std::string_view query) {
    const auto all = words(query);
    std::vector<std::string> kept;
    for (const auto& word : all)
        if (!isStopWord(word)) kept.push_back(word);
    // A query made only of stop words, such as "who are they", keeps them all; otherwise it would
    // have no terms and find nothing.
    if (kept.empty()) kept = all;
    std::vector<std::string> unique;
    for (auto& word : kept)
        if (std::find(unique.begin(), unique.end(), word) == unique.end()) unique.push_back(std::move(word));
    return unique;
}

// Works in one direction: the word "meeting" matches the base "meet", but "meet" does not match
// the base "meeting". Bases under three characters need an exact match, so "us" does not find
// "used".
bool LibrarySearch::matches(std::string_view word, std::string_view base) {
    if (word == base) return true;
    if (characterLength(base) < 3 || !word.starts_with(base)) return false;
    const std::string_view rest = word.substr(base.size());
    return std::find(std::begin(wordEndings), std::end(wordEndings), rest) != std::end(wordEndings);
}

std::vector<RankedHit> LibrarySearch::rank(const std::vector<PreparedTranscript>& transcripts, std::string_view query,
                                           RelatedWordSource* related, int limit) {
    std::vector<std::shared_ptr<const LibraryEntry>> entries;
    entries.reserve(transcripts.size());
    // Builds an entry for each transcript on each call, so repeated searches do better with
    // entries kept by the caller.
    for (const auto& transcript : transcripts) entries.push_back(LibraryEntry::make(transcript));
    return rank(entries, query, related, limit);
}

std::vector<RankedHit> LibrarySearch::rank(const std::vector<std::shared_ptr<const LibraryEntry>>& transcripts,
                                           std::string_view query, RelatedWordSource* related, int limit) {
    const auto terms = queryWords(query);
    if (terms.empty() || limit < 1) return {};
    std::vector<std::vector<std::pair<std::string, double>>> relatedLists(terms.size());
    if (related) {
        for (std::size_t q = 0; q < terms.size(); ++q)
            for (auto& pair : related->related(terms[q])) {
                // A related word that already matches a query term is dropped. For the query
                // "meeting", a related "meetings" adds nothing, as a turn containing it matches
                // directly.
                const bool isQueryWord = std::any_of(terms.begin(), terms.end(),
                                                     [&](const std::string& term) { return matches(pair.first, term); });
                if (!isQueryWord) relatedLists[q].push_back(std::move(pair));
            }
    }
    std::string phrase;
    // The phrase keeps stop words and repeats that the terms lose: "plan for launch" has the terms
    // "plan" and "launch" but stays whole as a phrase.
    for (const auto& word : words(query)) phrase += (phrase.empty() ? "" : " ") + word;

    std::vector<Scored> hits;
    for (const auto& transcript : transcripts) {
        for (std::size_t turn = 0; turn < transcript->turns.size(); ++turn) {
            const auto turnWords = foldedWords(transcript->foldedText(turn));
            if (turnWords.empty()) continue;
            double score = 0;
            std::vector<MatchedWord> matched;
            // Returns a pointer into turnWords, valid only while this turn is being scored; the
            // text is copied when it goes into matched.
            const auto firstMatch = [&](const std::string& base) -> const std::string* {
                for (const auto& word : turnWords)
                    if (matches(word, base)) return &word;
                return nullptr;
            };
            for (std::size_t q = 0; q < terms.size(); ++q) {
                // A direct match settles the term, and its related words are not tried. For two
                // terms, one found directly and one through a weight of 0.6, the score is 1.6.
                if (const auto* found = firstMatch(terms[q])) {
                    matched.push_back({terms[q], *found, false});
                    score += 1;
                    continue;
                }
                const std::string* bestWord = nullptr;
                double bestWeight = 0;
                for (const auto& [word, weight] : relatedLists[q]) {
                    const auto* found = firstMatch(word);
                    // Only the heaviest related word counts for a term, so several of them in one
                    // turn do not add up. On equal weights the earlier one stays.
                    if (found && (!bestWord || weight > bestWeight)) {
                        bestWord = found;
                        bestWeight = weight;
                    }
                }
                if (bestWord) {
                    matched.push_back({terms[q], *bestWord, true});
                    score += bestWeight;
                }
            }
            // Also guards matched.front() below: a score above 0 means that at least one word was
            // matched.
            if (score <= 0) continue;
            // A single term gets no phrase bonus, since its direct match would nearly always earn
            // it. Joining the words with single spaces hides punctuation, so "Launch, plans"
            // becomes "launch plans" and contains the phrase "launch plan".
            if (terms.size() >= 2) {
                std::string joined;
                for (const auto& word : turnWords) joined += (joined.empty() ? "" : " ") + word;
                if (joined.find(phrase) != std::string::npos) score += phraseBonus;
            }
            const std::string_view text = transcript->text(turn);
            // The snippet is placed by the first matched term in query order, using the word found
            // in the turn, which for a related match is not the user's word.
            const auto range = librarytext::findFolded(text, matched.front().found);
            Scored scored;
            scored.hit.hit = SearchHit{transcript->summary.id, transcript->summary.title, transcript->speaker(turn),
                                       transcript->turns[turn].start,
                                       librarytext::makeSnippet(text, range.value_or(librarytext::CharacterRange{}), 80)};
            scored.hit.score = score;
            scored.hit.matched = std::move(matched);
            scored.date = transcript->summary.date.timeIntervalSinceReferenceDate;
            hits.push_back(std::move(scored));
        }
    }
    // Equal scores put the newer transcript first, then go by transcript ID and start time, which
    // keeps the order the same from one search to the next. Hits equal in all four keep their
    // input order.
    std::stable_sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
        if (a.hit.score != b.hit.score) return a.hit.score > b.hit.score;
        if (a.date != b.date) return a.date > b.date;
        if (a.hit.hit.transcriptID != b.hit.hit.transcriptID) return a.hit.hit.transcriptID < b.hit.hit.transcriptID;
        return a.hit.hit.start < b.hit.hit.start;
    });
    std::vector<RankedHit> result;
    // The cut comes after sorting, so the best hits remain. limit is at least 1 here, which makes
    // the unsigned cast hold its value.
    for (std::size_t i = 0; i < hits.size() && i < static_cast<std::size_t>(limit); ++i)
        result.push_back(std::move(hits[i].hit));
    return result;
}

std::vector<RankedHit> rankedSearch(const TranscriptLibrary& library, std::string_view query, RelatedWordSource* related,
                                    int limit) {
    return LibrarySearch::rank(library.entries(), query, related, limit);
}

} // namespace vellacord
