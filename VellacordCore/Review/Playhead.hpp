#pragma once
// Turns the player's time into the word being spoken now. Used from the main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

class Playhead {
public:
    /// Told before `currentWord` changes, with the new value.
    using Observer = std::function<void(std::optional<std::size_t> newWord)>;

    Playhead() = default;
    Playhead(const Playhead&) = delete;
    Playhead& operator=(const Playhead&) = delete;

    /// The index of the highlighted word; none before playback starts.
    std::optional<std::size_t> currentWord() const { return currentWord_; }
    /// How many times `currentWord` has changed.
    std::size_t wordChanges() const { return wordChanges_; }

    /// Takes the transcript's words (in time order) and recomputes the current word.
    void setWords(std::vector<Segment> words);
    /// Takes the playback time in seconds and the playing state and recomputes the current word.
    void update(double time, bool isPlaying);

    /// Observers are told only of real changes. Returns a token for removeObserver.
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t token);

private:
    void recompute();

    std::optional<std::size_t> currentWord_;
    std::size_t wordChanges_ = 0;
    std::vector<Segment> words_;
    double time_ = 0;
    bool isPlaying_ = false;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextToken_ = 0;
};

} // namespace vellacord
