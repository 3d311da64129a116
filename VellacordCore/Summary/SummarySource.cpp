/*
 * Prepares a review document's transcript for a language model in stages: words are grouped into
 * speaker turns, turns are cut into numbered lines, and lines are packed into sections bounded by
 * length. The plain and the redacted route share one turn builder and differ in the transcript
 * they hand it. Sections are measured on the finished label of a line, so prefix and speaker name
 * count towards the limit. The fingerprint stands apart from this path and hashes the document's
 * words directly.
 */
#include "VellacordCore/Summary/SummarySource.hpp"

#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

/// Speaker turns are cut where a pause is longer than this, in seconds.
constexpr double summaryTurnGap = 6;

std::vector<SummaryTurn> summaryTurnsOf(const ReviewDocument& document) {
    std::vector<SummaryTurn> result;
    const auto& words = document.transcript.words;
    for (const auto& turn : document.turns(summaryTurnGap)) {
        SummaryTurn summaryTurn;
        summaryTurn.index = static_cast<std::int64_t>(turn.id);
        summaryTurn.speaker = document.name(turn.speaker);
        // The upper bound is held to the word count, so a range reaching past the end is shortened
        // instead of read out of bounds. A turn left without words is still returned.
        const auto upper = std::min(turn.words.upperBound, words.size());
        for (auto index = turn.words.lowerBound; index < upper; ++index) summaryTurn.words.push_back(words[index]);
        result.push_back(std::move(summaryTurn));
    }
    return result;
}

std::string joinedWordTexts(const std::vector<Segment>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ' ';
        text += words[i].text;
    }
    return text;
}

} // namespace

double SummaryTurn::start() const { return words.empty() ? 0 : words.front().start; }

std::string SummaryTurn::text() const { return joinedWordTexts(words); }

std::vector<SummaryTurn> SummarySource::turns(const ReviewDocument& document) { return summaryTurnsOf(document); }

std::vector<SummaryTurn> SummarySource::redactedTurns(const ReviewDocument& document) {
    RedactionKey key;
    ReviewDocument copy = document;
    copy.transcript = document.redacted(key);
    return summaryTurnsOf(copy);
}

std::string SummarySource::fingerprint(const ReviewDocument& document) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto feed = [&hash](std::string_view bytes) {
        for (const char byte : bytes) {
            // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which
            // would flip the upper bits of the hash.
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3ULL;
        }
    };
    for (const auto& word : document.transcript.words) {
        feed(word.text);
        // A start of 1.234 s is fed as "@123", so shifts that round to the same hundredth leave
        // the fingerprint unchanged.
        feed("@" + std::to_string(clampedRoundedInt(word.start * 100)));
    }
    // Sixteen hexadecimal digits hold 64 bits; the last place is for the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::vector<SummaryLine> SummaryChunker::lines(const std::vector<SummaryTurn>& turns, std::size_t maxLineChars) {
    std::vector<SummaryLine> result;
    for (const auto& turn : turns) {
        std::vector<Segment> pending;
        std::size_t measure = 0;
        const auto close = [&] {
            if (pending.empty()) return;
            // The id is the number of lines so far over all turns, so numbering runs on from one
            // turn to the next.
            result.push_back(SummaryLine{static_cast<std::int64_t>(result.size()), turn.index, turn.speaker,
                                        pending.front().start, joinedWordTexts(pending)});
            pending.clear();
            measure = 0;
        };
        for (const auto& word : turn.words) {
            const std::size_t characters = characterCount(word.text);
            // With a limit of 10, "hello" measures 6 and "word" would bring it to 11, so the line
            // is closed first. The test for a non-zero measure lets an overlong word start a line.
            if (measure >= 1 && measure + characters + 1 > maxLineChars) close();
            pending.push_back(word);
            measure += characters + 1;
        }
        close();
    }
    return result;
}

std::string SummaryChunker::label(const SummaryLine& line) {
    std::string text = "[L" + std::to_string(line.id) + " " + TimeFormat::clock(line.start) + "] ";
    if (line.speaker) text += *line.speaker + ": ";
    return text + line.text + "\n";
}

std::vector<std::vector<SummaryLine>> SummaryChunker::sections(const std::vector<SummaryLine>& lines,
                                                               std::size_t maxChars) {
    std::vector<std::vector<SummaryLine>> result;
    std::vector<SummaryLine> current;
    std::size_t running = 0;
    for (const auto& line : lines) {
        const std::size_t size = characterCount(label(line));
        if (!current.empty() && running + size > maxChars) {
            result.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is emptied before reuse.
            current.clear();
            running = 0;
        }
        current.push_back(line);
        running += size;
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

// Adding 2 before the integer division rounds up: 7 characters give 3, 6 give 2 and 0 gives 0.
std::int64_t SummaryChunker::estimatedTokens(std::int64_t characters) { return (characters + 2) / charsPerToken; }

} // namespace vellacord
