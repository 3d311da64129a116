/*
 * Turns a transcript into timed caption cues with their text already wrapped into lines.
 * captionWords supplies timed words, runs of Chinese and Japanese are re-cut, and the result is
 * measured once so that grouping can test many candidates cheaply. CueGrouper then collects words
 * into groups that fit the layout, cues wraps each group with its speaker label, and a last pass
 * adjusts the end times. Grouping and wrapping both depend on the previous speaker held by the
 * grouper, because a label takes up room and appears only when the speaker changes; that state
 * must be reset between the two passes.
 */
#include "VellacordCore/Export/Captions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/CJKSegmentation.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

template <std::size_t N>
bool isOneOf(std::string_view character, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), character) != std::end(set);
}

constexpr std::string_view sentenceMarks[] = {".", "?", "!", "…", "。", "！", "？", "．"};
constexpr std::string_view clauseMarks[] = {",", ";", ":", "—", "、", "，", "；", "："};
constexpr std::string_view closingMarks[] = {"\"", "'", ")", "]", "”", "’", "」", "』", "）"};

// An ASCII last byte is a whole character by itself, which spares splitting the text. The
// exception is a newline after other text, since "\r\n" counts as one character; that case and
// non-ASCII endings go through characters().
std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<unsigned char>(text.back()) < 0x80 && !(text.size() > 1 && text.back() == '\n'))
        return text.substr(text.size() - 1);
    return characters(text).back();
}

// Closing marks are not skipped here, unlike in endsSentence: a word ending in a comma followed by
// a quote does not count.
bool endsWithClauseMark(std::string_view text) { return !text.empty() && isOneOf(lastCharacter(text), clauseMarks); }

std::vector<std::string> textsOf(const std::vector<Segment>& words, std::size_t from = 0,
                                 std::size_t to = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::string> texts;
    to = std::min(to, words.size());
    texts.reserve(to > from ? to - from : 0);
    for (std::size_t i = from; i < to; ++i) texts.push_back(words[i].text);
    return texts;
}

std::string joinedWithSingleSpaces(const std::vector<std::string>& pieces) {
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) result += ' ';
        result += pieces[i];
    }
    return result;
}

// Puts the label directly in front of the first word, so any space between them must be part of
// the label. Text that fits, a single word and a one-line layout come back as one line, which may
// be wider than the budget because words are not broken.
std::vector<std::string> wrapCueLines(const std::string& label, std::vector<std::string> texts, std::int64_t budget,
                                      bool withoutSpaces, std::int64_t maxLines) {
    if (!label.empty() && !texts.empty()) texts[0] = label + texts[0];
    std::string all = joinCueWords(texts, withoutSpaces);
    if (displayWidth(all) <= budget || texts.size() < 2 || maxLines == 1) return {std::move(all)};

    const std::span<const std::string> words(texts);
    if (maxLines == 2) {
        // Widths of the first i texts joined (prefix[i]) and of the texts from i on (suffix[i]),
        // built up word by word with the joining rule's spaces.
        const std::size_t n = texts.size();
        std::vector<std::int64_t> widths(n);
        std::vector<std::optional<char32_t>> firsts(n), lasts(n);
        for (std::size_t i = 0; i < n; ++i) {
            widths[i] = displayWidth(texts[i]);
            firsts[i] = firstScalar(texts[i]);
            lasts[i] = firstScalarOfLastCharacter(texts[i]);
        }
        std::vector<std::int64_t> prefix(n + 1, 0), suffix(n + 1, 0);
        std::optional<char32_t> last;
        for (std::size_t i = 0; i < n; ++i) {
            // An empty text takes no space and leaves last alone, so the words on either side of
            // it are still spaced as neighbours.
            const bool space = !texts[i].empty() && last && needsSpaceBetween(last, firsts[i], withoutSpaces);
            prefix[i + 1] = prefix[i] + widths[i] + (space ? 1 : 0);
            if (!texts[i].empty()) last = lasts[i];
        }
        std::optional<char32_t> next; // first scalar of what follows
        for (std::size_t i = n; i-- > 0;) {
            const bool space = !texts[i].empty() && next && needsSpaceBetween(lasts[i], next, withoutSpaces);
            suffix[i] = suffix[i + 1] + widths[i] + (space ? 1 : 0);
            if (!texts[i].empty()) next = firsts[i];
        }
        std::int64_t bestScore = 0;
        std::size_t bestSplit = 0;
        const std::int64_t bonus = withoutSpaces ? 8 : 6;
        for (std::size_t i = 1; i < n; ++i) {
            const std::int64_t w1 = prefix[i], w2 = suffix[i];
            // Each unit over the budget costs 100 and each unit of difference between the lines
            // costs 1, so overflow outweighs balance. With a budget of 42, a 32/28 split scores 4
            // and a 33/27 split scores 6; if the latter follows a comma in spaced text, its bonus
            // of 6 brings it to 0 and it wins.
            std::int64_t score = 100 * (std::max<std::int64_t>(0, w1 - budget) + std::max<std::int64_t>(0, w2 - budget)) +
                                 std::abs(w1 - w2);
            if (endsWithClauseMark(texts[i - 1]) || Captions::endsSentence(texts[i - 1])) score -= bonus;
            // Scores can be negative, so bestSplit == 0 marks that nothing is chosen yet. On a tie
            // the earlier split stays. There are at least two texts here, so a split is always
            // found.
            if (bestSplit == 0 || score < bestScore) {
                bestScore = score;
                bestSplit = i;
            }
        }
        return {joinCueWords(words.first(bestSplit), withoutSpaces), joinCueWords(words.subspan(bestSplit), withoutSpaces)};
    }

    std::vector<std::string> lines;
    std::string line;
    for (const auto& text : texts) {
        if (line.empty()) {
            line = text;
            continue;
        }
        const std::string pair[] = {line, text};
        std::string combined = joinCueWords(pair, withoutSpaces);
        // The last permitted line takes all remaining words even beyond the budget, so no word is
        // lost and the line count stays within maxLines.
        if (displayWidth(combined) <= budget || static_cast<std::int64_t>(lines.size()) == maxLines - 1) {
            line = std::move(combined);
        } else {
            lines.push_back(std::move(line));
            line = text;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The words cues are built from, each measured once.
struct MeasuredWords {
    // The vectors run in parallel: index i describes the same word in each, so words must not be
    // added, removed or reordered after construction.
    std::vector<Segment> words;
    std::vector<WordScript> scripts;
    std::vector<std::int64_t> widths;
    std::vector<std::optional<char32_t>> firsts, lasts; // first scalar of the first and last character

    explicit MeasuredWords(std::vector<Segment> source) : words(std::move(source)) {
        for (const auto& word : words) {
            scripts.push_back(wordScript(word.text));
            widths.push_back(displayWidth(word.text));
            firsts.push_back(firstScalar(word.text));
            lasts.push_back(firstScalarOfLastCharacter(word.text));
        }
    }
};

// A run of words [begin, end) of the measured words.
struct Group {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
};

// Groups words into cues and remembers the speaker of the last closed group.
class CueGrouper {
public:
    // Keeps references to its first three arguments, which must outlive the grouper.
    CueGrouper(const MeasuredWords& measured, const CaptionLayout& layout, const Captions::LabelFunction& label,
               bool japaneseLocale)
        : measured_(measured), layout_(layout), label_(label), japaneseLocale_(japaneseLocale) {}

    // Walks the words once, extending the current group or closing it. Meant for one call per
    // grouper, because the finished groups are moved out at the end.
    std::vector<Group> group() {
        const auto& words = measured_.words;
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (current_.empty()) {
                current_ = {w, w + 1};
                continue;
            }
            const Segment& previous = words[current_.end - 1];
            const Segment& word = words[w];
            // These breaks apply even when there is room left. With maxGap 1.0, a word starting at
            // 5.0 after one ending at 4.0 stays in the cue, while one starting at 5.5 opens a new
            // cue.
            if (word.speaker != previous.speaker || word.start - previous.end > layout_.maxGap ||
                Captions::endsSentence(previous.text)) {
                close();
                current_ = {w, w + 1};
                continue;
            }
            // split leaves either nothing, and the new cue starts at w, or a tail that w still
            // fits behind. A lone first word is never tested, so an overlong word gets a cue
            // instead of blocking the loop.
            if (!fitsWith(current_, w)) split(w);
            if (current_.empty()) current_.begin = w;
            current_.end = w + 1;
        }
        close();
        return std::move(finished_);
    }

    std::string cueLabel(const std::optional<std::string>& speaker) const {
        // previousSet_ tells "no cue yet" from "the last cue had no speaker", as both would
        // otherwise look like an empty previous_.
        if (previousSet_ && previous_ == speaker) return {};
        return label_(speaker).value_or(std::string());
    }

    void resetPreviousSpeaker() { previousSet_ = false; }
    void setPreviousSpeaker(const std::optional<std::string>& speaker) {
        previousSet_ = true;
        previous_ = speaker;
    }

    // Worked out per group, so a transcript with mixed scripts can have cues of different widths.
    LineBudget budget(Group group) const {
        return lineBudget(std::span(measured_.scripts).subspan(group.begin, group.size()), layout_, japaneseLocale_);
    }

private:
    void close() {
        if (current_.empty()) return;
        // Must be recorded before the next group is measured: a following group of the same
        // speaker carries no label and so has more room.
        setPreviousSpeaker(measured_.words[current_.begin].speaker);
        finished_.push_back(current_);
        current_ = {};
    }

    // How many lines the group's words take with the label in front of the first; words are
    // never broken.
    std::int64_t lineCount(const std::string& label, Group group, const LineBudget& b) const {
        std::int64_t lines = 0, lineWidth = 0;
        std::optional<char32_t> last;
        for (std::size_t i = group.begin; i < group.end; ++i) {
            const bool labelled = i == group.begin && !label.empty();
            const std::string& text = measured_.words[i].text;
            const std::int64_t width = labelled ? displayWidth(label + text) : measured_.widths[i];
            const bool empty = !labelled && text.empty();
            const auto first = labelled ? firstScalar(label) : measured_.firsts[i];
            const std::int64_t gap = !empty && last && needsSpaceBetween(last, first, b.withoutSpaces) ? 1 : 0;
            // Fills lines greedily. With a width of 10 and words of 4, 5 and 3, the first two take
            // 4 + 1 + 5 = 10, and the third would need 14, so the count is 2. A word wider than
            // the line counts as one line.
            if (lineWidth == 0 || lineWidth + gap + width > b.width) {
                ++lines;
                lineWidth = width;
            } else {
                lineWidth += gap + width;
            }
            // When the first word is empty but labelled, the label itself is what the next word is
            // joined to.
            if (!empty) last = text.empty() ? firstScalarOfLastCharacter(label) : measured_.lasts[i];
        }
        return lines;
    }

    // The group followed by word w still fits the line and duration limits.
    bool fitsWith(Group group, std::size_t w) const {
        // The budget is taken from the candidate including w, because one more word can change the
        // script the group is judged by.
        const Group candidate{group.begin, w + 1};
        const std::string label = cueLabel(measured_.words[group.begin].speaker);
        return lineCount(label, candidate, budget(candidate)) <= layout_.maxLines &&
               measured_.words[w].end - measured_.words[group.begin].start <= layout_.maxDuration;
    }

    // Ends the overfull group after its latest clause mark that leaves the first part at least
    // half as wide as the cue's room, else as it stands.
    void split(std::size_t w) {
        const LineBudget b = budget(current_);
        // Two lines of 42 with a label 6 wide leave 84 - 6 = 78, so the part before a clause mark
        // must be at least 39 wide.
        const std::int64_t room =
            b.width * layout_.maxLines - displayWidth(cueLabel(measured_.words[current_.begin].speaker));
        if (current_.size() < 2) {
            close();
            return;
        }
        std::vector<std::string> texts;
        for (std::size_t i = current_.begin; i < current_.end; ++i) texts.push_back(measured_.words[i].text);
        const std::span<const std::string> words(texts);
        // Starts one short of the full size so that the tail keeps at least one word, and stops at
        // 1 so that the unsigned index does not wrap.
        for (std::size_t i = current_.size() - 1; i >= 1; --i) {
            if (!endsWithClauseMark(texts[i - 1])) continue;
            if (2 * displayWidth(joinCueWords(words.first(i), b.withoutSpaces)) < room) continue;
            const Group tail{current_.begin + i, current_.end};
            // close() finishes whatever current_ holds and clears it, so the range is shortened
            // first and the tail put back afterwards. The tail is then tested without a label, and
            // if w still does not fit, it becomes a cue of its own.
            current_.end = tail.begin;
            close();
            current_ = tail;
            if (!fitsWith(current_, w)) close();
            return;
        }
        close();
    }

    const MeasuredWords& measured_;
    const CaptionLayout& layout_;
    const Captions::LabelFunction& label_;
    bool japaneseLocale_;
    std::vector<Group> finished_;
    Group current_;
    bool previousSet_ = false;
    std::optional<std::string> previous_;
};

} // namespace

namespace Captions {

// Skips quotes and brackets at both ends and looks at the last character left, so "Yes.") ends a
// sentence. Text made up of closing marks alone does not. The ASCII branch applies the same rule
// to bytes without splitting the text into characters.
bool endsSentence(std::string_view text) {
    if (text.empty()) return false;
    if (isAscii(text)) {
        const auto isClosing = [](char c) { return c == '"' || c == '\'' || c == ')' || c == ']'; };
        std::size_t first = 0, last = text.size();
        while (first < last && isClosing(text[first])) ++first;
        while (last > first && isClosing(text[last - 1])) --last;
        return first < last && (text[last - 1] == '.' || text[last - 1] == '?' || text[last - 1] == '!');
    }
    const auto chars = characters(text);
    std::size_t first = 0, last = chars.size();
    while (first < last && isOneOf(chars[first], closingMarks)) ++first;
    while (last > first && isOneOf(chars[last - 1], closingMarks)) --last;
    return first < last && isOneOf(chars[last - 1], sentenceMarks);
}

// Uses the recognised words only while their text still matches the segments after normalisation.
// Otherwise the segment text wins, and word times are estimated by sharing out each segment's
// duration.
std::vector<Segment> captionWords(const Transcript& transcript) {
    std::vector<Segment> kept;
    kept.reserve(transcript.words.size());
    for (const auto& word : transcript.words)
        if (!trimmingWhitespaceAndNewlines(word.text).empty()) kept.push_back(word);
    if (!kept.empty()) {
        std::vector<std::string> segmentTexts = textsOf(transcript.segments);
        if (canonicallyEqual(normalizedForComparison(textsOf(kept)), normalizedForComparison(segmentTexts))) {
            std::vector<Segment> words;
            words.reserve(kept.size());
            for (auto& word : kept) {
                word.text = joinedWithSingleSpaces(splitAtWhitespace(word.text));
                // An end that is NaN, infinite or before the start becomes the start, giving a
                // word of zero length that later comparisons can handle.
                if (!std::isfinite(word.end) || word.end < word.start) word.end = word.start;
                // A replacement code cut into two words of one speaker is one word again, so
                // no line or cue break can fall inside it.
                if (!words.empty() && words.back().speaker == word.speaker && splitsCode(words.back().text, word.text)) {
                    words.back().text += " " + word.text;
                    words.back().end = std::max(words.back().end, word.end);
                    continue;
                }
                words.push_back(std::move(word));
            }
            return words;
        }
    }
    std::vector<Segment> words;
    for (const auto& segment : transcript.segments) {
        const auto pieces = joiningCodes(splitAtWhitespace(segment.text));
        if (pieces.empty()) continue;
        double duration = (std::isfinite(segment.end) ? segment.end : segment.start) - segment.start;
        // Written as a negation so that NaN also ends up as 0; all pieces then share the segment's
        // start time.
        if (!(duration > 0)) duration = 0;
        std::vector<double> weights;
        double total = 0;
        for (const auto& piece : pieces) {
            weights.push_back(static_cast<double>(characterCount(piece) + 1));
            total += weights.back();
        }
        double time = segment.start;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const double end = time + (duration * weights[i]) / total;
            words.emplace_back(time, end, pieces[i], segment.speaker);
            time = end;
        }
    }
    return words;
}

std::vector<CaptionCue> cues(const Transcript& transcript, const CaptionLayout& layout, const LabelFunction& label) {
    const bool japanese = isJapaneseLocale(transcript.locale);
    // Re-cutting has to precede measuring, since it changes the number of words and their texts.
    const MeasuredWords measured(segmentCJKRuns(captionWords(transcript), japanese, layout.maxGap));
    CueGrouper grouper(measured, layout, label, japanese);
    const auto groups = grouper.group();

    std::vector<CaptionCue> result;
    result.reserve(groups.size());
    // Grouping leaves the last speaker set, which would drop the first cue's label if that speaker
    // also opens the transcript. After the reset, the loop goes through the speakers in the same
    // order as grouping did, so each label matches the one its room was measured with.
    grouper.resetPreviousSpeaker();
    for (const Group group : groups) {
        const Segment& first = measured.words[group.begin];
        const std::string cueLabel = grouper.cueLabel(first.speaker);
        const double end = std::max(first.start, measured.words[group.end - 1].end);
        std::vector<std::string> texts;
        for (std::size_t i = group.begin; i < group.end; ++i) texts.push_back(measured.words[i].text);
        const LineBudget b = grouper.budget(group);
        result.emplace_back(first.start, end, wrapCueLines(cueLabel, std::move(texts), b.width, b.withoutSpaces, layout.maxLines),
                            first.speaker);
        grouper.setPreviousSpeaker(first.speaker);
    }

    for (std::size_t i = 0; i < result.size(); ++i) {
        auto& cue = result[i];
        const double next = i + 1 < result.size() ? result[i + 1].start : std::numeric_limits<double>::infinity();
        // The order of these three steps matters: stretch to the shortest duration, cut at the
        // next cue, then keep at least 0.01 s. With a minimum of 1.0, a cue from 5.0 to 5.4
        // followed by one at 5.8 grows to 6.0 and is cut to 5.8. If the next cue also starts at
        // 5.0, the end is 5.01 and the two overlap briefly.
        cue.end = std::max(cue.end, cue.start + layout.minDuration);
        cue.end = std::min(cue.end, next);
        cue.end = std::max(cue.end, cue.start + 0.01);
    }
    return result;
}

} // namespace Captions
} // namespace vellacord
