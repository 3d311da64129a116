#pragma once
// Turning a requested speaker count (exact, or bounded from below and above) into one consistent
// pair of bounds.

#include <cstdint>
#include <optional>

namespace halvenmoor {

struct ResolvedSpeakerConstraints {
    /// Set when the count is fixed.
    std::optional<std::int64_t> numSpeakers;
    /// At least 1.
    std::int64_t minSpeakers = 1;
    /// At least minSpeakers.
    std::int64_t maxSpeakers = 1;
    bool operator==(const ResolvedSpeakerConstraints&) const = default;
};

struct SpeakerCountConstraints {
    SpeakerCountConstraints() = delete;

    /// Bounds within [1, availableCount] (and at least 1): an exact count fixes both; contradictory
    /// bounds are repaired by lowering the minimum to the maximum, with a warning. Never fails.
    static ResolvedSpeakerConstraints resolve(std::int64_t availableCount, std::optional<std::int64_t> numSpeakers,
                                              std::optional<std::int64_t> minSpeakers,
                                              std::optional<std::int64_t> maxSpeakers);
};

} // namespace halvenmoor
