/*
 * Cuts the transcript's words into speaker turns and carries edits on a turn or a speaker back
 * into those words. Turns, labels and shares are computed from the words on request and not
 * stored, and an edit that changes words ends with rebuildSegments. A turn holds word indexes, so
 * after an edit that changes the number of words, callers need fresh turns before the next one. In
 * that case replaceText also works out new times and moves the decisions to them before the old
 * words are erased.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"

namespace vellacord {

bool ReviewTurn::operator==(const ReviewTurn& other) const {
    return id == other.id && words == other.words && canonicallyEqual(speaker, other.speaker) &&
           start == other.start && end == other.end && canonicallyEqual(text, other.text);
}

bool ReviewDocument::SpeakerStat::operator==(const SpeakerStat& other) const {
    return canonicallyEqual(label, other.label) && words == other.words && seconds == other.seconds &&
           share == other.share;
}

// `words` must be sorted by start for the binary search. The last word to start is not always the
// answer: an earlier, longer one can still cover the time, and a time deep in a pause yields none.
std::optional<std::size_t> WordLookup::index(double time, const std::vector<Segment>& words) {
    // k = the number of words whose start is not after the time.
    const auto firstAfter = std::upper_bound(words.begin(), words.end(), time,
                                             [](double t, const Segment& word) { return t < word.start; });
    const auto k = static_cast<std::size_t>(firstAfter - words.begin());
    if (k == 0) return std::nullopt;
    const std::size_t lowest = k > lookBack ? k - lookBack : 0;
    // The index is compared before it is lowered, so the body sees k - 1 down to lowest: 39 to 24
    // for k = 40, 2 to 0 for k = 3.
    for (std::size_t i = k; i-- > lowest;)
        if (time <= words[i].end + grace) return i;
    return std::nullopt;
}

// A name stored by renameSpeaker wins, the label "You" stands as it is, and any other label is
// prefixed, so "A" becomes "Speaker A".
std::optional<std::string> ReviewDocument::name(const std::optional<std::string>& label) const {
    if (!label) return std::nullopt;
    if (const auto it = speakerNames.find(*label); it != speakerNames.end()) return it->second;
    if (*label == "You") return std::string("You");
    return "Speaker " + *label;
}

// Differs from name() in one case: a stored name "You" on another label is passed over, so label
// "A" renamed to "You" gives "Speaker A" here and "You" there.
std::optional<std::string> ReviewDocument::displayName(const std::optional<std::string>& label) const {
    if (!label) return std::nullopt;
    if (const auto it = speakerNames.find(*label); it != speakerNames.end() && it->second != "You") return it->second;
    if (*label == "You") return std::string("You");
    return "Speaker " + *label;
}

namespace {

// Which old words stand unchanged in the new text: the longest common subsequence of the two
// word lists, after their common start and end. Each old word gets its new index or none. A
// middle too long to compare keeps only the common start and end.
std::vector<std::optional<std::size_t>> standingWords(const std::vector<std::string>& before,
                                                      const std::vector<std::string>& after) {
    // Caps the table at 1,048,576 compared pairs, such as 1024 by 1024 words, since time and
    // memory grow with the product.
    constexpr std::size_t longestComparison = 1 << 20;
    std::vector<std::optional<std::size_t>> kept(before.size());
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && canonicallyEqual(before[head], after[head])) {
        kept[head] = head;
        ++head;
    }
    // The tail may take only words the head has left, so none is matched twice: from "a a" to "a",
    // the head uses up the one new word and the tail stays 0.
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           canonicallyEqual(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) {
        kept[before.size() - 1 - tail] = after.size() - 1 - tail;
        ++tail;
    }
    const std::size_t rows = before.size() - head - tail;
    const std::size_t columns = after.size() - head - tail;
    if (rows == 0 || columns == 0 || rows * columns > longestComparison) return kept;
    // lengths[i][j]: the common subsequence of the middles from old word i and new word j on.
    std::vector<std::uint32_t> lengths((rows + 1) * (columns + 1), 0);
    const auto at = [columns](std::size_t i, std::size_t j) { return i * (columns + 1) + j; };
    // Filled from the last pair back, since each cell reads the row below and the column to the
    // right; the extra row and column stay 0 for an exhausted list.
    for (std::size_t i = rows; i-- > 0;)
        for (std::size_t j = columns; j-- > 0;)
            lengths[at(i, j)] = canonicallyEqual(before[head + i], after[head + j])
                                    ? lengths[at(i + 1, j + 1)] + 1
                                    : std::max(lengths[at(i + 1, j)], lengths[at(i, j + 1)]);
    for (std::size_t i = 0, j = 0; i < rows && j < columns;) {
        if (canonicallyEqual(before[head + i], after[head + j])) {
            kept[head + i] = head + j;
            ++i;
            ++j;
        } else if (lengths[at(i + 1, j)] >= lengths[at(i, j + 1)]) {
            // On a tie the old word is given up: from "x y" to "y x", x is skipped and y is kept.
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

} // namespace

// Must run while transcript.words still holds the old words. `kept` is counted from `lower`, and
// its values are indexes into `replacement`. Only a key whose stamp picks out exactly one standing
// word can move; the others are left alone.
void ReviewDocument::moveDecisions(std::size_t lower, std::size_t upper, const std::vector<Segment>& replacement,
                                   const std::vector<std::optional<std::size_t>>& kept) {
    const auto& words = transcript.words;
    // The old stamps that name one word of the turn and no word beside it.
    std::map<std::string, std::optional<std::size_t>> stamps;
    for (std::size_t i = lower; i < upper; ++i) {
        const auto [entry, added] = stamps.try_emplace(occurrenceStamp(words[i].start), kept[i - lower]);
        if (!added) entry->second.reset();
    }
    // With lower at 0, lower - 1 wraps to the largest value and the bounds check discards it.
    for (const std::size_t beside : {lower - 1, upper})
        if (beside < words.size()) stamps.erase(occurrenceStamp(words[beside].start));
    std::vector<std::string> movedFrom;
    std::vector<std::pair<std::string, Decision>> movedTo;
    for (const auto& [key, decision] : decisions) {
        const auto bar = key.find('|');
        if (bar == std::string::npos) continue;
        const auto stamp = stamps.find(key.substr(0, bar));
        if (stamp == stamps.end() || !stamp->second) continue;
        std::string moved = occurrenceStamp(replacement[*stamp->second].start) + key.substr(bar);
        if (moved == key) continue;
        movedFrom.push_back(key);
        movedTo.emplace_back(std::move(moved), decision);
    }
    // Erasing comes before adding because one word's new key may equal another's old key; moving
    // them one by one could lose a decision still to be moved.
    for (const auto& key : movedFrom) decisions.erase(key);
    for (auto& [key, decision] : movedTo) decisions.insert_or_assign(std::move(key), decision);
}

// Each pass takes the longest run from word i, so the turns cover every word once and in order.
// With maxGap 1.5, an end at 2.0 and a next start at 3.6 cut the run; overlapping words have a
// negative pause and do not.
std::vector<ReviewTurn> ReviewDocument::turns(double maxGap) const {
    std::vector<ReviewTurn> result;
    const auto& words = transcript.words;
    std::size_t i = 0;
    while (i < words.size()) {
        // Runs follow the resolved name, not the raw label, so two labels given the same name can
        // share a turn.
        const auto displayName = name(words[i].speaker);
        std::size_t j = i + 1;
        while (j < words.size()) {
            // A pause that is not a number ends the turn.
            const double pause = words[j].start - words[j - 1].end;
            if (!(pause <= maxGap) || !canonicallyEqual(name(words[j].speaker), displayName)) break;
            ++j;
        }
        ReviewTurn turn;
        turn.id = result.size();
        turn.words = WordRange{i, j};
        turn.speaker = words[i].speaker;
        turn.start = words[i].start;
        turn.end = words[j - 1].end;
        for (std::size_t w = i; w < j; ++w) {
            if (w > i) turn.text += ' ';
            turn.text += words[w].text;
        }
        result.push_back(std::move(turn));
        i = j;
    }
    return result;
}

void ReviewDocument::replaceText(const ReviewTurn& turn, std::string_view text) {
    const auto pieces = splitAtWhitespace(text);
    if (pieces.empty()) return;
    auto& words = transcript.words;
    // Callers pass turns of this document's words; a range reaching past them is cut to them.
    const std::size_t lower = std::min(turn.words.lowerBound, words.size());
    const std::size_t upper = std::clamp(turn.words.upperBound, lower, words.size());
    if (pieces.size() == upper - lower) {
        for (std::size_t i = 0; i < pieces.size(); ++i) words[lower + i].text = pieces[i];
    } else {
        double span = turn.end - turn.start;
        // The negated test also catches a span that is not a number.
        if (!(span > 0.01)) span = 0.01;
        std::vector<double> weights;
        double total = 0;
        for (const auto& piece : pieces) {
            weights.push_back(static_cast<double>(std::max<std::size_t>(characterCount(piece), 1)));
            total += weights.back();
        }
        std::vector<Segment> replacement;
        double time = turn.start;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const double end = time + span * weights[i] / total;
            replacement.push_back(Segment{time, end, pieces[i], turn.speaker});
            time = end;
        }
        // Decisions are keyed by the start of an identifier's first word, and the new times
        // differ: the decisions on words that still stand go with them.
        std::vector<std::string> before;
        for (std::size_t i = lower; i < upper; ++i) before.push_back(words[i].text);
        moveDecisions(lower, upper, replacement, standingWords(before, pieces));
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(lower);
        words.erase(first, words.begin() + static_cast<std::ptrdiff_t>(upper));
        // The position is worked out again because erase made `first` invalid.
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(lower), replacement.begin(), replacement.end());
    }
    rebuildSegments();
}

// No label clears the speaker. Word times stay, so decision keys still match, but the turn may
// join a neighbour the next time turns() runs.
void ReviewDocument::setSpeaker(const std::optional<std::string>& label, const ReviewTurn& turn) {
    auto& words = transcript.words;
    const std::size_t upper = std::min(turn.words.upperBound, words.size());
    for (std::size_t i = turn.words.lowerBound; i < upper; ++i) words[i].speaker = label;
    rebuildSegments();
}

// A blank name removes the stored one, so name() falls back to the label. The words keep their
// labels, so nothing is rebuilt.
void ReviewDocument::renameSpeaker(const std::string& label, std::string_view name) {
    std::string trimmed = trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty())
        speakerNames.erase(label);
    else
        speakerNames.insert_or_assign(label, std::move(trimmed));
}

void ReviewDocument::mergeSpeaker(const std::string& label, const std::string& into) {
    for (auto& word : transcript.words)
        if (word.speaker && canonicallyEqual(*word.speaker, label)) word.speaker = into;
    speakerNames.erase(label);
    rebuildSegments();
}

std::vector<std::string> ReviewDocument::speakerLabels() const {
    std::vector<std::string> labels;
    for (const auto& word : transcript.words) {
        if (!word.speaker) continue;
        const bool known = std::any_of(labels.begin(), labels.end(),
                                       [&](const std::string& label) { return canonicallyEqual(label, *word.speaker); });
        if (!known) labels.push_back(*word.speaker);
    }
    return labels;
}

// Shares are of labelled words, not of time: 6 words for A, 2 for B and 2 without a label give
// 0.75 and 0.25.
std::vector<ReviewDocument::SpeakerStat> ReviewDocument::speakerStats() const {
    TextMap<SpeakerStat> byLabel;
    std::size_t labelled = 0;
    for (const auto& word : transcript.words) {
        if (!word.speaker) continue;
        auto& stat = byLabel.try_emplace(*word.speaker, SpeakerStat{*word.speaker}).first->second;
        ++stat.words;
        const double duration = word.end - word.start;
        stat.seconds += duration < 0 ? 0 : duration;
        ++labelled;
    }
    const double total = static_cast<double>(std::max<std::size_t>(labelled, 1));
    std::vector<SpeakerStat> stats;
    for (auto& [label, stat] : byLabel) {
        stat.share = static_cast<double>(stat.words) / total;
        stats.push_back(std::move(stat));
    }
    // byLabel is ordered by label, so a stable sort by count keeps equal counts in label order.
    std::stable_sort(stats.begin(), stats.end(),
                     [](const SpeakerStat& a, const SpeakerStat& b) { return a.words > b.words; });
    return stats;
}

// The comparison is strict, so a share equal to the threshold is not minor. The order is that of
// speakerStats(), most words first.
std::vector<std::string> ReviewDocument::minorSpeakers(double threshold) const {
    std::vector<std::string> labels;
    for (const auto& stat : speakerStats())
        if (stat.share < threshold) labels.push_back(stat.label);
    return labels;
}

} // namespace vellacord
