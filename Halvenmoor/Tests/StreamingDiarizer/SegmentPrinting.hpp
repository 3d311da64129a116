/*
 * Streams a segment as its slot, half-open frame range, state and activity, so a failed GoogleTest
 * comparison shows those values instead of raw bytes.
 */
#pragma once
// Readable test failures for timeline segments.

#include "Halvenmoor/Diarizer/Timeline/DiarizerTimelineTypes.hpp"

#include <ostream>

namespace halvenmoor {

inline void PrintTo(const DiarizerSegment& segment, std::ostream* out) {
    *out << "slot " << segment.speakerIndex << " [" << segment.startFrame << ", " << segment.endFrame << ")"
         << (segment.isFinalized ? " finalized" : " tentative") << " activity " << segment.activity;
}

} // namespace halvenmoor
