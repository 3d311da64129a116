// Frame activity to speaker segments: per slot a hysteresis detector (strictly above the onset
// threshold opens a run, at least the offset threshold keeps it open), padding of every run,
// removal of runs that are too short and merging across short gaps. The finalized pass carries
// its slot states into the next chunk; the tentative pass closes what is open and forgets.

#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"

namespace halvenmoor {

// The activity is the mean over active frames only: frames added by padding or by a bridged gap
// are not in `count`. A count below 1 yields 0 instead of a division by zero. `output` receives
// the segment even when the configuration stores none.
void DiarizerTimeline::emitSegment(std::int64_t slot, std::int64_t start, std::int64_t end, float sum,
                                   std::int64_t count, bool finalized, std::vector<DiarizerSegment>& output) {
    DiarizerSegment segment(slot, start, end, finalized, config_.frameDurationSeconds,
                            count < 1 ? 0.0f : sum / static_cast<float>(count));
    if (config_.storeSegments) {
        if (const auto found = speakers_.find(slot); found != speakers_.end()) {
            if (finalized) {
                found->second->appendFinalized(segment);
            } else {
                found->second->appendTentative(segment);
            }
        } else {
            // The slot's first segment creates its speaker; append() picks the list from the flag
            // set above.
            auto speaker = std::make_shared<DiarizerSpeaker>(platform::UUID(), slot);
            speaker->append(segment);
            speakers_[slot] = std::move(speaker);
        }
    }
    output.push_back(std::move(segment));
}

void DiarizerTimeline::extractSegments(const std::vector<float>& predictions, bool finalized, bool tentative,
                                       std::vector<DiarizerSegment>& finalizedSegments,
                                       std::vector<DiarizerSegment>& tentativeSegments) {
    const auto slots = config_.numSpeakers;
    // Only the final pass stops on an empty list: a tentative pass without frames still has to
    // report the segments pending in the slot states.
    if (slots < 1 || (finalized && predictions.empty())) return;
    const bool finalPass = finalized && !tentative;
    auto& output = finalPass ? finalizedSegments : tentativeSegments;

    const auto frames = static_cast<std::int64_t>(predictions.size()) / slots;
    // The cursor is only read here, so the caller has to move it past the finalized frames before
    // the tentative pass.
    const auto cursor = finalizedCursorFrame_;
    const auto end = cursor + frames;
    const auto onsetPad = config_.onsetPadFrames;
    const auto offsetPad = config_.offsetPadFrames;
    const auto minOff = config_.minFramesOff;
    // Shortest padded run that is kept.
    const auto shortestKept = onsetPad + offsetPad + config_.minFramesOn;
    // A run opening in the next chunk starts at `end - onsetPad` or later, so a segment ending
    // before this frame can no longer be joined. With end 100, minOff 5 and pads 2 and 3 the
    // cutoff is 90: a segment ending at 89 is emitted, one ending at 90 waits.
    const auto cutoff = end - minOff - onsetPad - offsetPad;
    const auto type = config_.activityType;

    for (std::int64_t s = 0; s < slots; ++s) {
        // Worked on as a copy, so the tentative pass leaves the saved state untouched.
        auto w = scratches_[static_cast<std::size_t>(s)];
        for (std::int64_t k = 0; k < frames; ++k) {
            const auto f = cursor + k;
            const float x = predictions[static_cast<std::size_t>(k * slots + s)];
            if (!w.speaking) {
                // Thresholds compare the raw value whatever the activity type. NaN fails both
                // comparisons, so it neither opens a run nor keeps one open.
                if (!(x > config_.onsetThreshold)) continue;
                w.speaking = true;
                w.unmergedStartFrame = f - onsetPad;
                w.unmergedActivitySum = evaluationFunction(type, x);
                w.unmergedActiveFrameCount = 1;
                // Both frames are padded ones: with a pending end of 20 and minOff 3, a run
                // starting at 23 joins and one starting at 24 does not.
                if (w.hasSegment && w.endFrame + minOff >= w.unmergedStartFrame) {
                    // The run may join the pending segment: keep its span and sums.
                    w.hasSegment = false;
                } else if (w.hasSegment) {
                    emitSegment(s, w.startFrame, w.endFrame, w.activitySum, w.activeFrameCount, finalPass, output);
                    w.activitySum = 0;
                    w.activeFrameCount = 0;
                    w.hasSegment = false;
                    w.startFrame = w.unmergedStartFrame;
                } else {
                    w.startFrame = w.unmergedStartFrame;
                }
            } else if (x >= config_.offsetThreshold) {
                w.unmergedActivitySum += evaluationFunction(type, x);
                w.unmergedActiveFrameCount += 1;
            } else {
                w.speaking = false;
                const auto paddedEnd = f + offsetPad;
                // `f` is the first frame outside the run, so ends are exclusive and the pads
                // cancel out: the unpadded run needs minFramesOn frames. With pads 2 and 3 and a
                // minimum of 4, frames 10 to 13 give 8 to 17, length 9, and are kept.
                if (paddedEnd - w.unmergedStartFrame >= shortestKept) {
                    w.endFrame = paddedEnd;
                    w.activitySum += w.unmergedActivitySum;
                    w.activeFrameCount += w.unmergedActiveFrameCount;
                    w.hasSegment = true;
                } else {
                    // Too short: only a pending segment the run had reopened survives.
                    w.hasSegment = w.endFrame >= w.startFrame + shortestKept;
                }
            }
        }

        if (finalPass) {
            if (!w.speaking && w.hasSegment && w.endFrame < cutoff) {
                emitSegment(s, w.startFrame, w.endFrame, w.activitySum, w.activeFrameCount, true, output);
                w.hasSegment = false;
                w.activitySum = 0;
                w.activeFrameCount = 0;
            }
            // Open runs and segments that may still grow are carried into the next chunk.
            scratches_[static_cast<std::size_t>(s)] = w;
        } else if (w.speaking) {
            // The run is treated as if it ended with the last tentative frame. If that makes it
            // too short, the segment it had reopened is reported alone, recognized by its span
            // because `hasSegment` is false during a run.
            const auto paddedEnd = end + offsetPad;
            if (paddedEnd - w.unmergedStartFrame >= shortestKept) {
                emitSegment(s, w.startFrame, paddedEnd, w.activitySum + w.unmergedActivitySum,
                            w.activeFrameCount + w.unmergedActiveFrameCount, false, output);
            } else if (w.endFrame >= w.startFrame + shortestKept) {
                emitSegment(s, w.startFrame, w.endFrame, w.activitySum, w.activeFrameCount, false, output);
            }
        } else if (w.hasSegment) {
            emitSegment(s, w.startFrame, w.endFrame, w.activitySum, w.activeFrameCount, false, output);
        }
    }
}

} // namespace halvenmoor
