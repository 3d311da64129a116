#pragma once
// Diarization error rate of a hypothesis against a reference, on a uniform frame grid, with an
// optional forgiveness collar around reference boundaries and the one-to-one speaker mapping of
// greatest overlap.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace halvenmoor {

struct DERSpeakerSegment {
    std::string speaker;
    /// Seconds.
    double start = 0;
    double end = 0;
    bool operator==(const DERSpeakerSegment&) const = default;
};

struct DERResult {
    /// A fraction of the reference speech, not a percentage.
    double der = 0;
    /// Seconds.
    double confusion = 0;
    double falseAlarm = 0;
    double miss = 0;
    double totalRefSpeech = 0;
    /// Hypothesis speaker label → reference speaker label, for mapped hypothesis speakers.
    std::map<std::string, std::string> mapping;
    bool operator==(const DERResult&) const = default;
};

struct DiarizationDER {
    DiarizationDER() = delete;

    /// `frameStep` (seconds, > 0) is the frame length; `collar` (seconds, ≥ 0) the total width of
    /// the unscored zone around each reference boundary. A frame step that is not positive or a
    /// negative or NaN collar is refused with std::invalid_argument.
    static DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                             double frameStep, double collar);
};

} // namespace halvenmoor

template <> struct std::hash<halvenmoor::DERSpeakerSegment> {
    std::size_t operator()(const halvenmoor::DERSpeakerSegment& segment) const noexcept;
};
