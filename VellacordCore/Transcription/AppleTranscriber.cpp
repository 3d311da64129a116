/*
 * Groups timed words into segments in two passes. The first walks the words in order and either
 * extends the last segment or starts another, so only neighbours can merge. The second builds the
 * text of each segment from the words collected for it.
 */
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

#include <string>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

struct OpenSegment {
    Segment segment;
    std::vector<std::string> texts;
    // Must grow together with `texts`; its last character is that of the newest word.
    std::string running; // the texts joined with single spaces, for the sentence-end test
};

bool endsSentence(const std::string& text) {
    if (text.empty()) return false;
    const char last = text.back();
    return last == '.' || last == '?' || last == '!';
}

} // namespace

std::vector<Segment> AppleTranscriber::merge(const std::vector<Segment>& words, double maxGap, double maxLength) {
    std::vector<OpenSegment> built;
    for (const auto& word : words) {
        if (!built.empty()) {
            auto& open = built.back();
            // A NaN difference fails both time conditions.
            const bool joins = canonicallyEqual(open.segment.speaker, word.speaker) && !endsSentence(open.running) &&
                               word.start - open.segment.end <= maxGap &&
                               word.end - open.segment.start <= maxLength;
            // With limits 0.8 and 12, a segment from 0 to 11 takes a word from 11.5 to 11.9 but
            // not one from 11.5 to 12.3, which would make it too long. A word that overlaps the
            // segment has a negative gap and passes the gap test.
            if (joins) {
                open.segment.end = word.end;
                open.running += ' ';
                open.running += word.text;
                open.texts.push_back(word.text);
                continue;
            }
        }
        // No limit is checked here, so a single word longer than `maxLength` still becomes a
        // segment.
        built.push_back(OpenSegment{word, {word.text}, word.text});
    }
    std::vector<Segment> segments;
    segments.reserve(built.size());
    for (auto& open : built) {
        if (open.texts.size() > 1) open.segment.text = joinWordTexts(open.texts);
        segments.push_back(std::move(open.segment));
    }
    return segments;
}

} // namespace vellacord
