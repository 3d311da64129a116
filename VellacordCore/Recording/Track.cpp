/*
 * Measures each captured block and passes it on to the WAV writer. receive works out the loudness
 * without the lock, then under it updates level and times, asks the clock for the block's position
 * and places the block; status reads those fields under the same lock, so it does not see a block
 * half recorded.
 */
#include "VellacordCore/Recording/Track.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/System/Uptime.hpp"

namespace vellacord {

Track::Track(const std::filesystem::path& url, std::shared_ptr<RecordingClock> clock, UptimeSource uptime,
             StreamingWavWriter::FileCalls calls)
    : writer_(url, sampleRate, bufferSeconds, std::move(calls)), clock_(std::move(clock)),
      uptime_(uptime ? std::move(uptime) : UptimeSource(platform::systemUptime)) {
    lastData_ = lastSignal_ = uptime_();
}

void Track::receive(std::span<const float> samples) {
    if (samples.empty()) return;
    // Taken before the lock, so a wait for it does not shift the block's time.
    const double now = uptime_();
    double sum = 0;
    for (const float sample : samples) sum += static_cast<double>(sample) * sample;
    const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    const auto count = static_cast<std::int64_t>(samples.size());

    std::lock_guard guard(lock_);
    lastData_ = now;
    if (rms > signalThreshold) {
        lastSignal_ = now;
        everSignal_ = true;
    }
    // -50 dB and below show 0, 0 dB shows 1; the peak falls by 15% per block.
    const float level = std::clamp((20 * std::log10(std::max(rms, 0.000001f)) + 50) / 50, 0.0f, 1.0f);
    // An rms of 0.01 is -40 dB and gives 0.2; if level_ was 0.8, the fallen 0.68 is kept instead.
    const float fallen = level_ * 0.85f;
    level_ = level > fallen ? level : fallen;

    writer_.place(samples, clock_->position(now, count), tolerance);
    const std::int64_t dropped = writer_.droppedFrames();
    // Reports again only after more than 16000 further frames were dropped, so a cleared message
    // does not return with the next block.
    if (dropped > reportedDrops_ + dropReportFrames) {
        reportedDrops_ = dropped;
        problem_ = dropMessage;
    }
}

TrackStatus Track::status() const {
    std::lock_guard guard(lock_);
    return TrackStatus{level_, lastData_, lastSignal_, everSignal_, problem_ ? problem_ : writer_.error()};
}

void Track::setProblem(std::optional<std::string> problem) {
    std::lock_guard guard(lock_);
    problem_ = std::move(problem);
}

} // namespace vellacord
