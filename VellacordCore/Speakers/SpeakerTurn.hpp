#pragma once
// One stretch of speech by one speaker: the diarizers' common output as the application sees it.

#include <string>
#include <vector>

namespace vellacord {

/// Nothing is enforced: turns may overlap, need not be sorted, and `start` is not compared with
/// `end`.
struct SpeakerTurn {
    /// The diarizer's speaker label ("1" to "8" for Nemotron runs); after a speaker-count merge,
    /// the label of the speaker it was merged into.
    std::string speaker;
    /// Seconds from the start of the recording.
    double start = 0;
    double end = 0;
    /// The turn's voice print; empty when it has none.
    std::vector<float> embedding;

    bool operator==(const SpeakerTurn&) const = default;
};

} // namespace vellacord
