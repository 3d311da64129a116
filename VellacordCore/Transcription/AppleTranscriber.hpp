#pragma once
// The speech-analyzer engine's type. Its word grouping is the one rule by which every engine and
// every word edit turns a flat list of timed words into a transcript's segments.

#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct AppleTranscriber {
    /// The gap and length every caller groups words with.
    static constexpr double segmentMaxGap = 0.8;
    static constexpr double segmentMaxLength = 12;

    /// Groups words (in the order given) into segments: a word joins the open segment when both
    /// have the same speaker (or none), the segment's text does not end in ".", "?" or "!", the
    /// word starts at most `maxGap` seconds after the segment's end and ends at most `maxLength`
    /// seconds after its start. A segment of several words takes their texts joined with
    /// joinWordTexts; a one-word segment keeps the word's text as it is.
    static std::vector<Segment> merge(const std::vector<Segment>& words, double maxGap, double maxLength);
};

} // namespace vellacord
