#pragma once
// Cuts a transcript's timed words into subtitle cues: one speaker per cue, a new cue after a
// sentence or a long silence, lines and durations within the layout, two-line cues balanced, and
// every cue on screen long enough without running into the next.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Export/CaptionLayout.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct CaptionCue {
    CaptionCue() = default;
    CaptionCue(double start, double end, std::vector<std::string> lines,
               std::optional<std::string> speaker = std::nullopt)
        : start(start), end(end), lines(std::move(lines)), speaker(std::move(speaker)) {}

    double start = 0;
    double end = 0;
    /// At least one; the first may begin with the speaker label.
    std::vector<std::string> lines;
    /// The raw speaker label of every word in the cue.
    std::optional<std::string> speaker;

    bool operator==(const CaptionCue& other) const = default;
};

namespace Captions {

/// Turns a speaker label into the text put in front of a cue's first word (with its own
/// separator); asked for the first cue and whenever the speaker changes. Must answer the same for
/// the same speaker.
using LabelFunction = std::function<std::optional<std::string>(const std::optional<std::string>&)>;

/// The cues of the transcript under the layout, in word order.
std::vector<CaptionCue> cues(const Transcript& transcript, const CaptionLayout& layout, const LabelFunction& label);

/// The timed words cues are built from: the transcript's words when they still say what the
/// segments say, else words spread over each segment in proportion to their length.
std::vector<Segment> captionWords(const Transcript& transcript);

/// Whether a text ends a sentence, closing quotes and brackets aside.
bool endsSentence(std::string_view text);

} // namespace Captions

} // namespace vellacord
