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

std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<unsigned char>(text.back()) < 0x80 && !(text.size() > 1 && text.back() == '\n'))
        return text.substr(text.size() - 1);
    return characters(text).back();
}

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

// How many lines the texts take, the label in front of the first, words never broken.
std::int64_t lineCount(const std::string& label, const std::vector<std::string>& texts, std::int64_t budget,
                       bool withoutSpaces) {
    std::int64_t lines = 0, lineWidth = 0;
    std::optional<char32_t> last;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string labelled = i == 0 ? label + texts[0] : std::string();
        const std::string& piece = i == 0 ? labelled : texts[i];
        const std::int64_t width = displayWidth(piece);
        const std::int64_t gap = !piece.empty() && last && needsSpaceBetween(last, firstScalar(piece), withoutSpaces) ? 1 : 0;
        if (lineWidth == 0 || lineWidth + gap + width > budget) {
            ++lines;
            lineWidth = width;
        } else {
            lineWidth += gap + width;
        }
        if (!piece.empty()) last = firstScalarOfLastCharacter(piece);
    }
    return lines;
}

std::vector<std::string> wrapCueLines(const std::string& label, std::vector<std::string> texts, std::int64_t budget,
                                      bool withoutSpaces, std::int64_t maxLines) {
    if (!label.empty() && !texts.empty()) texts[0] = label + texts[0];
    std::string all = joinCueWords(texts, withoutSpaces);
    if (displayWidth(all) <= budget || texts.size() < 2 || maxLines == 1) return {std::move(all)};

    const std::span<const std::string> words(texts);
    if (maxLines == 2) {
        std::int64_t bestScore = 0;
        std::size_t bestSplit = 0;
        std::string bestFirst, bestSecond;
        const std::int64_t bonus = withoutSpaces ? 8 : 6;
        for (std::size_t i = 1; i < texts.size(); ++i) {
            std::string first = joinCueWords(words.first(i), withoutSpaces);
            std::string second = joinCueWords(words.subspan(i), withoutSpaces);
            const std::int64_t w1 = displayWidth(first), w2 = displayWidth(second);
            std::int64_t score = 100 * (std::max<std::int64_t>(0, w1 - budget) + std::max<std::int64_t>(0, w2 - budget)) +
                                 std::abs(w1 - w2);
            if (endsWithClauseMark(texts[i - 1]) || Captions::endsSentence(texts[i - 1])) score -= bonus;
            if (bestSplit == 0 || score < bestScore) {
                bestScore = score;
                bestSplit = i;
                bestFirst = std::move(first);
                bestSecond = std::move(second);
            }
        }
        return {std::move(bestFirst), std::move(bestSecond)};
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

// Groups words into cues and remembers the speaker of the last closed group.
class CueGrouper {
public:
    CueGrouper(const CaptionLayout& layout, const Captions::LabelFunction& label, bool japaneseLocale)
        : layout_(layout), label_(label), japaneseLocale_(japaneseLocale) {}

    void add(const Segment& word) {
        if (current_.empty()) {
            current_.push_back(word);
            return;
        }
        const Segment& previous = current_.back();
        if (word.speaker != previous.speaker || word.start - previous.end > layout_.maxGap ||
            Captions::endsSentence(previous.text)) {
            close();
            current_.push_back(word);
            return;
        }
        if (fits(current_, word)) {
            current_.push_back(word);
            return;
        }
        split(word);
        current_.push_back(word);
    }

    std::vector<std::vector<Segment>> finish() {
        close();
        return std::move(finished_);
    }

    std::string cueLabel(const std::optional<std::string>& speaker) const {
        if (previousSet_ && previous_ == speaker) return {};
        return label_(speaker).value_or(std::string());
    }

    void resetPreviousSpeaker() { previousSet_ = false; }
    void setPreviousSpeaker(const std::optional<std::string>& speaker) {
        previousSet_ = true;
        previous_ = speaker;
    }

    LineBudget budget(const std::vector<std::string>& texts) const { return lineBudget(texts, layout_, japaneseLocale_); }

private:
    void close() {
        if (current_.empty()) return;
        setPreviousSpeaker(current_.front().speaker);
        finished_.push_back(std::move(current_));
        current_.clear();
    }

    // The group followed by the word still fits the line and duration limits.
    bool fits(const std::vector<Segment>& group, const Segment& word) const {
        std::vector<std::string> texts = textsOf(group);
        texts.push_back(word.text);
        const std::string label = cueLabel(group.front().speaker);
        const LineBudget b = budget(texts);
        return lineCount(label, texts, b.width, b.withoutSpaces) <= layout_.maxLines &&
               word.end - group.front().start <= layout_.maxDuration;
    }

    // Ends the overfull group after its latest clause mark that leaves the first part at least
    // half as wide as the cue's room, else as it stands.
    void split(const Segment& word) {
        const std::vector<std::string> texts = textsOf(current_);
        const LineBudget b = budget(texts);
        const std::int64_t room = b.width * layout_.maxLines - displayWidth(cueLabel(current_.front().speaker));
        if (current_.size() < 2) {
            close();
            return;
        }
        const std::span<const std::string> words(texts);
        for (std::size_t i = current_.size() - 1; i >= 1; --i) {
            const std::string& lastKept = texts[i - 1];
            if (!endsWithClauseMark(lastKept)) continue;
            if (2 * displayWidth(joinCueWords(words.first(i), b.withoutSpaces)) < room) continue;
            std::vector<Segment> tail(current_.begin() + static_cast<std::ptrdiff_t>(i), current_.end());
            current_.resize(i);
            close();
            current_ = std::move(tail);
            if (!fits(current_, word)) close();
            return;
        }
        close();
    }

    const CaptionLayout& layout_;
    const Captions::LabelFunction& label_;
    bool japaneseLocale_;
    std::vector<std::vector<Segment>> finished_;
    std::vector<Segment> current_;
    bool previousSet_ = false;
    std::optional<std::string> previous_;
};

} // namespace

namespace Captions {

bool endsSentence(std::string_view text) {
    if (text.empty()) return false;
    const auto chars = characters(text);
    std::size_t first = 0, last = chars.size();
    while (first < last && isOneOf(chars[first], closingMarks)) ++first;
    while (last > first && isOneOf(chars[last - 1], closingMarks)) --last;
    return first < last && isOneOf(chars[last - 1], sentenceMarks);
}

std::vector<Segment> captionWords(const Transcript& transcript) {
    std::vector<Segment> kept;
    kept.reserve(transcript.words.size());
    for (const auto& word : transcript.words)
        if (!trimmingWhitespaceAndNewlines(word.text).empty()) kept.push_back(word);
    if (!kept.empty()) {
        std::vector<std::string> segmentTexts = textsOf(transcript.segments);
        if (canonicallyEqual(normalizedForComparison(textsOf(kept)), normalizedForComparison(segmentTexts))) {
            for (auto& word : kept) {
                word.text = joinedWithSingleSpaces(splitAtWhitespace(word.text));
                if (!std::isfinite(word.end) || word.end < word.start) word.end = word.start;
            }
            return kept;
        }
    }
    std::vector<Segment> words;
    for (const auto& segment : transcript.segments) {
        const auto pieces = splitAtWhitespace(segment.text);
        if (pieces.empty()) continue;
        double duration = (std::isfinite(segment.end) ? segment.end : segment.start) - segment.start;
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
    const std::vector<Segment> words = segmentCJKRuns(captionWords(transcript), japanese, layout.maxGap);

    CueGrouper grouper(layout, label, japanese);
    for (const auto& word : words) grouper.add(word);
    const auto groups = grouper.finish();

    std::vector<CaptionCue> result;
    result.reserve(groups.size());
    grouper.resetPreviousSpeaker();
    for (const auto& group : groups) {
        const std::string cueLabel = grouper.cueLabel(group.front().speaker);
        const double start = group.front().start;
        const double end = std::max(start, group.back().end);
        std::vector<std::string> texts = textsOf(group);
        const LineBudget b = grouper.budget(texts);
        result.emplace_back(start, end, wrapCueLines(cueLabel, std::move(texts), b.width, b.withoutSpaces, layout.maxLines),
                            group.front().speaker);
        grouper.setPreviousSpeaker(group.front().speaker);
    }

    for (std::size_t i = 0; i < result.size(); ++i) {
        auto& cue = result[i];
        const double next = i + 1 < result.size() ? result[i + 1].start : std::numeric_limits<double>::infinity();
        cue.end = std::max(cue.end, cue.start + layout.minDuration);
        cue.end = std::min(cue.end, next);
        cue.end = std::max(cue.end, cue.start + 0.01);
    }
    return result;
}

} // namespace Captions
} // namespace vellacord
