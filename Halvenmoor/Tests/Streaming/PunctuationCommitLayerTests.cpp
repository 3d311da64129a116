// The punctuation commit layer: commits at marks, ghost text, the joining rules, and the
// debounce timer, fired by hand (including a stale timer whose cancellation came too late) and
// once for real.

#include "Halvenmoor/ASR/Streaming/CommitLayer/PunctuationCommitLayer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace halvenmoor {
namespace {

using std::chrono::nanoseconds;

/// Timers the test fires by hand; a fired action runs even when it was cancelled, as a timer
/// whose cancellation arrives too late would.
struct HandTimers {
    // The flag is shared with the cancel function handed to the layer, so it stays valid when the
    // vector grows and moves its elements. Nothing here consults it before an action runs; the
    // tests only read it.
    struct Armed {
        nanoseconds delay;
        std::function<void()> action;
        std::shared_ptr<bool> cancelled;
    };
    std::vector<Armed> armed;

    PunctuationCommitLayer::DebounceScheduler scheduler() {
        // The returned scheduler keeps a pointer to this object, so the timers must outlive the
        // layer that uses them. The tests declare them before the layer for that reason.
        return [this](nanoseconds delay, std::function<void()> action) -> std::function<void()> {
            auto cancelled = std::make_shared<bool>(false);
            armed.push_back({delay, std::move(action), cancelled});
            return [cancelled] { *cancelled = true; };
        };
    }
};

struct Recorded {
    std::vector<CommitLayerUpdate> updates;
    // The callback also holds a plain pointer to its recorder, which has to live as long as the
    // layer may report.
    PunctuationCommitLayer::UpdateCallback callback() {
        return [this](const CommitLayerUpdate& update) { updates.push_back(update); };
    }
};

// The last mark is the ideographic full stop, three bytes in UTF-8, so marks have to be matched as
// text and not as single chars.
platform::TextSet sentenceMarks() { return {".", "?", "!", "\u3002"}; }

TEST(PunctuationCommitLayer, PartialTextsCommitThroughTheLastMark) {
    struct Case {
        const char* text;
        platform::TextSet marks;
        const char* committed;
        const char* ghost;
        std::optional<CommitReason> reason;
        bool armsTimer;
    };
    // The text is split after the last mark, and white space behind it goes with the committed
    // part: "Wait...  then" keeps both spaces. Where none follows, one space is added, as for
    // "Done.". The reason names the last mark, "!" in "Really? Yes! and". Without a match the
    // whole text stays ghost text and a timer is armed, even for an empty text or an empty set of
    // marks.
    const std::vector<Case> cases{
        {"Hello world. How", sentenceMarks(), "Hello world. ", "How", CommitReason::punctuation("."), false},
        {"Done.", sentenceMarks(), "Done. ", "", CommitReason::punctuation("."), false},
        {"Wait...  then", sentenceMarks(), "Wait...  ", "then", CommitReason::punctuation("."), false},
        {"Really? Yes! and", sentenceMarks(), "Really? Yes! ", "and", CommitReason::punctuation("!"), false},
        {"\u4f60\u597d\u3002\u518d", sentenceMarks(), "\u4f60\u597d\u3002 ", "\u518d",
         CommitReason::punctuation("\u3002"), false},
        {"no mark yet", sentenceMarks(), "", "no mark yet", std::nullopt, true},
        {"a. b", {}, "", "a. b", std::nullopt, true},
        {"", sentenceMarks(), "", "", std::nullopt, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        HandTimers timers;
        Recorded recorded;
        // A fresh layer for each case keeps the committed text of one from being carried into the
        // next.
        PunctuationCommitLayer layer(0.5, test.marks, true, timers.scheduler());
        layer.setUpdateCallback(recorded.callback());
        const auto update = layer.processPartialText(test.text);
        EXPECT_EQ(update.committedText, test.committed);
        EXPECT_EQ(update.ghostText, test.ghost);
        EXPECT_EQ(update.totalText, std::string(test.committed) + test.ghost);
        EXPECT_EQ(update.lastCommitReason, test.reason);
        // A commit at a mark arms no timer even when ghost text such as "How" is left over.
        EXPECT_EQ(timers.armed.size(), test.armsTimer ? 1u : 0u);
        ASSERT_EQ(recorded.updates.size(), 1u);
        EXPECT_EQ(recorded.updates[0].totalText, update.totalText) << "the callback sees the same update";
    }
}

TEST(PunctuationCommitLayer, EndOfUtteranceManualCommitAndReset) {
    HandTimers timers;
    Recorded recorded;
    PunctuationCommitLayer layer(0.5, sentenceMarks(), false, timers.scheduler());
    layer.setUpdateCallback(recorded.callback());

    // The timer option is off in this test, so pending text is committed only by a mark, an end of
    // utterance or a manual commit.
    layer.processPartialText("hello world");
    auto update = layer.processEOU();
    EXPECT_EQ(update.committedText, "hello world");
    EXPECT_EQ(update.ghostText, "");
    EXPECT_EQ(update.lastCommitReason, CommitReason::endOfUtterance());

    update = layer.processPartialText("how are you");
    EXPECT_EQ(update.totalText, "hello worldhow are you") << "the total inserts no separator";
    update = layer.manualCommit();
    EXPECT_EQ(update.committedText, "hello world how are you") << "a commit joins with one space";
    EXPECT_EQ(update.lastCommitReason, CommitReason::manualCommit());

    update = layer.processEOU();
    EXPECT_EQ(update.committedText, "hello world how are you") << "nothing pending: still reported";
    EXPECT_EQ(update.totalText, update.committedText);
    EXPECT_EQ(update.lastCommitReason, CommitReason::endOfUtterance());

    // "Fine. " ends in a mark and is appended directly to "how are you", without a joining space.
    // "then" has no mark and waits as ghost text until the manual commit.
    layer.processPartialText("Fine. ");
    layer.processPartialText("then");
    EXPECT_EQ(layer.manualCommit().committedText, "hello world how are youFine. then")
        << "a punctuation commit appends as it stands; a committed text ending in white space gets no extra space";

    layer.reset();
    ASSERT_FALSE(recorded.updates.empty());
    const auto& last = recorded.updates.back();
    EXPECT_EQ(last.committedText, "");
    EXPECT_EQ(last.ghostText, "");
    EXPECT_EQ(last.totalText, "");
    EXPECT_EQ(last.lastCommitReason, std::nullopt);
    // Five partial texts, two ends of utterance, two manual commits and the reset would be ten,
    // but only four partial texts are sent, which makes nine.
    EXPECT_EQ(recorded.updates.size(), 9u) << "one callback per operation";
    EXPECT_TRUE(timers.armed.empty()) << "without commitOnTimeout no timer is armed";
}

TEST(PunctuationCommitLayer, DebounceCommitsOnlyForTheNewestPartialText) {
    HandTimers timers;
    Recorded recorded;
    // Held by pointer so that the test can destroy the layer while one of its timers is still
    // armed.
    auto layer = std::make_unique<PunctuationCommitLayer>(0.25, sentenceMarks(), true, timers.scheduler());
    layer->setUpdateCallback(recorded.callback());

    layer->processPartialText("one");
    ASSERT_EQ(timers.armed.size(), 1u);
    // 0.25 seconds are 250000000 nanoseconds.
    EXPECT_EQ(timers.armed[0].delay, nanoseconds(250000000));
    layer->processPartialText("one two");
    ASSERT_EQ(timers.armed.size(), 2u);
    EXPECT_TRUE(*timers.armed[0].cancelled) << "a newer partial text disarms the older timer";

    // Cancelling alone is not enough, since a timer may already be running its action. The layer
    // has to recognise the action as outdated; otherwise "one two" would be committed too early.
    timers.armed[0].action(); // the old timer fires although it was cancelled
    EXPECT_EQ(recorded.updates.size(), 2u) << "a stale timer never commits";
    EXPECT_EQ(layer->ghostText(), "one two");

    timers.armed[1].action();
    ASSERT_EQ(recorded.updates.size(), 3u);
    EXPECT_EQ(recorded.updates[2].committedText, "one two");
    EXPECT_EQ(recorded.updates[2].ghostText, "");
    EXPECT_EQ(recorded.updates[2].lastCommitReason, CommitReason::debounceTimeout());
    timers.armed[1].action();
    EXPECT_EQ(recorded.updates.size(), 3u) << "nothing left to commit: no update";

    // The end of utterance has already committed "three", so the two calls bring the count from
    // three to five and the late timer must add nothing.
    layer->processPartialText("three");
    layer->processEOU();
    timers.armed[2].action();
    EXPECT_EQ(recorded.updates.size(), 5u) << "an end of utterance disarms the timer";

    layer->processPartialText("four");
    auto orphan = timers.armed[3].action;
    // This destroys the layer through its pointer; it is not the layer's own reset, which would
    // send an update. The sixth and last update is therefore the one for "four".
    layer.reset();
    orphan(); // the layer is gone: the timer holds it only weakly
    EXPECT_EQ(recorded.updates.size(), 6u);
}

TEST(PunctuationCommitLayer, ARealTimerCommitsThePendingText) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<CommitLayerUpdate> updates;
    // No scheduler is passed, so the layer uses its own timer, here of 20 ms. The mutex, the
    // condition variable and the list are declared first because the callback refers to them and
    // they must outlive the layer.
    PunctuationCommitLayer layer(0.02, sentenceMarks(), true);
    layer.setUpdateCallback([&](const CommitLayerUpdate& update) {
        std::lock_guard lock(mutex);
        updates.push_back(update);
        arrived.notify_all();
    });
    // Called before the mutex is taken: the callback for this partial text runs within the call
    // and locks the same mutex, which is not recursive.
    layer.processPartialText("pending words");
    std::unique_lock lock(mutex);
    // The first update belongs to the partial text and the second to the timer. The predicate also
    // covers a timer that fired before the wait began, and 30 seconds is only the limit for a slow
    // machine.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return updates.size() >= 2; }));
    EXPECT_EQ(updates[1].committedText, "pending words");
    EXPECT_EQ(updates[1].lastCommitReason, CommitReason::debounceTimeout());
}

TEST(PunctuationCommitLayer, RefusesADebounceTimeoutThatCannotBeCounted) {
    // In nanoseconds 2.0e10 seconds are 2.0e19, more than 2^64 (about 1.845e19), while the 1.8e10
    // accepted below is 1.8e19 and fits. NaN needs a check of its own kind, because it compares
    // false with both limits.
    for (const double timeout : {-0.001, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 2.0e10}) {
        EXPECT_THROW(PunctuationCommitLayer(timeout, sentenceMarks(), true), std::invalid_argument) << timeout;
    }
    try {
        PunctuationCommitLayer(-1.5, sentenceMarks(), true);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("debounceTimeout"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("-1.5"), std::string::npos);
    }
    // Zero is the lowest accepted timeout; only values below it are refused as negative.
    EXPECT_NO_THROW(PunctuationCommitLayer(0.0, sentenceMarks(), true));
    EXPECT_NO_THROW(PunctuationCommitLayer(1.8e10, sentenceMarks(), true)) << "the largest range still fits";
}

} // namespace
} // namespace halvenmoor
