#pragma once
// Speaker turns and the frame levels that speaker attribution and the silence guard read.

#include <optional>
#include <string>
#include <vector>

namespace vellacord {

/// One diarized turn.
struct SpeakerTurn {
    std::string speaker;
    double start = 0;
    double end = 0;
    std::vector<float> embedding;

    bool operator==(const SpeakerTurn&) const = default;
};

struct TrackAttribution {
    /// The root mean square of each frame of max(1, round(sampleRate × frameSeconds)) samples,
    /// the last frame holding what is left.
    static std::vector<float> frameRMS(const std::vector<float>& samples, double sampleRate, double frameSeconds);
};

} // namespace vellacord
