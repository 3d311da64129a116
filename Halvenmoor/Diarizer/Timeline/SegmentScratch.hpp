#pragma once
// The run state of one speaker slot while frame activity becomes segments: the open speech run
// and the pending segment that a following run may still merge into. Carried from chunk to
// chunk by the timeline.

#include <cstdint>
#include <limits>

namespace halvenmoor {

struct SegmentScratch {
    /// The value of a frame field that holds no frame.
    static constexpr std::int64_t noFrame = std::numeric_limits<std::int64_t>::min();

    /// A speech run is open.
    bool speaking = false;
    /// A pending segment is held, waiting to see whether the next run merges into it.
    bool hasSegment = false;
    /// Padded span of the pending (merged) segment.
    std::int64_t startFrame = noFrame;
    std::int64_t endFrame = noFrame;
    /// Evaluated activity of the pending segment's active frames, and their number.
    float activitySum = 0;
    std::int64_t activeFrameCount = 0;
    /// Padded start of the open run, with its own activity sum and active frames.
    std::int64_t unmergedStartFrame = noFrame;
    float unmergedActivitySum = 0;
    std::int64_t unmergedActiveFrameCount = 0;

    bool operator==(const SegmentScratch&) const = default;
};

} // namespace halvenmoor
