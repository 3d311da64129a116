/*
 * Keeps a recording's speaker activity as flat arrays of per-frame predictions, one value per
 * speaker slot, and the speakers built from them. Finalized frames accumulate behind a cursor,
 * while the tentative frames after it are replaced by each chunk. New predictions go through
 * extractSegments, with one scratch per slot holding the run in progress between chunks. State is
 * shared under lock_: the entry points take it and then call helpers such as processChunk,
 * clearState and slotFor, which expect it to be held. Snapshots capture the arrays, cursor,
 * scratches and speakers for a later rollback.
 */
#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvenmoor {

namespace {
std::string misalignedText(const char* which, std::int64_t count, std::int64_t speakerCount) {
    return std::string("The number of ") + which + " predictions (" + std::to_string(count) + ") isn't a " +
           "multiple of the speaker count (" + std::to_string(speakerCount) + ").";
}
// Whole frames in a flat array: 12 values for 4 slots are 3 frames. With no slots the answer is 0
// instead of a division by zero.
std::int64_t frameCount(std::size_t values, std::int64_t numSpeakers) {
    return numSpeakers > 0 ? static_cast<std::int64_t>(values) / numSpeakers : 0;
}
} // namespace

DiarizerTimelineError::DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakerCount)
    : std::runtime_error(misalignedText(kind == Kind::misalignedFinalizedPredictions ? "finalized" : "tentative",
                                        count, speakerCount)),
      kind_(kind), count_(count), speakerCount_(speakerCount) {}

DiarizerTimelineError DiarizerTimelineError::misalignedFinalizedPredictions(std::int64_t count,
                                                                            std::int64_t speakerCount) {
    return DiarizerTimelineError(Kind::misalignedFinalizedPredictions, count, speakerCount);
}

DiarizerTimelineError DiarizerTimelineError::misalignedTentativePredictions(std::int64_t count,
                                                                            std::int64_t speakerCount) {
    return DiarizerTimelineError(Kind::misalignedTentativePredictions, count, speakerCount);
}

// MARK: - Construction

DiarizerTimeline::DiarizerTimeline(DiarizerTimelineConfig config)
    : config_(std::move(config)), scratches_(static_cast<std::size_t>(std::max<std::int64_t>(0, config_.numSpeakers))) {}

DiarizerTimeline::DiarizerTimeline(const Snapshot& snapshot, DiarizerTimelineConfig config)
    : config_(std::move(config)), finalizedPredictions_(snapshot.finalizedPredictions),
      tentativePredictions_(snapshot.tentativePredictions), finalizedCursorFrame_(snapshot.numFinalizedFrames),
      scratches_(snapshot.scratches) {
    // One run state per slot, whatever the snapshot held, so that no pass reads past the end.
    scratches_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, config_.numSpeakers)));
    // Builds new speaker objects, so the restored timeline doesn't share them with the one the
    // snapshot came from. With storeSegments off the speaker map starts empty, whatever the
    // snapshot holds.
    if (config_.storeSegments)
        for (const auto& [slot, speaker] : snapshot.speakers) speakers_[slot] = std::make_shared<DiarizerSpeaker>(speaker);
}

DiarizerTimeline::DiarizerTimeline(const ConfiguredSnapshot& configured)
    : DiarizerTimeline(configured.snapshot, configured.config) {}

// Starts from an empty timeline and fills it through rebuildLocked, so misaligned arrays make the
// constructor throw.
DiarizerTimeline::DiarizerTimeline(const std::vector<float>& finalizedPredictions,
                                   const std::vector<float>& tentativePredictions, DiarizerTimelineConfig config,
                                   bool isComplete)
    : DiarizerTimeline(std::move(config)) {
    std::lock_guard guard(lock_);
    rebuildLocked(finalizedPredictions, tentativePredictions, false, isComplete);
}

DiarizerTimeline::DiarizerTimeline(const std::vector<float>& allPredictions, DiarizerTimelineConfig config,
                                   bool isComplete)
    : DiarizerTimeline(allPredictions, {}, std::move(config), isComplete) {}

// MARK: - Reading

std::vector<float> DiarizerTimeline::finalizedPredictions() const {
    std::lock_guard guard(lock_);
    return finalizedPredictions_;
}
std::vector<float> DiarizerTimeline::tentativePredictions() const {
    std::lock_guard guard(lock_);
    return tentativePredictions_;
}
// Counts the frames finalized since the last reset or rebuild, including those whose predictions
// were trimmed from storage.
std::int64_t DiarizerTimeline::numFinalizedFrames() const {
    std::lock_guard guard(lock_);
    return finalizedCursorFrame_;
}
std::int64_t DiarizerTimeline::numTentativeFrames() const {
    std::lock_guard guard(lock_);
    return frameCount(tentativePredictions_.size(), config_.numSpeakers);
}
std::int64_t DiarizerTimeline::numFrames() const {
    std::lock_guard guard(lock_);
    // Works out both parts under a single lock, so that they belong to the same moment. Adding the
    // results of the two getters could mix the states before and after a chunk.
    return finalizedCursorFrame_ + frameCount(tentativePredictions_.size(), config_.numSpeakers);
}
// The map is a copy but the speakers in it are shared, so later changes to a speaker show through
// it.
DiarizerTimeline::SpeakerMap DiarizerTimeline::speakers() const {
    std::lock_guard guard(lock_);
    return speakers_;
}
bool DiarizerTimeline::hasSegments() const {
    std::lock_guard guard(lock_);
    return std::any_of(speakers_.begin(), speakers_.end(),
                       [](const auto& entry) { return entry.second->hasSegments(); });
}
// Takes no lock here because numFinalizedFrames already does.
float DiarizerTimeline::finalizedDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numFinalizedFrames());
}
float DiarizerTimeline::tentativeDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numTentativeFrames());
}
float DiarizerTimeline::duration() const { return config_.frameDurationSeconds * static_cast<float>(numFrames()); }

// MARK: - Predictions

void DiarizerTimeline::validatePredictionCounts(std::size_t finalized, std::size_t tentative) const {
    const auto slots = config_.numSpeakers;
    const auto aligned = [slots](std::size_t count) {
        return slots > 0 ? count % static_cast<std::size_t>(slots) == 0 : count == 0;
    };
    if (!aligned(finalized))
        throw DiarizerTimelineError::misalignedFinalizedPredictions(static_cast<std::int64_t>(finalized), slots);
    if (!aligned(tentative))
        throw DiarizerTimelineError::misalignedTentativePredictions(static_cast<std::int64_t>(tentative), slots);
}

// Drops the oldest predictions beyond the limit. A limit of 100 frames with 4 slots keeps 400
// values, so 480 stored values lose the first 80, which are 20 whole frames. The cursor stays put,
// and probability works out from it which frames are left.
void DiarizerTimeline::trimStoredPredictions() {
    if (!config_.maxStoredFrames) return;
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, *config_.maxStoredFrames)) *
                      static_cast<std::size_t>(std::max<std::int64_t>(0, config_.numSpeakers));
    if (finalizedPredictions_.size() > keep)
        finalizedPredictions_.erase(finalizedPredictions_.begin(),
                                    finalizedPredictions_.end() - static_cast<std::ptrdiff_t>(keep));
}

DiarizerTimelineUpdate DiarizerTimeline::processChunk(const DiarizerChunkResult& chunk) {
    validatePredictionCounts(chunk.finalizedPredictions.size(), chunk.tentativePredictions.size());
    // A limit of zero frames skips the copy, since trimming would remove it at once. An unset
    // limit differs from zero, so it stores everything.
    if (config_.maxStoredFrames != std::optional<std::int64_t>(0)) {
        finalizedPredictions_.insert(finalizedPredictions_.end(), chunk.finalizedPredictions.begin(),
                                     chunk.finalizedPredictions.end());
        trimStoredPredictions();
    }
    tentativePredictions_ = chunk.tentativePredictions;
    // Done before extraction, because the tentative predictions these speakers hold results for
    // have just been replaced.
    for (auto& [slot, speaker] : speakers_) speaker->clearTentative(true);

    DiarizerTimelineUpdate update{{}, {}, chunk};
    extractSegments(chunk.finalizedPredictions, true, false, update.finalizedSegments, update.tentativeSegments);
    // The cursor has to move between the two passes, so that in each it stands at the first frame
    // passed in. From cursor 100, eight finalized frames cover 100 to 107, and the tentative ones
    // start at 108. The count is taken from the chunk as given, so it must equal the number of
    // finalized values divided by the slots; otherwise later frame numbers shift.
    finalizedCursorFrame_ += chunk.finalizedFrameCount;
    extractSegments(chunk.tentativePredictions, false, true, update.finalizedSegments, update.tentativeSegments);
    return update;
}

DiarizerTimelineUpdate DiarizerTimeline::addChunk(const DiarizerChunkResult& chunk) {
    std::lock_guard guard(lock_);
    return processChunk(chunk);
}

// Wraps bare arrays in a chunk that starts at the current cursor. The lock is held from reading
// the cursor until the chunk is processed, so no other chunk can get in between.
DiarizerTimelineUpdate DiarizerTimeline::addPredictions(const std::vector<float>& finalizedPredictions,
                                                        const std::vector<float>& tentativePredictions) {
    std::lock_guard guard(lock_);
    validatePredictionCounts(finalizedPredictions.size(), tentativePredictions.size());
    return processChunk(DiarizerChunkResult{finalizedPredictions,
                                            frameCount(finalizedPredictions.size(), config_.numSpeakers),
                                            finalizedCursorFrame_, tentativePredictions,
                                            frameCount(tentativePredictions.size(), config_.numSpeakers)});
}

// Turns the tentative tail into finalized frames without extracting segments again; each speaker
// finalizes what it already holds. The frame count must be taken before the array is cleared, or
// the cursor wouldn't move.
void DiarizerTimeline::promoteTentative() {
    finalizedPredictions_.insert(finalizedPredictions_.end(), tentativePredictions_.begin(),
                                 tentativePredictions_.end());
    finalizedCursorFrame_ += frameCount(tentativePredictions_.size(), config_.numSpeakers);
    tentativePredictions_.clear();
    for (auto& [slot, speaker] : speakers_) speaker->finalize();
    trimStoredPredictions();
}

void DiarizerTimeline::finalize() {
    std::lock_guard guard(lock_);
    promoteTentative();
}

void DiarizerTimeline::clearState(bool keepingSpeakers) {
    finalizedPredictions_.clear();
    tentativePredictions_.clear();
    finalizedCursorFrame_ = 0;
    // Overwrites the scratches and keeps their number, because other methods index this vector by
    // slot.
    std::fill(scratches_.begin(), scratches_.end(), SegmentScratch{});
    if (keepingSpeakers) {
        // Kept speakers stay in their slots as the same objects, so pointers held elsewhere go on
        // referring to them.
        for (auto& [slot, speaker] : speakers_) speaker->reset();
    } else {
        speakers_.clear();
    }
}

void DiarizerTimeline::reset(bool keepingSpeakers) {
    std::lock_guard guard(lock_);
    clearState(keepingSpeakers);
}

void DiarizerTimeline::resetKeeping(const std::function<bool(const DiarizerSpeaker&)>& keepingSpeakersWhere) {
    std::lock_guard guard(lock_);
    // The predicate sees the speakers before they are reset, so it can still judge them by their
    // segments. It runs with lock_ held and should not call back into this timeline.
    std::erase_if(speakers_, [&](const auto& entry) { return !keepingSpeakersWhere(*entry.second); });
    clearState(true);
}

// Replaces the whole content, with frame numbers starting again at 0. The caller must hold lock_.
// Validation comes before clearState, so misaligned input doesn't cost the existing content.
DiarizerTimelineUpdate DiarizerTimeline::rebuildLocked(const std::vector<float>& finalizedPredictions,
                                                       const std::vector<float>& tentativePredictions,
                                                       bool keepingSpeakers, bool isComplete) {
    validatePredictionCounts(finalizedPredictions.size(), tentativePredictions.size());
    clearState(keepingSpeakers);
    finalizedPredictions_ = finalizedPredictions;
    tentativePredictions_ = tentativePredictions;
    DiarizerTimelineUpdate update;
    extractSegments(finalizedPredictions, true, false, update.finalizedSegments, update.tentativeSegments);
    finalizedCursorFrame_ = frameCount(finalizedPredictions.size(), config_.numSpeakers);
    extractSegments(tentativePredictions, false, true, update.finalizedSegments, update.tentativeSegments);
    // Promotion and trimming wait until both extraction passes are done, so segments come from the
    // full input even if only its tail stays stored.
    if (isComplete) {
        promoteTentative();
    } else {
        trimStoredPredictions();
    }
    // Describes the arrays as they were passed in: with isComplete set, the tentative part is
    // still listed as tentative here although the timeline has finalized it.
    update.chunkResult = DiarizerChunkResult{finalizedPredictions,
                                             frameCount(finalizedPredictions.size(), config_.numSpeakers), 0,
                                             tentativePredictions,
                                             frameCount(tentativePredictions.size(), config_.numSpeakers)};
    return update;
}

DiarizerTimelineUpdate DiarizerTimeline::rebuild(const std::vector<float>& finalizedPredictions,
                                                 const std::vector<float>& tentativePredictions,
                                                 bool keepingSpeakers, bool isComplete) {
    std::lock_guard guard(lock_);
    return rebuildLocked(finalizedPredictions, tentativePredictions, keepingSpeakers, isComplete);
}

// MARK: - Snapshots

DiarizerTimeline::Snapshot DiarizerTimeline::takeSnapshot() const {
    std::lock_guard guard(lock_);
    Snapshot snapshot{{}, finalizedPredictions_, tentativePredictions_, finalizedCursorFrame_, scratches_};
    for (const auto& [slot, speaker] : speakers_) snapshot.speakers.emplace(slot, speaker->takeSnapshot());
    return snapshot;
}

// Restores speakers in place and matches them by slot, so pointers held by callers stay usable.
// With slots 0 and 1 in the snapshot and 1 and 2 now, slot 1 is rolled back, slot 2 is dropped
// unless keepingSpeakers is set, and slot 0 stays empty.
void DiarizerTimeline::rollback(const Snapshot& snapshot, bool keepingSpeakers) {
    std::lock_guard guard(lock_);
    finalizedPredictions_ = snapshot.finalizedPredictions;
    tentativePredictions_ = snapshot.tentativePredictions;
    finalizedCursorFrame_ = snapshot.numFinalizedFrames;
    // Taken over without resizing, so the snapshot must come from a timeline with the same number
    // of slots.
    scratches_ = snapshot.scratches;
    for (const auto& [slot, saved] : snapshot.speakers)
        if (const auto found = speakers_.find(slot); found != speakers_.end())
            found->second->rollback(saved, keepingSpeakers);
    if (!keepingSpeakers)
        std::erase_if(speakers_, [&](const auto& entry) { return !snapshot.speakers.contains(entry.first); });
}

// MARK: - Speakers

std::optional<std::int64_t> DiarizerTimeline::slotFor(std::optional<std::int64_t> index) const {
    // A given index is only checked for range and may already be occupied; the callers decide what
    // happens to the occupant. Without an index the lowest free slot is chosen: with 0, 1 and 3 of
    // four taken, that is 2. When all are taken there is no slot and upsertSpeaker returns null.
    if (index) {
        if (*index < 0 || *index >= config_.numSpeakers) return std::nullopt;
        return index;
    }
    for (std::int64_t slot = 0; slot < config_.numSpeakers; ++slot)
        if (!speakers_.contains(slot)) return slot;
    return std::nullopt;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(std::optional<std::string> named,
                                                                 std::optional<std::int64_t> atIndex) {
    std::lock_guard guard(lock_);
    const auto slot = slotFor(atIndex);
    if (!slot) return nullptr;
    if (const auto found = speakers_.find(*slot); found != speakers_.end()) {
        // An occupied slot keeps its speaker object and segments and only gets the new name. This
        // needs an explicit index, since a slot chosen automatically is free.
        found->second->rename(std::move(named));
        return found->second;
    }
    auto speaker = std::make_shared<DiarizerSpeaker>(platform::UUID(), *slot, std::move(named));
    speakers_[*slot] = speaker;
    return speaker;
}

// Puts an existing speaker object into a slot, replacing any occupant. The flag decides whether a
// run in progress carries over to the newcomer or is dropped.
std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(const std::shared_ptr<DiarizerSpeaker>& speaker,
                                                                 std::optional<std::int64_t> atIndex,
                                                                 bool transferCurrentSegment) {
    std::lock_guard guard(lock_);
    const auto slot = slotFor(atIndex);
    if (!slot || !speaker) return nullptr;
    auto& scratch = scratches_[static_cast<std::size_t>(*slot)];
    if (transferCurrentSegment) {
        const auto current = speakers_.find(*slot);
        if (scratch.speaking && current != speakers_.end()) {
            const auto runStart = scratch.startFrame;
            // Hands over the occupant's last segment only if it began within the current run; an
            // earlier one stays with the old speaker. With a run starting at frame 200, a last
            // segment from 205 moves and one from 150 doesn't. The scratch is left alone, so the
            // run continues under the new speaker.
            if (auto segment = current->second->popLast(
                    [runStart](const DiarizerSegment& last) { return last.startFrame >= runStart; }))
                speaker->append(std::move(*segment));
        }
    } else {
        // Forgets the open run, so the newcomer doesn't inherit speech that began before it took
        // the slot.
        scratch = SegmentScratch{};
    }
    speakers_[*slot] = speaker;
    speaker->reassign(*slot);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment) {
    std::lock_guard guard(lock_);
    if (atIndex < 0 || atIndex >= config_.numSpeakers) return nullptr;
    // Happens before the lookup, so the open run is dropped even if the slot has no speaker.
    if (clearCurrentSegment) scratches_[static_cast<std::size_t>(atIndex)] = SegmentScratch{};
    const auto found = speakers_.find(atIndex);
    if (found == speakers_.end()) return nullptr;
    // This copy of the shared pointer keeps the speaker alive after the erase, for the caller to
    // use or to put back with upsertSpeaker.
    auto speaker = found->second;
    speakers_.erase(found);
    return speaker;
}

// MARK: - Lookups

float DiarizerTimeline::probability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard guard(lock_);
    const auto slots = config_.numSpeakers;
    // Trimming removes frames from the front, so the first stored frame is the cursor minus the
    // stored frames. With cursor 1000, 4 slots and 400 stored values it is 900, and slot 2 at
    // frame 950 is read from index 50 × 4 + 2 = 202. Trimmed frames and those not yet finalized
    // give NaN.
    const auto first = finalizedCursorFrame_ - frameCount(finalizedPredictions_.size(), slots);
    if (speaker >= slots || frame < first || frame >= finalizedCursorFrame_)
        return std::numeric_limits<float>::quiet_NaN();
    return finalizedPredictions_[static_cast<std::size_t>((frame - first) * slots + speaker)];
}

float DiarizerTimeline::tentativeProbability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard guard(lock_);
    const auto slots = config_.numSpeakers;
    // Tentative frames begin at the cursor and are never trimmed. With cursor 1000 and 4 slots,
    // slot 1 at frame 1003 is read from index 3 × 4 + 1 = 13.
    const auto end = finalizedCursorFrame_ + frameCount(tentativePredictions_.size(), slots);
    if (speaker >= slots || frame < finalizedCursorFrame_ || frame >= end)
        return std::numeric_limits<float>::quiet_NaN();
    return tentativePredictions_[static_cast<std::size_t>((frame - finalizedCursorFrame_) * slots + speaker)];
}

} // namespace halvenmoor
