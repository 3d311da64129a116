#pragma once
// A player for one audio or video file, as the review window uses it: periodic position ticks
// while it plays, pause, a playback rate (a non-zero rate starts playing), exact seeks and a
// length that may not be known yet. The application supplies the implementation (Qt
// Multimedia); core code only sees this interface, and tests drive a player of their own.
//
// Every member is called on the main queue, and the tick callback is delivered there too.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class MediaPlayer {
public:
    using TimeObserverToken = std::uint64_t;
    /// Takes the playback position in seconds.
    using TimeObserver = std::function<void(double seconds)>;

    virtual ~MediaPlayer() = default;

    /// Calls `observer` every `interval` of playback time while playing (and once more when a
    /// seek or a pause moves or stops the position). Returns the token that removes it.
    virtual TimeObserverToken addPeriodicTimeObserver(std::chrono::nanoseconds interval, TimeObserver observer) = 0;
    /// After this returns the observer is never called again.
    virtual void removeTimeObserver(TimeObserverToken token) = 0;

    virtual void pause() = 0;
    /// Plays at `rate` times normal speed from the current position; 0 pauses.
    virtual void setRate(float rate) = 0;
    /// Moves to `seconds` exactly (no tolerance before or after).
    virtual void seek(double seconds) = 0;
    /// The length of the loaded file in seconds; none while it is not known (still loading, a
    /// stream without a length, or nothing loaded).
    virtual std::optional<double> duration() const = 0;
};

/// Makes a player for a file that exists; an empty pointer when no player can be made.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path& file)>;

} // namespace platform
