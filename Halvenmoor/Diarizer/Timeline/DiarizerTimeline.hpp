#pragma once
// The thread-safe store of a frame-level streaming diarization. Chunk after chunk a diarizer
// hands over one activity value per speaker slot and frame, some final and the ones after them
// provisional; the timeline keeps the finalized predictions (all, or only the newest), the
// current tentative ones, one speaker per occupied slot with its segments, and each slot's run
// state, and returns the segments every chunk produced. It can be snapshotted and rolled back,
// rebuilt from whole prediction lists and reset with or without its speakers.
//
// Lock order: the timeline's lock first, then a speaker's. The operations in the "held lock"
// section expect the caller to hold lock() already.

#include "Halvenmoor/Diarizer/Timeline/DiarizerTimelineTypes.hpp"
#include "Halvenmoor/Diarizer/Timeline/SegmentScratch.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

/// A prediction list that does not hold whole frames.
class DiarizerTimelineError : public std::runtime_error {
public:
    enum class Kind { misalignedFinalizedPredictions, misalignedTentativePredictions };

    /// "The number of finalized predictions (7) isn't a multiple of the speaker count (4)."
    static DiarizerTimelineError misalignedFinalizedPredictions(std::int64_t count, std::int64_t speakerCount);
    static DiarizerTimelineError misalignedTentativePredictions(std::int64_t count, std::int64_t speakerCount);

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }
    std::int64_t speakerCount() const { return speakerCount_; }

private:
    DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakerCount);
    Kind kind_;
    std::int64_t count_;
    std::int64_t speakerCount_;
};

/// What one batch of predictions produced.
struct DiarizerTimelineUpdate {
    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    DiarizerChunkResult chunkResult;
    bool operator==(const DiarizerTimelineUpdate&) const = default;
};

class DiarizerTimeline {
public:
    using SpeakerMap = std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>>;

    struct Snapshot {
        std::map<std::int64_t, DiarizerSpeaker::Snapshot> speakers;
        std::vector<float> finalizedPredictions;
        std::vector<float> tentativePredictions;
        std::int64_t numFinalizedFrames = 0;
        std::vector<SegmentScratch> scratches;
        bool operator==(const Snapshot&) const = default;
    };
    struct ConfiguredSnapshot {
        DiarizerTimelineConfig config;
        Snapshot snapshot;
        bool operator==(const ConfiguredSnapshot&) const = default;
    };
    /// Which speakers a reset might keep; offered to callers, not taken by the timeline.
    enum class KeptOnReset { nothing, namedSpeakers, allSpeakers, speakersWithoutSegments, speakersWithSegments };

    explicit DiarizerTimeline(DiarizerTimelineConfig config);
    /// Restored from a snapshot; speakers (new objects) only when the configuration stores
    /// segments. The configuration's slot count must match the snapshot's slot states.
    DiarizerTimeline(const Snapshot& snapshot, DiarizerTimelineConfig config);
    explicit DiarizerTimeline(const ConfiguredSnapshot& configured);
    /// Built and filled as rebuild() does without speakers. Throws DiarizerTimelineError.
    DiarizerTimeline(const std::vector<float>& finalizedPredictions, const std::vector<float>& tentativePredictions,
                     DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(const std::vector<float>& allPredictions, DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(const DiarizerTimeline&) = delete;
    DiarizerTimeline& operator=(const DiarizerTimeline&) = delete;

    const DiarizerTimelineConfig& config() const { return config_; }
    std::int64_t speakerCapacity() const { return config_.numSpeakers; }

    std::vector<float> finalizedPredictions() const;
    std::vector<float> tentativePredictions() const;
    /// Every finalized frame so far, stored or not.
    std::int64_t numFinalizedFrames() const;
    std::int64_t numTentativeFrames() const;
    std::int64_t numFrames() const;
    /// The slot-to-speaker map; the speakers themselves are shared.
    SpeakerMap speakers() const;
    bool hasSegments() const;
    float finalizedDuration() const;
    float tentativeDuration() const;
    float duration() const;

    /// Throws DiarizerTimelineError before changing anything.
    DiarizerTimelineUpdate addPredictions(const std::vector<float>& finalizedPredictions,
                                          const std::vector<float>& tentativePredictions);
    DiarizerTimelineUpdate addChunk(const DiarizerChunkResult& chunk);
    /// Makes the tentative frames and segments final.
    void finalize();
    /// Back to frame 0, keeping (with emptied segment lists) the speakers the predicate accepts.
    /// The predicate runs under the timeline's lock and must not call the timeline.
    template <typename Predicate>
        requires std::predicate<Predicate&, const DiarizerSpeaker&>
    void reset(Predicate&& keepingSpeakersWhere) {
        resetKeeping(std::function<bool(const DiarizerSpeaker&)>(std::forward<Predicate>(keepingSpeakersWhere)));
    }
    void reset(bool keepingSpeakers);
    DiarizerTimelineUpdate rebuild(const std::vector<float>& finalizedPredictions,
                                   const std::vector<float>& tentativePredictions, bool keepingSpeakers,
                                   bool isComplete);
    /// Restores predictions, cursor and slot states, and the speakers still present in their
    /// slots (names kept when `keepingSpeakers`); without `keepingSpeakers`, speakers in slots
    /// the snapshot lacks are removed.
    void rollback(const Snapshot& snapshot, bool keepingSpeakers);
    Snapshot takeSnapshot() const;
    /// Names the speaker of a slot (the given one, or the lowest free one), creating it when
    /// needed; none for a slot out of range or when no slot is free.
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(std::optional<std::string> named,
                                                   std::optional<std::int64_t> atIndex = std::nullopt);
    /// Puts `speaker` into a slot (as above), optionally taking over the open segment of the
    /// speaker it replaces.
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(const std::shared_ptr<DiarizerSpeaker>& speaker,
                                                   std::optional<std::int64_t> atIndex, bool transferCurrentSegment);
    std::shared_ptr<DiarizerSpeaker> removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment);
    /// The stored finalized value at a stream frame; NaN outside the stored frames.
    float probability(std::int64_t speaker, std::int64_t frame) const;
    /// The tentative value at a stream frame; NaN outside the tentative frames.
    float tentativeProbability(std::int64_t speaker, std::int64_t frame) const;

    // MARK: Held lock — for diarizers of this library that work under lock().

    std::mutex& lock() const { return lock_; }
    DiarizerTimelineUpdate processChunk(const DiarizerChunkResult& chunk);
    void promoteTentative();
    void clearState(bool keepingSpeakers);
    /// One pass of the segment extraction over `predictions` from the current cursor: the
    /// finalized pass appends to `finalizedSegments`, the tentative pass to `tentativeSegments`.
    void extractSegments(const std::vector<float>& predictions, bool finalized, bool tentative,
                         std::vector<DiarizerSegment>& finalizedSegments,
                         std::vector<DiarizerSegment>& tentativeSegments);
    void trimStoredPredictions();
    void validatePredictionCounts(std::size_t finalized, std::size_t tentative) const;

private:
    void resetKeeping(const std::function<bool(const DiarizerSpeaker&)>& keepingSpeakersWhere);
    std::optional<std::int64_t> slotFor(std::optional<std::int64_t> index) const;
    DiarizerTimelineUpdate rebuildLocked(const std::vector<float>& finalizedPredictions,
                                         const std::vector<float>& tentativePredictions, bool keepingSpeakers,
                                         bool isComplete);
    void emitSegment(std::int64_t slot, std::int64_t start, std::int64_t end, float sum, std::int64_t count,
                     bool finalized, std::vector<DiarizerSegment>& output);

    mutable std::mutex lock_;
    const DiarizerTimelineConfig config_;
    SpeakerMap speakers_;
    std::vector<float> finalizedPredictions_;
    std::vector<float> tentativePredictions_;
    std::int64_t finalizedCursorFrame_ = 0;
    std::vector<SegmentScratch> scratches_;
};

} // namespace halvenmoor
