/*
 * Finds whole-word matches of a search text in a document's turns and builds a changed copy of the
 * document, with a record that can reverse the change. The search text is normalized, then matched
 * against each turn's joined text, so no match crosses from one turn into the next. Matches that
 * share a word are grouped into one run, and both counting and replacing start from these runs.
 * Replacing builds a new word list from untouched stretches and retimed runs, then merges the
 * segments afresh. Undo walks the recorded edits in rising word order and checks them before it
 * splices the old words back.
 */
#include "VellacordCore/Review/ReplaceAll.hpp"

#include <algorithm>
#include <span>

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/Utf16Text.hpp"
#include "VellacordCore/Redaction/FindingResolution.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {

namespace {

// The new words of a run: one for one when the counts agree, else the run's time shared out by
// the length of each text as the user sees it.
std::vector<Segment> timedWords(const std::vector<std::string>& texts, const std::vector<Segment>& old) {
    std::vector<Segment> made;
    made.reserve(texts.size());
    if (texts.size() == old.size()) {
        for (std::size_t i = 0; i < texts.size(); ++i) made.emplace_back(old[i].start, old[i].end, texts[i], old[i].speaker);
        return made;
    }
    // Needs at least one old word, which a run always has. With old words spanning 2.0 to 4.0 s
    // and the texts "Ann" and "Smith", the weights are 3 and 5, so "Ann" gets 2.0 to 2.75 and
    // "Smith" 2.75 to 4.0.
    const double a = old.front().start;
    const double b = std::max(old.back().end, a);
    std::vector<double> weights;
    double total = 0;
    for (const auto& text : texts) {
        // An empty text still weighs one, so the total used as divisor below is never zero.
        weights.push_back(static_cast<double>(std::max<std::size_t>(characterCount(text), 1)));
        total += weights.back();
    }
    double start = a;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The last word ends exactly where the run ended, so rounding cannot leave a gap or run
        // past it.
        const double end = i + 1 == texts.size() ? b : std::min(start + (b - a) * weights[i] / total, b);
        made.emplace_back(start, end, texts[i], old.front().speaker);
        start = end;
    }
    return made;
}

} // namespace

bool ReplaceAll::addsToWordList(const platform::UserDefaults& defaults) { return defaults.boolForKey(addsToWordListKey); }

std::string ReplaceAll::normalized(std::string_view text) {
    std::string joined;
    for (const auto& piece : splitAtWhitespace(text)) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    // A search typed with a combining accent and one typed with the precomposed letter give the
    // same text.
    return canonicalComposition(joined);
}

std::vector<ReplaceAll::Run> ReplaceAll::runs(std::string_view search, const ReviewDocument& document,
                                              const std::optional<std::vector<ReviewTurn>>& turns) {
    const std::string needle = normalized(search);
    if (needle.empty()) return {};
    const auto pattern = wholeWordPattern(needle);
    if (!pattern) return {};
    const auto& words = document.transcript.words;
    const std::vector<ReviewTurn> turnList = turns ? *turns : document.turns(6);

    std::vector<Run> result;
    for (const auto& turn : turnList) {
        // Turns given by the caller may not fit the current words; one that reaches past the end
        // would make the subspan below invalid.
        if (turn.words.upperBound > words.size() || turn.words.isEmpty()) continue;
        const DetectionText text(std::span<const Segment>(words).subspan(turn.words.lowerBound, turn.words.count()));
        const platform::Utf16Text turnText(text.text);

        struct Group {
            std::size_t first;
            std::size_t last;
            std::vector<std::pair<std::size_t, std::size_t>> matches;
        };
        std::vector<Group> groups;
        for (const auto& match : pattern->matches(turnText)) {
            const auto range = match.range();
            // An empty match covers no word, and at location 0 the subtraction for the last
            // position would wrap around.
            if (range.length == 0) continue;
            const std::size_t first = text.wordAt(range.location);
            // The match's last unit, not the one after it, decides the last word; otherwise a
            // match ending at a word's end would be looked up at the space that follows.
            const std::size_t last = text.wordAt(range.location + range.length - 1);
            // A word is replaced as a whole, so matches that share one must be edited together: a
            // match on words 3 to 4 followed by one on 4 to 5 becomes one group, 3 to 5.
            if (!groups.empty() && first <= groups.back().last) {
                groups.back().last = std::max(groups.back().last, last);
                groups.back().matches.emplace_back(range.location, range.length);
            } else {
                groups.push_back({first, last, {{range.location, range.length}}});
            }
        }
        for (auto& group : groups) {
            Run run;
            // Group indices count from the turn's first word and include the last: in a turn
            // starting at word 40, group 3 to 4 becomes the half-open range 43 to 45.
            run.words = WordRange{turn.words.lowerBound + group.first, turn.words.lowerBound + group.last + 1};
            const std::size_t begin = text.wordStarts[group.first];
            const std::size_t end = text.wordEnd(group.last);
            run.text = turnText.substring(platform::Utf16Range{begin, end - begin});
            for (const auto& [location, length] : group.matches) run.matches.emplace_back(location - begin, length);
            result.push_back(std::move(run));
        }
    }
    return result;
}

int ReplaceAll::count(std::string_view search, const ReviewDocument& document,
                      const std::optional<std::vector<ReviewTurn>>& turns) {
    int total = 0;
    for (const auto& run : runs(search, document, turns)) total += static_cast<int>(run.matches.size());
    return total;
}

std::optional<ReplaceAllResult> ReplaceAll::apply(std::string_view search, std::string_view replacement,
                                                  const ReviewDocument& document,
                                                  const std::optional<std::vector<ReviewTurn>>& turns) {
    // Replace All never deletes words.
    const std::string written = normalized(replacement);
    if (written.empty()) return std::nullopt;
    const auto found = runs(search, document, turns);
    if (found.empty()) return std::nullopt;

    const auto& words = document.transcript.words;
    std::vector<Segment> newWords;
    newWords.reserve(words.size());
    ReplaceAllUndo undo;
    undo.segments = document.transcript.segments;
    int replacedCount = 0;
    // Index of the first old word not yet carried into newWords or replaced.
    std::size_t copied = 0;
    for (const auto& run : found) {
        // Turns that overlap or come out of order would give runs over words already replaced.
        if (run.words.lowerBound < copied) continue;
        newWords.insert(newWords.end(), words.begin() + static_cast<std::ptrdiff_t>(copied),
                        words.begin() + static_cast<std::ptrdiff_t>(run.words.lowerBound));
        // From the last match to the first, so the earlier ranges stay where they are.
        const platform::Utf16Text runText(run.text);
        std::string text = run.text;
        for (auto match = run.matches.rbegin(); match != run.matches.rend(); ++match) {
            // Matches count UTF-16 units while the string holds UTF-8 bytes, so the offsets are
            // converted against the unchanged run text.
            const std::size_t begin = runText.utf8Offset(match->first);
            const std::size_t end = runText.utf8Offset(match->first + match->second);
            text.replace(begin, end - begin, written);
        }
        replacedCount += static_cast<int>(run.matches.size());
        const std::vector<Segment> old(words.begin() + static_cast<std::ptrdiff_t>(run.words.lowerBound),
                                       words.begin() + static_cast<std::ptrdiff_t>(run.words.upperBound));
        // Splitting the edited text again lets the word count change and keeps punctuation next to
        // a match: replacing "Ann" by "Mary Ann" in "Ann," gives "Mary" and "Ann,".
        auto made = timedWords(splitAtWhitespace(text), old);
        // Recorded before the insertion, while newWords.size() is still the index the first new
        // word will get.
        undo.edits.push_back(ReplaceAllEdit{WordRange{newWords.size(), newWords.size() + made.size()}, old, made});
        newWords.insert(newWords.end(), made.begin(), made.end());
        copied = run.words.upperBound;
    }
    newWords.insert(newWords.end(), words.begin() + static_cast<std::ptrdiff_t>(copied), words.end());

    ReviewDocument changed = document;
    changed.transcript.words = std::move(newWords);
    changed.transcript.segments = AppleTranscriber::merge(changed.transcript.words, AppleTranscriber::segmentMaxGap,
                                                          AppleTranscriber::segmentMaxLength);
    undo.wordCount = changed.transcript.words.size();
    return ReplaceAllResult{std::move(changed), replacedCount, std::move(undo)};
}

std::optional<ReviewDocument> ReplaceAllUndo::restore(const ReviewDocument& document) const {
    const auto& words = document.transcript.words;
    if (words.size() != wordCount) return std::nullopt;
    std::vector<Segment> restored;
    restored.reserve(words.size());
    std::size_t position = 0;
    for (const auto& edit : edits) {
        // Edits must rise without overlapping and stay inside the list, or the iterator ranges
        // below would be invalid.
        if (edit.range.lowerBound < position || edit.range.upperBound > wordCount ||
            edit.range.upperBound < edit.range.lowerBound || edit.range.count() != edit.replaced.size())
            return std::nullopt;
        if (!std::equal(edit.replaced.begin(), edit.replaced.end(),
                        words.begin() + static_cast<std::ptrdiff_t>(edit.range.lowerBound)))
            return std::nullopt;
        restored.insert(restored.end(), words.begin() + static_cast<std::ptrdiff_t>(position),
                        words.begin() + static_cast<std::ptrdiff_t>(edit.range.lowerBound));
        restored.insert(restored.end(), edit.original.begin(), edit.original.end());
        position = edit.range.upperBound;
    }
    restored.insert(restored.end(), words.begin() + static_cast<std::ptrdiff_t>(position), words.end());
    ReviewDocument result = document;
    result.transcript.words = std::move(restored);
    result.transcript.segments = segments;
    return result;
}

} // namespace vellacord
