/*
 * Scores a hypothesis against a reference by turning both segment lists into yes/no activity per
 * frame and speaker, then counting disagreements frame by frame. Labels are first numbered, and
 * both lists are painted onto one grid long enough for the latest finite end. The frames that each
 * hypothesis speaker shares with each reference speaker then decide a one-to-one mapping through
 * the assignment solver. Only after that does the collar remove frames from scoring, so the
 * mapping rests on the whole grid while the error counts do not. Counts stay whole numbers of
 * frames until the end, when they become seconds and a ratio.
 */
#include "Halvenmoor/Diarizer/Metrics/DiarizationDER.hpp"

#include "Halvenmoor/Assignment/SimilarityAssignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace halvenmoor {

namespace {

// The labels in order of first appearance, and for each segment, at the same position as in the
// input list, the index of its label.
struct Speakers {
    std::vector<std::string> labels;
    std::vector<std::size_t> ofSegment;
};

Speakers numberSpeakers(const std::vector<DERSpeakerSegment>& segments) {
    Speakers speakers;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& segment : segments) {
        // The size before the push is the index the new label is about to take, so labels A, B, A
        // give ofSegment 0, 1, 0.
        const auto [it, inserted] = index.try_emplace(segment.speaker, speakers.labels.size());
        if (inserted) {
            speakers.labels.push_back(segment.speaker);
        }
        speakers.ofSegment.push_back(it->second);
    }
    return speakers;
}

/// A frame position clamped to [0, frames] before it becomes an integer.
std::size_t clampFrame(double position, std::size_t frames) {
    // The negated test also sends NaN to 0. Converting NaN, a negative or an oversized double to
    // an unsigned integer would be undefined behaviour.
    if (!(position > 0)) {
        return 0;
    }
    if (position >= static_cast<double>(frames)) {
        return frames;
    }
    return static_cast<std::size_t>(position);
}

/// frames × speakers, row-major.
std::vector<char> activity(const std::vector<DERSpeakerSegment>& segments, const Speakers& speakers,
                           std::size_t frames, double frameStep) {
    const std::size_t count = speakers.labels.size();
    std::vector<char> active(frames * count, 0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // Empty, reversed and NaN segments paint nothing, though their speaker still keeps its
        // column.
        if (!(segment.start < segment.end)) {
            continue;
        }
        // A frame is active when its centre lies in [start, end). With a step of 0.5, a segment
        // from 0.3 to 1.2 gives first = ceil(0.1) = 1 and last = ceil(1.9) = 2, so only frame 1,
        // centred at 0.75, is set.
        const std::size_t first = clampFrame(std::ceil(segment.start / frameStep - 0.5), frames);
        const std::size_t last = clampFrame(std::ceil(segment.end / frameStep - 0.5), frames);
        for (std::size_t frame = first; frame < last; ++frame) {
            // Set rather than incremented, so overlapping segments of one speaker count once. The
            // later sums rely on the values being exactly 0 or 1.
            active[frame * count + speakers.ofSegment[i]] = 1;
        }
    }
    return active;
}

} // namespace

DERResult DiarizationDER::compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                                  double frameStep, double collar) {
    // Both checks are negated so that NaN, which fails every comparison, is refused too.
    if (!(frameStep > 0)) {
        throw std::invalid_argument("The frame step of a diarization error rate must be a positive number of seconds.");
    }
    if (!(collar >= 0)) {
        throw std::invalid_argument("The collar of a diarization error rate must be zero or more seconds.");
    }
    const Speakers refSpeakers = numberSpeakers(ref);
    const Speakers hypSpeakers = numberSpeakers(hyp);
    const std::size_t R = refSpeakers.labels.size();
    const std::size_t H = hypSpeakers.labels.size();
    // With only one side empty the work goes on, and all speech found becomes either miss or false
    // alarm.
    if (R == 0 && H == 0) {
        return {};
    }

    // Ends that are not finite would stretch the grid without bound; they only clamp.
    double maxEnd = 0;
    for (const auto* list : {&ref, &hyp}) {
        for (const auto& segment : *list) {
            if (std::isfinite(segment.end)) {
                maxEnd = std::max(maxEnd, segment.end);
            }
        }
    }
    const double gridLength = std::ceil(maxEnd / frameStep) + 1;
    // A quotient that overflowed to infinity fails this test as well, so the conversion below
    // stays in range.
    if (!(gridLength < 9007199254740992.0)) {
        throw std::length_error("The recording is too long for this frame step.");
    }
    const auto frames = static_cast<std::size_t>(gridLength);

    const auto refActive = activity(ref, refSpeakers, frames, frameStep);
    const auto hypActive = activity(hyp, hypSpeakers, frames, frameStep);

    // Row h, column r counts the frames in which both speakers are active.
    std::vector<std::int64_t> overlap(H * R, 0);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t h = 0; h < H; ++h) {
            if (!hypActive[frame * H + h]) {
                continue;
            }
            for (std::size_t r = 0; r < R; ++r) {
                overlap[h * R + r] += refActive[frame * R + r];
            }
        }
    }

    // The cost matrix is padded to a square so that unequal speaker counts can be matched. Costs
    // are the largest overlap minus the pair's own: overlaps 7 and 3 become 0 and 4, and padding
    // costs 7, the same as no overlap at all.
    const std::size_t M = std::max(R, H);
    // The matrix is empty when one side has no speakers, and max_element would then return an end
    // iterator that must not be dereferenced.
    const std::int64_t top = overlap.empty() ? 0 : *std::max_element(overlap.begin(), overlap.end());
    std::vector<std::int64_t> costs(M * M, top);
    for (std::size_t h = 0; h < H; ++h) {
        for (std::size_t r = 0; r < R; ++r) {
            costs[h * M + r] = top - overlap[h * R + r];
        }
    }
    const auto assignment = solveAssignment(costs, static_cast<std::int64_t>(M));
    constexpr std::size_t unmapped = static_cast<std::size_t>(-1);
    std::vector<std::size_t> mappedRef(H, unmapped);
    DERResult result;
    for (std::size_t h = 0; h < H; ++h) {
        const std::int64_t column = assignment[h];
        // A padding column or a pair that never speaks together leaves the speaker unmapped, and
        // it is absent from the result's mapping.
        if (column >= 0 && static_cast<std::size_t>(column) < R && overlap[h * R + static_cast<std::size_t>(column)] > 0) {
            mappedRef[h] = static_cast<std::size_t>(column);
            result.mapping[hypSpeakers.labels[h]] = refSpeakers.labels[mappedRef[h]];
        }
    }

    std::vector<char> scored(frames, 1);
    if (collar > 0) {
        for (const auto& segment : ref) {
            if (!(segment.start < segment.end)) {
                continue;
            }
            for (const double boundary : {segment.start, segment.end}) {
                // Half the collar lies on each side, and rounding outwards drops frames the zone
                // only partly covers. With boundary 2, collar 0.5 and step 0.5, floor(3.5) = 3 and
                // ceil(4.5) = 5 remove frames 3 and 4.
                const std::size_t first = clampFrame(std::floor((boundary - collar / 2) / frameStep), frames);
                const std::size_t last = clampFrame(std::ceil((boundary + collar / 2) / frameStep), frames);
                std::fill(scored.begin() + static_cast<std::ptrdiff_t>(first),
                          scored.begin() + static_cast<std::ptrdiff_t>(std::max(first, last)), 0);
            }
        }
    }

    std::int64_t miss = 0, falseAlarm = 0, confusion = 0, total = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (!scored[frame]) {
            continue;
        }
        std::int64_t r = 0, h = 0, correct = 0;
        for (std::size_t s = 0; s < R; ++s) {
            r += refActive[frame * R + s];
        }
        for (std::size_t s = 0; s < H; ++s) {
            if (!hypActive[frame * H + s]) {
                continue;
            }
            ++h;
            if (mappedRef[s] != unmapped && refActive[frame * R + mappedRef[s]]) {
                ++correct;
            }
        }
        // Surplus reference speakers are misses, surplus hypothesis speakers are false alarms, and
        // the remaining pairs are confusion unless correctly mapped. Two reference speakers
        // against one wrongly mapped hypothesis speaker give miss 1, confusion 1 and total 2.
        miss += std::max<std::int64_t>(0, r - h);
        falseAlarm += std::max<std::int64_t>(0, h - r);
        confusion += std::min(r, h) - correct;
        total += r;
    }
    result.miss = static_cast<double>(miss) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarm) * frameStep;
    result.confusion = static_cast<double>(confusion) * frameStep;
    result.totalRefSpeech = static_cast<double>(total) * frameStep;
    // With no scored reference speech the rate is 0, while falseAlarm still holds its seconds.
    result.der = result.totalRefSpeech > 0
                     ? (result.confusion + result.falseAlarm + result.miss) / result.totalRefSpeech
                     : 0;
    return result;
}

} // namespace halvenmoor

// Mixes all three fields that equality compares. The shifts of the running seed make the order of
// start and end matter.
std::size_t std::hash<halvenmoor::DERSpeakerSegment>::operator()(const halvenmoor::DERSpeakerSegment& segment) const noexcept {
    // 0 and −0 compare equal, so they must hash alike.
    auto hashTime = [](double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); };
    std::size_t seed = std::hash<std::string>{}(segment.speaker);
    for (const std::size_t part : {hashTime(segment.start), hashTime(segment.end)}) {
        seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
