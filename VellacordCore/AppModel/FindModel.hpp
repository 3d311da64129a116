#pragma once
// The review window's find: the matches of the find text over the transcript as the window shows
// it (the words, or the replacement codes while the redaction preview is on), the current match,
// stepping through them with wrap-around, and the highlights each turn row draws. Main queue
// only, like the controller it reads.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Library/TranscriptSearch.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

class AppModel;

/// A match as a turn row draws it.
struct FindHighlight {
    bool isCurrent = false;
    WordRange words;
    bool operator==(const FindHighlight&) const = default;
};

class FindModel {
public:
    /// Told after `query`, `matches` or `current` were assigned.
    using Observer = std::function<void()>;

    FindModel() = default;
    FindModel(const FindModel&) = delete;
    FindModel& operator=(const FindModel&) = delete;

    const std::string& query() const { return query_; }
    /// Stores the find text; the window refreshes with reveal after it.
    void setQuery(std::string query);
    const std::vector<SearchMatch>& matches() const { return matches_; }
    /// Index into matches(); 0 when there are none.
    int current() const { return current_; }

    /// Searches again over the controller's turns, keeping the current match when it is still
    /// there; with `reveal`, asks the controller to scroll to the current match's turn.
    void refresh(AppModel& model, bool reveal);
    /// Moves to the next (+1) or previous (-1) match with wrap-around, scrolls to it and moves
    /// playback to just before it (playing on only if it was playing).
    void step(int delta, AppModel& model);
    /// "" for a blank query, "No matches", or "2 of 7".
    std::string statusText() const;
    std::optional<SearchMatch> currentMatch() const;
    /// The matches in the turn, in match order.
    std::vector<FindHighlight> highlights(std::size_t turnId) const;

    /// What is searched: one entry per turn of the controller; empty without a document.
    static std::vector<SearchTurn> searchTurns(const AppModel& model);
    /// The turn's units: each word, or while the preview is on, a finding shown as its code
    /// (with the trailing punctuation of its last word) standing for all of its words.
    static std::vector<SearchUnit> searchUnits(const ReviewTurn& turn, const AppModel& model,
                                               const std::vector<Segment>& words);

    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t token);

private:
    void notify();

    std::string query_;
    std::vector<SearchMatch> matches_;
    int current_ = 0;
    std::map<std::size_t, std::vector<int>> byTurn_;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextToken_ = 0;
};

} // namespace vellacord
