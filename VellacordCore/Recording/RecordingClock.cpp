/*
 * Turns arrival times into frame positions by taking off the start time and the total of finished
 * pauses. One mutex covers the start, that total and the open pause, so threads can query the
 * clock while another pauses it. The two padding calls build on the simpler methods and hold no
 * lock themselves.
 */
#include "VellacordCore/Recording/RecordingClock.hpp"

#include <algorithm>
#include <cmath>

#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {

RecordingClock::RecordingClock(double sampleRate) : sampleRate_(sampleRate) {}

std::int64_t RecordingClock::frameCount(double seconds, double sampleRate) {
    // Casting NaN or an infinity to an integer is undefined, so they are caught before the clamp.
    if (!std::isfinite(seconds)) return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(seconds, 0.0, 1e9) * sampleRate));
}

void RecordingClock::start(double time) {
    std::lock_guard guard(lock_);
    start_ = time;
    pausedTotal_ = 0;
    pausedAt_.reset();
}

void RecordingClock::pause(double time) {
    std::lock_guard guard(lock_);
    if (!pausedAt_) pausedAt_ = time;
}

void RecordingClock::resume(double time) {
    std::lock_guard guard(lock_);
    if (!pausedAt_) return;
    // Started at 100, paused at 110 and resumed at 115, the total is 5, so time 120 gives 15
    // seconds of frames.
    pausedTotal_ += std::max(time - *pausedAt_, 0.0);
    pausedAt_.reset();
}

bool RecordingClock::isPaused() const {
    std::lock_guard guard(lock_);
    return pausedAt_.has_value();
}

// The caller holds lock_, which one thread cannot take twice.
std::int64_t RecordingClock::framesLocked(double time) const {
    const double end = pausedAt_ ? std::min(*pausedAt_, time) : time;
    return frameCount(end - start_ - pausedTotal_, sampleRate_);
}

std::int64_t RecordingClock::frames(double time) const {
    std::lock_guard guard(lock_);
    return framesLocked(time);
}

std::optional<std::int64_t> RecordingClock::position(double time, std::int64_t count) const {
    std::lock_guard guard(lock_);
    if (pausedAt_) return std::nullopt;
    // The end is clamped at 0 before the count comes off: 320 frames arriving right at the start
    // give -320.
    return frameCount(time - start_ - pausedTotal_, sampleRate_) - count;
}

double RecordingClock::secondsSinceStart(double time) const {
    std::lock_guard guard(lock_);
    return time - start_;
}

std::int64_t RecordingClock::pause(double time, const std::vector<StreamingWavWriter*>& padding) {
    // Pausing first makes position refuse new blocks before the lengths are compared.
    pause(time);
    return end(time, padding);
}

std::int64_t RecordingClock::end(double time, const std::vector<StreamingWavWriter*>& padding) const {
    std::int64_t target = frames(time);
    // A clock at 48000 with writers at 47500 and 48200 gives 48200, so no accepted frame lies past
    // the common end.
    for (const auto* writer : padding) target = std::max(target, writer->acceptedFrames());
    // The clock's lock is released: padding may write to disk.
    for (auto* writer : padding) writer->padBlocking(target);
    return target;
}

} // namespace vellacord
