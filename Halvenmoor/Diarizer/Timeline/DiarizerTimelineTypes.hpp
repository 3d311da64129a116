#pragma once
// The parts a frame-level diarization timeline is made of: its configuration, one speaker
// segment, one speaker slot with its finalized and tentative segments, and one chunk of model
// output. Frames count from 0 at the start of the stream; a segment covers its start frame up to
// but not including its end frame.

#include "Platform/Foundation/UUID.hpp"

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

/// How the activity of a segment is measured from the frames' values.
enum class DiarizerActivityType { sigmoids, logits };

/// `sigmoids`: the value unchanged. `logits`: ln(p / (1 − p)) of the value clamped to
/// [0.000001, 0.999999]; NaN stays NaN.
float evaluationFunction(DiarizerActivityType type, float value);

struct DiarizerTimelineConfig {
    /// Speaker slots, i.e. activity values per frame.
    std::int64_t numSpeakers = 1;
    float frameDurationSeconds = 0.08f;
    /// A silent slot starts speaking on a frame whose value is strictly greater than this.
    float onsetThreshold = 0.5f;
    /// A speaking slot keeps speaking while the value is at least this.
    float offsetThreshold = 0.5f;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    /// Shortest speech run kept, counted without the pads.
    std::int64_t minFramesOn = 0;
    /// Longest gap between padded runs that is closed by merging.
    std::int64_t minFramesOff = 0;
    /// Finalized frames of predictions kept; none means all, 0 means none.
    std::optional<std::int64_t> maxStoredFrames;
    DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
    /// Whether the timeline keeps segments in its speakers (otherwise only updates carry them).
    bool storeSegments = true;

    /// One slot of 0.08 s frames with the default settings.
    DiarizerTimelineConfig() = default;
    /// Stores the arguments unchanged; absent slots give 1, an absent frame duration 0.08 s.
    DiarizerTimelineConfig(std::optional<std::int64_t> numSpeakers, std::optional<float> frameDurationSeconds,
                           float onsetThreshold, float offsetThreshold, std::int64_t onsetPadFrames,
                           std::int64_t offsetPadFrames, std::int64_t minFramesOn, std::int64_t minFramesOff,
                           DiarizerActivityType activityType, std::optional<std::int64_t> maxStoredFrames,
                           bool storeSegments);

    /// The same with durations in seconds, each turned into frames by rounding halves away from
    /// zero. Throws std::invalid_argument when a quotient is not finite or not a 64-bit number.
    static DiarizerTimelineConfig withSeconds(std::optional<std::int64_t> numSpeakers,
                                              std::optional<float> frameDurationSeconds, float onsetThreshold,
                                              float offsetThreshold, float onsetPadSeconds, float offsetPadSeconds,
                                              float minDurationOn, float minDurationOff,
                                              DiarizerActivityType activityType,
                                              std::optional<std::int64_t> maxStoredFrames, bool storeSegments);

    /// Thresholds 0.5, no pads, no minimum durations, all frames stored, sigmoids, segments stored.
    static DiarizerTimelineConfig defaultConfig(std::int64_t numSpeakers, float frameDurationSeconds);
    /// Four slots of 0.08 s with the default settings.
    static const DiarizerTimelineConfig& sortformerDefault();

    // Durations in seconds derived from the frame counts. Setting one rounds seconds /
    // frameDurationSeconds halves away from zero (std::invalid_argument when not representable).
    float onsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(onsetPadFrames); }
    float offsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(offsetPadFrames); }
    float minDurationOn() const { return frameDurationSeconds * static_cast<float>(minFramesOn); }
    float minDurationOff() const { return frameDurationSeconds * static_cast<float>(minFramesOff); }
    void setOnsetPadSeconds(float seconds);
    void setOffsetPadSeconds(float seconds);
    void setMinDurationOn(float seconds);
    void setMinDurationOff(float seconds);

    bool operator==(const DiarizerTimelineConfig&) const = default;
};

/// `seconds` / `frameDuration` rounded to the nearest frame, halves away from zero.
/// Throws std::invalid_argument when the quotient is not finite or does not fit 64 bits.
std::int64_t framesForSeconds(float seconds, float frameDuration);

/// One speaker's speech over frames [startFrame, endFrame). Equal segments share start, end and
/// slot; identifier, flag, frame duration and activity do not take part.
class DiarizerSegment {
public:
    DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                    float frameDurationSeconds, float activity = 0);
    /// Times become frames by rounding time / frameDurationSeconds halves away from zero
    /// (std::invalid_argument when not representable).
    static DiarizerSegment fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
                                     float frameDurationSeconds, float activity = 0);

    const platform::UUID& id() const { return id_; }
    float frameDurationSeconds() const { return frameDurationSeconds_; }

    std::int64_t speakerIndex;
    /// May be negative when an onset pad reaches before frame 0.
    std::int64_t startFrame;
    std::int64_t endFrame;
    bool isFinalized;
    /// Mean activity over the segment's active frames.
    float activity;

    float startTime() const { return frameDurationSeconds_ * static_cast<float>(startFrame); }
    float endTime() const { return frameDurationSeconds_ * static_cast<float>(endFrame); }
    std::int64_t length() const { return endFrame - startFrame; }
    float duration() const { return frameDurationSeconds_ * static_cast<float>(length()); }
    /// "Speaker " followed by the slot.
    std::string speakerLabel() const;

    /// True when the two share a frame or touch.
    bool overlaps(const DiarizerSegment& other) const;
    /// Takes in the other segment: length-weighted activity, the union of both spans.
    void absorb(const DiarizerSegment& other);
    void extendEnd(std::int64_t toFrame);
    void extendStart(std::int64_t toFrame);

    bool operator==(const DiarizerSegment& other) const;
    /// By start, then end, then slot.
    std::weak_ordering operator<=>(const DiarizerSegment& other) const;

private:
    platform::UUID id_;
    float frameDurationSeconds_;
};

/// One speaker slot of a timeline with its finalized and tentative segments. Shared by the
/// timeline and its callers; every operation takes the speaker's own lock. A timeline takes a
/// speaker's lock only while holding its own.
class DiarizerSpeaker {
public:
    struct Snapshot {
        std::optional<std::string> name;
        std::int64_t index = 0;
        std::vector<DiarizerSegment> finalizedSegments;
        std::vector<DiarizerSegment> tentativeSegments;
        bool operator==(const Snapshot&) const = default;
    };

    DiarizerSpeaker(platform::UUID id, std::int64_t index, std::optional<std::string> name = std::nullopt);
    /// A new speaker (fresh identifier) holding the snapshot's name, slot and segments.
    explicit DiarizerSpeaker(const Snapshot& snapshot);
    DiarizerSpeaker(const DiarizerSpeaker&) = delete;
    DiarizerSpeaker& operator=(const DiarizerSpeaker&) = delete;

    const platform::UUID& id() const { return id_; }
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::int64_t index() const;
    void setIndex(std::int64_t index);

    std::vector<DiarizerSegment> finalizedSegments() const;
    void setFinalizedSegments(std::vector<DiarizerSegment> segments);
    std::vector<DiarizerSegment> tentativeSegments() const;
    void setTentativeSegments(std::vector<DiarizerSegment> segments);

    /// The name, else "Speaker " followed by the slot.
    std::string description() const;
    bool hasSegments() const;
    std::size_t segmentCount() const;
    std::size_t finalizedSegmentCount() const;
    std::size_t tentativeSegmentCount() const;
    /// The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> lastSegment() const;
    /// Sums of the segments' durations (seconds) and lengths (frames); overlaps count twice.
    float speechDuration() const;
    float finalizedSpeechDuration() const;
    float tentativeSpeechDuration() const;
    std::int64_t numSpeechFrames() const;
    std::int64_t numFinalizedSpeechFrames() const;
    std::int64_t numTentativeSpeechFrames() const;

    void rename(std::optional<std::string> name);
    void reassign(std::int64_t toSlot);
    /// Moves the tentative segments, unchanged, behind the finalized ones.
    void finalize();
    void reset();
    void rollback(const Snapshot& snapshot, bool keepingName);
    Snapshot takeSnapshot() const;
    void clearTentative(bool keepingCapacity);
    void appendTentative(DiarizerSegment segment);
    void appendFinalized(DiarizerSegment segment);
    /// To the finalized list when the segment is finalized, else to the tentative list.
    void append(DiarizerSegment segment);
    std::optional<DiarizerSegment> popLastTentative();
    std::optional<DiarizerSegment> popLastFinalized();
    std::optional<DiarizerSegment> popLast(bool fromFinalized);
    /// The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> popLast();
    /// Removes the segment `popLast()` would take when `predicate` accepts it. The predicate runs
    /// under the speaker's lock (it must not call this speaker); what it throws reaches the
    /// caller with nothing removed.
    template <typename Predicate>
        requires std::predicate<Predicate&, const DiarizerSegment&>
    std::optional<DiarizerSegment> popLast(Predicate&& predicate) {
        return popLastIf(std::function<bool(const DiarizerSegment&)>(std::forward<Predicate>(predicate)));
    }

private:
    std::optional<DiarizerSegment> popLastIf(const std::function<bool(const DiarizerSegment&)>& predicate);
    std::optional<DiarizerSegment> popLastLocked();

    mutable std::mutex lock_;
    platform::UUID id_;
    std::optional<std::string> name_;
    std::int64_t index_;
    std::vector<DiarizerSegment> finalized_;
    std::vector<DiarizerSegment> tentative_;
};

/// One chunk of frame-level model output, frame-major: slot s of frame f at f × numSpeakers + s.
struct DiarizerChunkResult {
    std::vector<float> finalizedPredictions;
    std::int64_t finalizedFrameCount = 0;
    /// Stream frame of the first finalized frame.
    std::int64_t startFrame = 0;
    std::vector<float> tentativePredictions;
    std::int64_t tentativeFrameCount = 0;

    std::int64_t tentativeStartFrame() const { return startFrame + finalizedFrameCount; }
    /// The value of a finalized frame counted from the chunk's first one; 0 outside the chunk.
    float probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;
    /// The same over the tentative frames, counted from tentativeStartFrame().
    float tentativeProbability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;

    bool operator==(const DiarizerChunkResult&) const = default;
};

} // namespace halvenmoor
