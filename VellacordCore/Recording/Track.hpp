#pragma once
// One WAV file of a recording being written: it takes the converted blocks of one capture
// source, measures their level and signal, places them in its writer where the recording clock
// says they belong, and keeps what the recorder's health check and snapshot read.
//
// Locks: the track's lock, then the clock's, then the writer's; nothing takes a track's lock
// while holding a clock or writer lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "VellacordCore/Recording/RecordingClock.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {

/// The call recorder's error: one sentence for the user.
class CallRecorderFailure : public std::runtime_error {
public:
    explicit CallRecorderFailure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
    bool operator==(const CallRecorderFailure& other) const { return description() == other.description(); }
};

/// Reads the current time in seconds on the recorder's time base (the system uptime).
using UptimeSource = std::function<double()>;

struct TrackStatus {
    float level = 0;
    double lastData = 0;
    double lastSignal = 0;
    bool everSignal = false;
    /// The track's own problem, else its writer's error.
    std::optional<std::string> problem;

    bool operator==(const TrackStatus&) const = default;
};

class Track {
public:
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr double bufferSeconds = 30;
    static constexpr std::int64_t tolerance = 4000;
    static constexpr float signalThreshold = 0.0003f;
    static constexpr std::int64_t dropReportFrames = 16000;
    static constexpr const char* dropMessage = "The disk is not keeping up, so a little audio was replaced with silence.";

    /// Opens the track's writer (its error is thrown). `uptime` defaults to the system's.
    Track(const std::filesystem::path& url, std::shared_ptr<RecordingClock> clock, UptimeSource uptime = {},
          StreamingWavWriter::FileCalls calls = StreamingWavWriter::FileCalls::system());

    /// One block of 16 kHz mono samples from a capture thread.
    void receive(std::span<const float> samples);
    /// One consistent reading.
    TrackStatus status() const;
    /// Sets or clears the track's own problem.
    void setProblem(std::optional<std::string> problem);

    StreamingWavWriter& writer() { return writer_; }
    const StreamingWavWriter& writer() const { return writer_; }

private:
    StreamingWavWriter writer_;
    std::shared_ptr<RecordingClock> clock_;
    UptimeSource uptime_;

    mutable std::mutex lock_;
    float level_ = 0;
    double lastData_ = 0;
    double lastSignal_ = 0;
    bool everSignal_ = false;
    std::optional<std::string> problem_;
    std::int64_t reportedDrops_ = 0;
};

} // namespace vellacord
