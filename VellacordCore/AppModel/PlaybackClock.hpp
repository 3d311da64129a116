#pragma once
// The playback position, kept apart from the document controller: it changes ten times a second
// while playing, and only the views that show it should hear of that. Main queue only.

#include <cstddef>
#include <functional>
#include <map>

namespace vellacord {

class PlaybackClock {
public:
    /// Told after every assignment of `time`, also when the value did not change.
    using Observer = std::function<void(double time)>;

    PlaybackClock() = default;
    PlaybackClock(const PlaybackClock&) = delete;
    PlaybackClock& operator=(const PlaybackClock&) = delete;

    /// Seconds from the start of the audio.
    double time() const { return time_; }
    void setTime(double seconds);

    /// Returns a token for removeObserver.
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t token);

private:
    double time_ = 0;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextToken_ = 0;
};

} // namespace vellacord
