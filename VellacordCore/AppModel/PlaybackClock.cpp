/*
 * Stores the position and passes it to observers in the order they registered.
 */
#include "VellacordCore/AppModel/PlaybackClock.hpp"

namespace vellacord {

void PlaybackClock::setTime(double seconds) {
    time_ = seconds;
    // Observers may remove themselves while being told.
    const auto observers = observers_;
    // The time is read anew for each observer, so after a nested assignment the remaining ones get
    // the newer value.
    for (const auto& [token, observer] : observers)
        if (observer) observer(time_);
}

std::size_t PlaybackClock::addObserver(Observer observer) {
    const std::size_t token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void PlaybackClock::removeObserver(std::size_t token) { observers_.erase(token); }

} // namespace vellacord
