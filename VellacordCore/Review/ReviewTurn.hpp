#pragma once
// Speaker turns as the review window shows them, and the word under a playback time.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"
#include "VellacordCore/Transcript/WordRange.hpp"

namespace vellacord {

/// A run of consecutive words with one display name, cut at long pauses. Turns are computed
/// from the words whenever needed; their ids and ranges hold only for those words.
struct ReviewTurn {
    /// The turn's position in the list of turns, from 0.
    std::size_t id = 0;
    WordRange words;
    /// The raw label of the turn's first word (not the display name).
    std::optional<std::string> speaker;
    double start = 0;
    double end = 0;
    /// The word texts joined with single spaces.
    std::string text;

    bool operator==(const ReviewTurn& other) const;
};

struct WordLookup {
    /// The look-back after the binary search, in words.
    static constexpr std::size_t lookBack = 16;
    /// How long a word stays current after its end, in seconds.
    static constexpr double grace = 0.25;

    /// The index of the word under `time` in words ordered by time: among the words that start
    /// at or before it, the latest of at most the last 16 whose end plus 0.25 s is not before it.
    /// Allocates nothing.
    static std::optional<std::size_t> index(double time, const std::vector<Segment>& words);
};

} // namespace vellacord
