/*
 * Supplies the settings, segments, speakers and chunk lookups that the timeline works with.
 * Durations in seconds become whole frame counts on entry, and segments are compared, joined and
 * measured on those counts. A speaker holds two segment lists, finalized and tentative: new
 * segments are appended to either, finalizing moves the tentative ones behind the finalized ones,
 * and snapshots copy both for a later rollback. One lock per speaker guards its name, slot and
 * lists, so methods that already hold it read the fields directly or go through a helper that
 * takes no lock.
 */
#include "Halvenmoor/Diarizer/Timeline/DiarizerTimelineTypes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvenmoor {

// Sigmoid activities pass through unchanged; otherwise the value becomes its log-odds, 0.5 giving
// 0 and 0.9 about 2.2. Clamping keeps the result within about ±13.8: a plain 0 or 1 would give an
// infinite value, and one such frame would make a segment's whole mean infinite.
float evaluationFunction(DiarizerActivityType type, float value) {
    if (type == DiarizerActivityType::sigmoids || std::isnan(value)) return value;
    const float p = value <= 0.000001f ? 0.000001f : (value > 0.999999f ? 0.999999f : value);
    return std::log(p / (1.0f - p));
}

// Rounds to the nearest frame, halves away from zero: at 0.08 s per frame, 0.25 s is 3.125 and
// becomes 3, 0.3 s is 3.75 and becomes 4. Negative durations give negative counts. A frame
// duration of zero makes the quotient infinite or NaN and ends in std::invalid_argument.
std::int64_t framesForSeconds(float seconds, float frameDuration) {
    const double quotient = static_cast<double>(seconds) / static_cast<double>(frameDuration);
    const double rounded = std::round(quotient);
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // Has to come before the cast, because converting a double outside the integer's range is
    // undefined behaviour. The lower bound -2^63 itself is allowed since it fits.
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        throw std::invalid_argument("A duration of " + std::to_string(seconds) + " s is no whole number of " +
                                    std::to_string(frameDuration) + " s frames that can be counted.");
    return static_cast<std::int64_t>(rounded);
}

// MARK: - Configuration

DiarizerTimelineConfig::DiarizerTimelineConfig(std::optional<std::int64_t> numSpeakers,
                                               std::optional<float> frameDurationSeconds, float onsetThreshold,
                                               float offsetThreshold, std::int64_t onsetPadFrames,
                                               std::int64_t offsetPadFrames, std::int64_t minFramesOn,
                                               std::int64_t minFramesOff, DiarizerActivityType activityType,
                                               std::optional<std::int64_t> maxStoredFrames, bool storeSegments)
    : numSpeakers(numSpeakers.value_or(1)), frameDurationSeconds(frameDurationSeconds.value_or(0.08f)),
      onsetThreshold(onsetThreshold), offsetThreshold(offsetThreshold), onsetPadFrames(onsetPadFrames),
      offsetPadFrames(offsetPadFrames), minFramesOn(minFramesOn), minFramesOff(minFramesOff),
      maxStoredFrames(maxStoredFrames), activityType(activityType), storeSegments(storeSegments) {}

DiarizerTimelineConfig DiarizerTimelineConfig::withSeconds(std::optional<std::int64_t> numSpeakers,
                                                           std::optional<float> frameDurationSeconds,
                                                           float onsetThreshold, float offsetThreshold,
                                                           float onsetPadSeconds, float offsetPadSeconds,
                                                           float minDurationOn, float minDurationOff,
                                                           DiarizerActivityType activityType,
                                                           std::optional<std::int64_t> maxStoredFrames,
                                                           bool storeSegments) {
    // Resolved first because all four durations are converted with it; the same value goes to the
    // constructor, so frame counts and frame duration agree. A pad of 0.16 s at the fallback of
    // 0.08 s becomes 2 frames.
    const float frame = frameDurationSeconds.value_or(0.08f);
    return DiarizerTimelineConfig(numSpeakers, frame, onsetThreshold, offsetThreshold,
                                  framesForSeconds(onsetPadSeconds, frame), framesForSeconds(offsetPadSeconds, frame),
                                  framesForSeconds(minDurationOn, frame), framesForSeconds(minDurationOff, frame),
                                  activityType, maxStoredFrames, storeSegments);
}

// Without pads and minimum lengths a single active frame makes a segment and a single silent one
// splits it. With equal thresholds, a value of exactly 0.5 keeps a run open but does not start
// one.
DiarizerTimelineConfig DiarizerTimelineConfig::defaultConfig(std::int64_t numSpeakers, float frameDurationSeconds) {
    return DiarizerTimelineConfig(numSpeakers, frameDurationSeconds, 0.5f, 0.5f, 0, 0, 0, 0,
                                  DiarizerActivityType::sigmoids, std::nullopt, true);
}

// Built on the first call, which C++ makes thread-safe for a local static, and shared by every
// caller; copy it to change a setting.
const DiarizerTimelineConfig& DiarizerTimelineConfig::sortformerDefault() {
    static const DiarizerTimelineConfig config = defaultConfig(4, 0.08f);
    return config;
}

// Only the rounded frame count is stored: 0.1 s at 0.08 s per frame is 1.25 and becomes 1. If the
// conversion throws, the old count stays. The three setters below work the same way.
void DiarizerTimelineConfig::setOnsetPadSeconds(float seconds) {
    onsetPadFrames = framesForSeconds(seconds, frameDurationSeconds);
}
void DiarizerTimelineConfig::setOffsetPadSeconds(float seconds) {
    offsetPadFrames = framesForSeconds(seconds, frameDurationSeconds);
}
// Counts frames before padding, since the extraction adds both pads to this minimum.
void DiarizerTimelineConfig::setMinDurationOn(float seconds) {
    minFramesOn = framesForSeconds(seconds, frameDurationSeconds);
}
// Measured between padded runs: a gap of up to this many frames is bridged.
void DiarizerTimelineConfig::setMinDurationOff(float seconds) {
    minFramesOff = framesForSeconds(seconds, frameDurationSeconds);
}

// MARK: - Segment

DiarizerSegment::DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame,
                                 bool finalized, float frameDurationSeconds, float activity)
    : speakerIndex(speakerIndex), startFrame(startFrame), endFrame(endFrame), isFinalized(finalized),
      activity(activity), frameDurationSeconds_(frameDurationSeconds) {}

// Start and end are rounded separately, so the length can differ from the rounded duration. At
// 0.08 s per frame, 0.05 s to 0.27 s becomes frames 1 to 3, length 2, although 0.22 s alone would
// round to 3.
DiarizerSegment DiarizerSegment::fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
                                           float frameDurationSeconds, float activity) {
    return DiarizerSegment(speakerIndex, framesForSeconds(startTime, frameDurationSeconds),
                           framesForSeconds(endTime, frameDurationSeconds), finalized, frameDurationSeconds, activity);
}

std::string DiarizerSegment::speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }

// Touching counts as overlapping: 0 to 10 and 10 to 20 overlap, 0 to 10 and 11 to 20 do not. The
// speaker slots are not compared.
bool DiarizerSegment::overlaps(const DiarizerSegment& other) const {
    return other.endFrame >= startFrame && endFrame >= other.startFrame;
}

// Widens this segment to cover both and averages the activities by length: 10 frames at 0.8 and 30
// at 0.4 give (8 + 12) / 40 = 0.5. A gap between the two carries no weight. Slot and finalized
// flag stay this segment's own.
void DiarizerSegment::absorb(const DiarizerSegment& other) {
    // Both lengths have to be read before the span below is widened, or the weights would be
    // wrong.
    const auto ownLength = length();
    const auto otherLength = other.length();
    const auto total = ownLength + otherLength;
    activity = total > 0 ? (activity * static_cast<float>(ownLength) + other.activity * static_cast<float>(otherLength)) /
                               static_cast<float>(total)
                         : 0.0f;
    startFrame = std::min(startFrame, other.startFrame);
    endFrame = std::max(endFrame, other.endFrame);
}

// Extending only grows the span; a frame already inside it changes nothing.
void DiarizerSegment::extendEnd(std::int64_t toFrame) { endFrame = std::max(endFrame, toFrame); }
void DiarizerSegment::extendStart(std::int64_t toFrame) { startFrame = std::min(startFrame, toFrame); }

// Activity and the finalized flag are left out, so a tentative segment equals its finalized
// counterpart with the same span and slot. Comparisons of updates and snapshots inherit this.
bool DiarizerSegment::operator==(const DiarizerSegment& other) const {
    return startFrame == other.startFrame && endFrame == other.endFrame && speakerIndex == other.speakerIndex;
}

// Orders by start, then end, then slot, the same three fields as ==. The ordering is weak because
// segments that rank as equal may still differ in activity.
std::weak_ordering DiarizerSegment::operator<=>(const DiarizerSegment& other) const {
    if (auto order = startFrame <=> other.startFrame; order != 0) return order;
    if (auto order = endFrame <=> other.endFrame; order != 0) return order;
    return speakerIndex <=> other.speakerIndex;
}

// MARK: - Speaker

namespace {
template <typename Value> std::int64_t sumOf(const std::vector<DiarizerSegment>& segments, Value value) {
    std::int64_t total = 0;
    for (const auto& segment : segments) total += value(segment);
    return total;
}
float durationOf(const std::vector<DiarizerSegment>& segments) {
    float total = 0;
    for (const auto& segment : segments) total += segment.duration();
    return total;
}
std::int64_t framesOf(const std::vector<DiarizerSegment>& segments) {
    return sumOf(segments, [](const DiarizerSegment& segment) { return segment.length(); });
}
// Expects the caller to hold the speaker's lock. The element is moved out before pop_back()
// destroys it; an empty list yields nullopt.
std::optional<DiarizerSegment> popBack(std::vector<DiarizerSegment>& list) {
    if (list.empty()) return std::nullopt;
    auto last = std::move(list.back());
    list.pop_back();
    return last;
}
} // namespace

DiarizerSpeaker::DiarizerSpeaker(platform::UUID id, std::int64_t index, std::optional<std::string> name)
    : id_(id), name_(std::move(name)), index_(index) {}

// The snapshot carries no id, so the restored speaker does not take over the id of the one it was
// taken from. rollback() on an existing speaker leaves its id alone.
DiarizerSpeaker::DiarizerSpeaker(const Snapshot& snapshot)
    : id_(), name_(snapshot.name), index_(snapshot.index), finalized_(snapshot.finalizedSegments),
      tentative_(snapshot.tentativeSegments) {}

std::optional<std::string> DiarizerSpeaker::name() const {
    std::lock_guard guard(lock_);
    return name_;
}
void DiarizerSpeaker::setName(std::optional<std::string> name) { rename(std::move(name)); }
std::int64_t DiarizerSpeaker::index() const {
    std::lock_guard guard(lock_);
    return index_;
}
void DiarizerSpeaker::setIndex(std::int64_t index) { reassign(index); }

// Returns a copy made under the lock, so the caller can walk it while further segments are
// appended.
std::vector<DiarizerSegment> DiarizerSpeaker::finalizedSegments() const {
    std::lock_guard guard(lock_);
    return finalized_;
}
// Replaces the list as given, without sorting it or checking flags and slots.
void DiarizerSpeaker::setFinalizedSegments(std::vector<DiarizerSegment> segments) {
    std::lock_guard guard(lock_);
    finalized_ = std::move(segments);
}
std::vector<DiarizerSegment> DiarizerSpeaker::tentativeSegments() const {
    std::lock_guard guard(lock_);
    return tentative_;
}
void DiarizerSpeaker::setTentativeSegments(std::vector<DiarizerSegment> segments) {
    std::lock_guard guard(lock_);
    tentative_ = std::move(segments);
}

// Reads the fields directly because name() and index() would take the lock again. Only an absent
// name falls back to the slot number; an empty one is returned as it is.
std::string DiarizerSpeaker::description() const {
    std::lock_guard guard(lock_);
    return name_ ? *name_ : "Speaker " + std::to_string(index_);
}
bool DiarizerSpeaker::hasSegments() const {
    std::lock_guard guard(lock_);
    return !finalized_.empty() || !tentative_.empty();
}
std::size_t DiarizerSpeaker::segmentCount() const {
    std::lock_guard guard(lock_);
    return finalized_.size() + tentative_.size();
}
std::size_t DiarizerSpeaker::finalizedSegmentCount() const {
    std::lock_guard guard(lock_);
    return finalized_.size();
}
std::size_t DiarizerSpeaker::tentativeSegmentCount() const {
    std::lock_guard guard(lock_);
    return tentative_.size();
}
// The last segment in list order, with the tentative list first because its segments follow the
// finalized ones. Frame numbers are not compared.
std::optional<DiarizerSegment> DiarizerSpeaker::lastSegment() const {
    std::lock_guard guard(lock_);
    if (!tentative_.empty()) return tentative_.back();
    if (!finalized_.empty()) return finalized_.back();
    return std::nullopt;
}
// Both lists are summed under one lock. Adding the two separate getters instead could count a
// segment twice or miss it if the lists change between the calls. Overlapping segments count in
// full.
float DiarizerSpeaker::speechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(finalized_) + durationOf(tentative_);
}
float DiarizerSpeaker::finalizedSpeechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(finalized_);
}
float DiarizerSpeaker::tentativeSpeechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(tentative_);
}
std::int64_t DiarizerSpeaker::numSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(finalized_) + framesOf(tentative_);
}
std::int64_t DiarizerSpeaker::numFinalizedSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(finalized_);
}
std::int64_t DiarizerSpeaker::numTentativeSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(tentative_);
}

void DiarizerSpeaker::rename(std::optional<std::string> name) {
    std::lock_guard guard(lock_);
    name_ = std::move(name);
}
// Changes only the speaker's own slot number: stored segments keep their speakerIndex, and the
// timeline's map is not touched.
void DiarizerSpeaker::reassign(std::int64_t toSlot) {
    std::lock_guard guard(lock_);
    index_ = toSlot;
}
// Appends the tentative segments in their order behind the finalized ones: 3 finalized and 2
// tentative become 5 and 0. The clear() is needed because moving from the elements leaves them in
// the list.
void DiarizerSpeaker::finalize() {
    std::lock_guard guard(lock_);
    finalized_.insert(finalized_.end(), std::make_move_iterator(tentative_.begin()),
                      std::make_move_iterator(tentative_.end()));
    tentative_.clear();
}
// Empties the segment lists only; id, name and slot survive, which lets a timeline reset keep its
// speakers.
void DiarizerSpeaker::reset() {
    std::lock_guard guard(lock_);
    finalized_.clear();
    tentative_.clear();
}
// Slot and both lists return to the snapshot's state, dropping segments added since. With
// `keepingName`, a name given after the snapshot survives.
void DiarizerSpeaker::rollback(const Snapshot& snapshot, bool keepingName) {
    std::lock_guard guard(lock_);
    index_ = snapshot.index;
    finalized_ = snapshot.finalizedSegments;
    tentative_ = snapshot.tentativeSegments;
    if (!keepingName) name_ = snapshot.name;
}
// Copied under a single lock, so name, slot and lists belong to the same moment.
DiarizerSpeaker::Snapshot DiarizerSpeaker::takeSnapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{name_, index_, finalized_, tentative_};
}
// clear() keeps the allocated memory for the next tentative segments; shrink_to_fit() is a request
// to release it.
void DiarizerSpeaker::clearTentative(bool keepingCapacity) {
    std::lock_guard guard(lock_);
    tentative_.clear();
    if (!keepingCapacity) tentative_.shrink_to_fit();
}
void DiarizerSpeaker::appendTentative(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    tentative_.push_back(std::move(segment));
}
void DiarizerSpeaker::appendFinalized(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    finalized_.push_back(std::move(segment));
}
// The segment's own flag picks the list, whereas the two methods above append without looking at
// it.
void DiarizerSpeaker::append(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    (segment.isFinalized ? finalized_ : tentative_).push_back(std::move(segment));
}
std::optional<DiarizerSegment> DiarizerSpeaker::popLastTentative() {
    std::lock_guard guard(lock_);
    return popBack(tentative_);
}
std::optional<DiarizerSegment> DiarizerSpeaker::popLastFinalized() {
    std::lock_guard guard(lock_);
    return popBack(finalized_);
}
// Takes from the chosen list only; when that one is empty the result is nullopt, even if the other
// has segments.
std::optional<DiarizerSegment> DiarizerSpeaker::popLast(bool fromFinalized) {
    std::lock_guard guard(lock_);
    return popBack(fromFinalized ? finalized_ : tentative_);
}
// Takes no lock itself, so that popLast() and popLastIf() can call it while holding theirs. The
// finalized list is used only once the tentative one is empty.
std::optional<DiarizerSegment> DiarizerSpeaker::popLastLocked() {
    if (!tentative_.empty()) return popBack(tentative_);
    return popBack(finalized_);
}
std::optional<DiarizerSegment> DiarizerSpeaker::popLast() {
    std::lock_guard guard(lock_);
    return popLastLocked();
}
// The predicate runs under the speaker's lock, so it must not call back into this speaker. If it
// rejects the last tentative segment, nothing is removed and the finalized list is not tried.
std::optional<DiarizerSegment>
DiarizerSpeaker::popLastIf(const std::function<bool(const DiarizerSegment&)>& predicate) {
    std::lock_guard guard(lock_);
    // Has to choose the same list as popLastLocked(), or the segment tested would not be the one
    // removed.
    const auto& list = tentative_.empty() ? finalized_ : tentative_;
    if (list.empty() || !predicate(list.back())) return std::nullopt;
    return popLastLocked();
}

// MARK: - Chunk result

namespace {
// Values lie frame after frame with one per slot: frame 2, speaker 1 of 4 is index 9. Without the
// speaker check, speaker 5 of 4 would read slot 1 of the next frame. A list shorter than its frame
// count reads as 0 beyond its end.
float valueAt(const std::vector<float>& predictions, std::int64_t frameCount, std::int64_t speaker,
              std::int64_t frame, std::int64_t numSpeakers) {
    if (frame >= frameCount || speaker >= numSpeakers) return 0;
    const auto index = static_cast<std::size_t>(frame * numSpeakers + speaker);
    return index < predictions.size() ? predictions[index] : 0.0f;
}
} // namespace

// Frames count from the start of the chunk's finalized part, not of the stream, and `numSpeakers`
// has to match the layout the chunk was filled with.
float DiarizerChunkResult::probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const {
    return valueAt(finalizedPredictions, finalizedFrameCount, speaker, frame, numSpeakers);
}

// Frame 0 is the first tentative frame, since this list is indexed separately from the finalized
// one.
float DiarizerChunkResult::tentativeProbability(std::int64_t speaker, std::int64_t frame,
                                                std::int64_t numSpeakers) const {
    return valueAt(tentativePredictions, tentativeFrameCount, speaker, frame, numSpeakers);
}

} // namespace halvenmoor
