#pragma once
// Drops words that lie wholly inside a long quiet stretch of the recording.

#include <utility>
#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct SilenceGuard {
    static constexpr float thresholdDB = -55;
    static constexpr double minSeconds = 2;

    /// A closed range of seconds.
    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range&) const = default;
    };

    /// The transcript without the words inside silent stretches, segments rebuilt; unchanged
    /// when nothing was dropped.
    static Transcript apply(const Transcript& transcript, const std::vector<float>& rms, double frameSeconds);
    /// Runs of frames below the threshold lasting at least `minSeconds`. A frame length for which
    /// no minimum run can be worked out gives no stretches.
    static std::vector<Range> silentRanges(const std::vector<float>& rms, double frameSeconds, float thresholdDB,
                                           double minSeconds);
    /// (kept, dropped), each in the order given.
    static std::pair<std::vector<Segment>, std::vector<Segment>> filter(const std::vector<Segment>& words,
                                                                        const std::vector<Range>& silentRanges);
};

} // namespace vellacord
