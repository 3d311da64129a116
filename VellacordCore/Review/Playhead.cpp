/*
 * Turns the playback time into the index of the current word. Both setWords and update store their
 * input and then recompute, which looks the word up and calls the observers with the new index, or
 * with none, only when it differs from the last.
 */
#include "VellacordCore/Review/Playhead.hpp"

#include "VellacordCore/Review/ReviewTurn.hpp"

namespace vellacord {

void Playhead::setWords(std::vector<Segment> words) {
    words_ = std::move(words);
    recompute();
}

void Playhead::update(double time, bool isPlaying) {
    time_ = time;
    isPlaying_ = isPlaying;
    recompute();
}

std::size_t Playhead::addObserver(Observer observer) {
    // Tokens only count up, so removing an observer does not free its token for another.
    const std::size_t token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void Playhead::removeObserver(std::size_t token) { observers_.erase(token); }

void Playhead::recompute() {
    // Before playback starts (paused at the beginning) nothing is highlighted.
    const std::optional<std::size_t> candidate =
        (!isPlaying_ && !(time_ > 0)) ? std::nullopt : WordLookup::index(time_, words_);
    if (candidate == currentWord_) return;
    // Observers may remove themselves while being told.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers)
        if (observer) observer(candidate);
    currentWord_ = candidate;
    ++wordChanges_;
}

} // namespace vellacord
