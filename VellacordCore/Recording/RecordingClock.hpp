#pragma once
// A recording's frame positions with paused time left out. Every captured block is written at
// the position the clock gives for the moment it arrived, so the tracks of a call stay aligned
// with each other and with elapsed time even when one source stalls or is rebuilt. Times are
// seconds on one monotonic time base (the recorder passes the system uptime).

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vellacord {

class StreamingWavWriter;

class RecordingClock {
public:
    explicit RecordingClock(double sampleRate);

    double sampleRate() const { return sampleRate_; }

    /// Non-finite seconds give 0; otherwise the seconds clamped to 0...10^9, times the rate,
    /// truncated toward zero.
    static std::int64_t frameCount(double seconds, double sampleRate);

    /// Runs from `time` with no paused time.
    void start(double time);
    /// Pauses at `time`; a second pause keeps the first time.
    void pause(double time);
    /// Leaves the pause, counting max(time − pause start, 0) as paused.
    void resume(double time);
    bool isPaused() const;

    /// Frames recorded up to `time` (up to the pause while paused).
    std::int64_t frames(double time) const;
    /// Where a block of `count` frames whose last frame arrived at `time` begins; none while
    /// paused. Near the start it can be negative.
    std::optional<std::int64_t> position(double time, std::int64_t count) const;
    /// `time` − start, paused time included.
    double secondsSinceStart(double time) const;

    /// Pauses at `time` and pads every writer with silence to one common length: the recorded
    /// frames, or the longest writer when that is longer. Returns that length.
    std::int64_t pause(double time, const std::vector<StreamingWavWriter*>& padding);
    /// The same alignment without pausing; the clock is unchanged.
    std::int64_t end(double time, const std::vector<StreamingWavWriter*>& padding) const;

private:
    std::int64_t framesLocked(double time) const;

    const double sampleRate_;
    mutable std::mutex lock_;
    double start_ = 0;
    double pausedTotal_ = 0;
    std::optional<double> pausedAt_;
};

} // namespace vellacord
