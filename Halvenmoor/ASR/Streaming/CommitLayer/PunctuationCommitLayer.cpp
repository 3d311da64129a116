/*
 * Turns a stream of replaceable partial texts into text that is only appended to until a reset,
 * plus a tail that may still change. An operation on the text takes the one mutex, disarms the
 * debounce timer, edits the two strings, publishes a snapshot while still locked, and then,
 * unlocked, runs the old timer's cancellation. The state sits in a shared Core, so a timer handler
 * can refer to it weakly and outlive the public object. A partial text with a punctuation mark
 * commits through that mark; one without becomes the tail and, if enabled, arms a timer.
 */
#include "Halvenmoor/ASR/Streaming/CommitLayer/PunctuationCommitLayer.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace halvenmoor {
namespace {

/// 2^64: the first nanosecond count an unsigned 64-bit integer cannot hold.
constexpr double commitLayerNanosecondLimit = 18446744073709551616.0;

double checkedDebounceTimeout(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds * 1e9 >= commitLayerNanosecondLimit) {
        throw std::invalid_argument("debounceTimeout must be a finite number of seconds from 0 to about 18446744073.7 "
                                    "(a nanosecond count that fits 64 bits); got " +
                                    decimalText(seconds));
    }
    return seconds;
}

// Rounds down to whole nanoseconds: 1.5 seconds become 1,500,000,000. The accepted range reaches
// 2^64, but the signed count ends just below 2^63, so 1e10 seconds (1e19 nanoseconds) are clamped
// to the maximum; converting such a double directly would be undefined.
std::chrono::nanoseconds debounceDelay(double seconds) {
    const double nanoseconds = std::floor(seconds * 1e9);
    if (nanoseconds >= static_cast<double>(std::chrono::nanoseconds::max().count())) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

bool isWhitespaceCharacter(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    return scalar && platform::isWhiteSpaceScalar(*scalar);
}

std::string commitLayerTotal(const std::string& committed, const std::string& ghost) {
    if (committed.empty()) return ghost;
    if (ghost.empty()) return committed;
    return committed + ghost;
}

PunctuationCommitLayer::DebounceScheduler timerScheduler(platform::SerialQueue queue) {
    return [queue](std::chrono::nanoseconds delay, std::function<void()> action) -> std::function<void()> {
        auto timer = std::make_shared<platform::DispatchTimer>(queue, delay, std::nullopt, std::move(action));
        timer->start();
        return [timer] { timer->cancel(); };
    };
}

} // namespace

// Has to be owned by a shared_ptr: scheduleDebounce takes a weak pointer to it, which would be
// empty otherwise, and no firing would commit. Methods other than timerFired and commitPending
// take no lock themselves and expect the caller to hold the mutex.
struct PunctuationCommitLayer::Core : std::enable_shared_from_this<PunctuationCommitLayer::Core> {
    Core(double timeout, platform::TextSet marks, bool onTimeout, DebounceScheduler schedule)
        : debounceTimeout(checkedDebounceTimeout(timeout)), punctuationMarks(std::move(marks)),
          commitOnTimeout(onTimeout), scheduler(std::move(schedule)) {}

    const double debounceTimeout;
    const platform::TextSet punctuationMarks;
    const bool commitOnTimeout;
    const DebounceScheduler scheduler;

    mutable std::mutex mutex;
    std::string committedText;
    std::string ghostText;
    /// Cancels the armed timer; empty when none is armed.
    std::function<void()> debounceTask;
    // Identifies the armed timer. A timer armed at 7 is stale once a later operation moves this to
    // 8, even if its handler is already waiting for the mutex.
    std::uint64_t debounceGeneration = 0;
    UpdateCallback updateCallback;

    /// Disarms the timer under the lock: the generation moves on at once, and the timer's own
    /// cancellation (which may wait for a firing handler that wants this lock) is handed back to
    /// run after the lock is released.
    std::function<void()> cancelDebounce() {
        ++debounceGeneration; // wraps
        return std::exchange(debounceTask, {});
    }

    /// Arms a timer for the current generation; returns the cancellation of the one it replaces.
    std::function<void()> scheduleDebounce() {
        auto previous = cancelDebounce();
        if (!commitOnTimeout) return previous;
        const std::uint64_t generation = debounceGeneration;
        std::weak_ptr<Core> weakSelf = weak_from_this();
        // The scheduler is called with the mutex held, so it must not run the action before
        // returning: timerFired locks the same non-recursive mutex. The weak pointer avoids a
        // cycle from Core through the stored task back to Core.
        debounceTask = scheduler(debounceDelay(debounceTimeout), [weakSelf, generation] {
            if (const auto self = weakSelf.lock()) self->timerFired(generation);
        });
        return previous;
    }

    // The comparison happens under the lock because operations change the counter under it. A
    // match means the ghost text is still the one the timer was armed for.
    void timerFired(std::uint64_t generation) {
        std::lock_guard lock(mutex);
        if (debounceGeneration != generation) return;
        commit(CommitReason::debounceTimeout());
    }

    /// The timer's commit: nothing without ghost text; the update goes to the callback only.
    void commit(const CommitReason& reason) {
        if (ghostText.empty()) return;
        moveGhostIntoCommitted();
        publish(makeUpdate(reason));
    }

    // Adds one space between the parts unless the committed text is empty or already ends in
    // whitespace: "Hi" and "there" give "Hi there", while "Hi. " and "there" give "Hi. there".
    // Empty ghost text changes nothing, not even the spacing.
    void moveGhostIntoCommitted() {
        if (ghostText.empty()) return;
        if (!committedText.empty()) {
            const auto last = platform::firstScalarOfLastCharacter(committedText);
            if (!(last && platform::isWhiteSpaceScalar(*last))) committedText += ' ';
        }
        committedText += ghostText;
        ghostText.clear();
    }

    CommitLayerUpdate makeUpdate(std::optional<CommitReason> reason) const {
        return CommitLayerUpdate{committedText, ghostText, commitLayerTotal(committedText, ghostText),
                                 std::move(reason), std::chrono::system_clock::now()};
    }

    void publish(const CommitLayerUpdate& update) const {
        if (updateCallback) updateCallback(update);
    }

    // Unlike commit, this publishes even when no ghost text was pending, and hands the same update
    // to the caller.
    CommitLayerUpdate commitPending(const CommitReason& reason) {
        std::function<void()> retired;
        CommitLayerUpdate update;
        {
            std::lock_guard lock(mutex);
            retired = cancelDebounce();
            moveGhostIntoCommitted();
            update = makeUpdate(reason);
            publish(update);
        }
        if (retired) retired();
        return update;
    }
};

PunctuationCommitLayer::PunctuationCommitLayer(double debounceTimeout, platform::TextSet punctuationMarks,
                                               bool commitOnTimeout)
    : PunctuationCommitLayer(debounceTimeout, std::move(punctuationMarks), commitOnTimeout,
                             timerScheduler(platform::SerialQueue("com.halvenmoor.PunctuationCommitLayer"))) {}

PunctuationCommitLayer::PunctuationCommitLayer(double debounceTimeout, platform::TextSet punctuationMarks,
                                               bool commitOnTimeout, DebounceScheduler scheduler)
    : core_(std::make_shared<Core>(debounceTimeout, std::move(punctuationMarks), commitOnTimeout,
                                   std::move(scheduler))) {}

// A handler that has already locked its weak pointer keeps Core alive past this object; if it gets
// the mutex after this, it finds the counter changed and leaves.
PunctuationCommitLayer::~PunctuationCommitLayer() {
    std::function<void()> retired;
    {
        std::lock_guard lock(core_->mutex);
        retired = core_->cancelDebounce();
    }
    if (retired) retired();
}

double PunctuationCommitLayer::debounceTimeout() const { return core_->debounceTimeout; }
const platform::TextSet& PunctuationCommitLayer::punctuationMarks() const { return core_->punctuationMarks; }
bool PunctuationCommitLayer::commitOnTimeout() const { return core_->commitOnTimeout; }

std::string PunctuationCommitLayer::committedText() const {
    std::lock_guard lock(core_->mutex);
    return core_->committedText;
}

std::string PunctuationCommitLayer::ghostText() const {
    std::lock_guard lock(core_->mutex);
    return core_->ghostText;
}

// The text replaces the previous ghost text, and what is committed from it is appended. The next
// partial text should therefore start after the committed part; repeated words would be committed
// twice. With "Hi. How are" the committed text gains "Hi. " and the ghost text is "How are".
CommitLayerUpdate PunctuationCommitLayer::processPartialText(const std::string& text) {
    Core& core = *core_;
    std::function<void()> retired;
    CommitLayerUpdate update;
    {
        std::lock_guard lock(core.mutex);
        retired = core.cancelDebounce();

        std::optional<std::size_t> markIndex;
        std::vector<std::string_view> characters;
        if (!text.empty() && !core.punctuationMarks.empty()) {
            characters = platform::characters(text);
            // Searches from the end so that "A. B! C" is committed through the "!"; earlier marks
            // go along with it. The decrement inside the condition lets the unsigned index visit 0
            // without wrapping in the body.
            for (std::size_t index = characters.size(); index-- > 0;) {
                if (core.punctuationMarks.contains(std::string(characters[index]))) {
                    markIndex = index;
                    break;
                }
            }
        }
        if (markIndex) {
            const auto offsetOf = [&](std::size_t index) {
                return index < characters.size() ? static_cast<std::size_t>(characters[index].data() - text.data())
                                                 : text.size();
            };
            const std::size_t afterMark = *markIndex + 1;
            std::size_t rest = afterMark;
            while (rest < characters.size() && isWhitespaceCharacter(characters[rest])) ++rest;
            // Whitespace found after the mark is kept as it is; with none, as in "Yes.No", one
            // space is added, giving "Yes. " and "No".
            std::string separator = text.substr(offsetOf(afterMark), offsetOf(rest) - offsetOf(afterMark));
            if (separator.empty()) separator = " ";
            core.committedText += text.substr(0, offsetOf(afterMark));
            core.committedText += separator;
            core.ghostText = text.substr(offsetOf(rest));
            update = core.makeUpdate(CommitReason::punctuation(std::string(characters[*markIndex])));
        } else {
            core.ghostText = text;
            // The disarming above already moved the generation on; this arms the new timer.
            auto none = core.scheduleDebounce();
            if (none) none();
            update = core.makeUpdate(std::nullopt);
        }
        core.publish(update);
    }
    if (retired) retired();
    return update;
}

CommitLayerUpdate PunctuationCommitLayer::processEOU() { return core_->commitPending(CommitReason::endOfUtterance()); }

CommitLayerUpdate PunctuationCommitLayer::manualCommit() { return core_->commitPending(CommitReason::manualCommit()); }

void PunctuationCommitLayer::reset() {
    std::function<void()> retired;
    {
        std::lock_guard lock(core_->mutex);
        retired = core_->cancelDebounce();
        core_->committedText.clear();
        core_->ghostText.clear();
        core_->publish(core_->makeUpdate(std::nullopt));
    }
    if (retired) retired();
}

// Leaves the timer alone: one already armed reports to the new callback. The lock makes the swap
// wait for a callback that is still running.
void PunctuationCommitLayer::setUpdateCallback(UpdateCallback callback) {
    std::lock_guard lock(core_->mutex);
    core_->updateCallback = std::move(callback);
}

} // namespace halvenmoor
