#pragma once
// Steadies the text a live recognizer shows: the stream of tentative (partial) texts becomes
// committed text, which never changes once written, and ghost text, the tentative tail that the
// next partial text may still replace. Text is committed at the last punctuation mark of a
// partial text, at the end of an utterance, on request, and, when enabled, once no new partial
// text has arrived for the debounce time.
//
// The layer is an actor: its operations run one at a time (behind one mutex). Every update goes
// to the callback, synchronously and in order, while that lock is held, so the callback must not
// call back into the layer. The debounce timer runs on the layer's own serial queue and holds
// the layer only weakly; a generation counter, moved on by every operation, keeps a timer armed
// before a later call from ever committing, even when its cancellation comes too late to stop it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

struct CommitReason {
    enum class Kind { punctuation, debounceTimeout, manualCommit, endOfUtterance };
    Kind kind = Kind::manualCommit;
    /// The mark of a punctuation commit (one user-perceived character); empty otherwise.
    std::string mark;

    static CommitReason punctuation(std::string mark) { return {Kind::punctuation, std::move(mark)}; }
    static CommitReason debounceTimeout() { return {Kind::debounceTimeout, {}}; }
    static CommitReason manualCommit() { return {Kind::manualCommit, {}}; }
    static CommitReason endOfUtterance() { return {Kind::endOfUtterance, {}}; }

    bool operator==(const CommitReason&) const = default;
};

struct CommitLayerUpdate {
    std::string committedText;
    std::string ghostText;
    /// What a display shows: the committed text immediately followed by the ghost text.
    std::string totalText;
    /// The event reported; none for a partial text without a mark and for a reset.
    std::optional<CommitReason> lastCommitReason;
    std::chrono::system_clock::time_point timestamp;
};

class PunctuationCommitLayer {
public:
    using UpdateCallback = std::function<void(const CommitLayerUpdate&)>;
    /// Runs `action` once after `delay` unless the returned function is called first (or the
    /// returned function is destroyed). Tests pass their own to fire timers by hand.
    using DebounceScheduler =
        std::function<std::function<void()>(std::chrono::nanoseconds delay, std::function<void()> action)>;

    /// `debounceTimeout` in seconds must be finite, not negative and at most 2^64 − 1
    /// nanoseconds; anything else throws std::invalid_argument naming the value.
    /// `punctuationMarks` holds the marks that commit, one character each.
    PunctuationCommitLayer(double debounceTimeout, platform::TextSet punctuationMarks, bool commitOnTimeout);
    /// The same with the timers armed through `scheduler`.
    PunctuationCommitLayer(double debounceTimeout, platform::TextSet punctuationMarks, bool commitOnTimeout,
                           DebounceScheduler scheduler);
    /// Disarms the timer.
    ~PunctuationCommitLayer();
    PunctuationCommitLayer(const PunctuationCommitLayer&) = delete;
    PunctuationCommitLayer& operator=(const PunctuationCommitLayer&) = delete;

    double debounceTimeout() const;
    const platform::TextSet& punctuationMarks() const;
    bool commitOnTimeout() const;
    std::string committedText() const;
    std::string ghostText() const;

    /// Commits through the last punctuation mark of `text` and keeps the rest as ghost text;
    /// without a mark `text` becomes the ghost text and the debounce timer is armed.
    CommitLayerUpdate processPartialText(const std::string& text);
    /// Commits the ghost text (reason endOfUtterance); reports an update even with nothing pending.
    CommitLayerUpdate processEOU();
    /// Commits the ghost text (reason manualCommit); reports an update even with nothing pending.
    CommitLayerUpdate manualCommit();
    /// Empties both texts; the update goes to the callback only.
    void reset();
    /// Replaces the callback.
    void setUpdateCallback(UpdateCallback callback);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace halvenmoor
