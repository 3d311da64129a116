/*
 * Replaces time, the window and the drag state around a ring controller, so a test decides when
 * anything happens. DragWorld bundles the three and hands the controller an environment whose
 * callbacks read the test's fields at each call. Work the controller schedules waits in HandClock
 * until the test calls advance or runPosted. What the controller asks of its panel ends up in a
 * PanelLog, which the world owns and which therefore can be read after the panel is gone. The
 * callbacks point into the world, so it must outlive the controller and must not move.
 */
#pragma once
// A hand-driven clock, a panel that records what the controller asked of it, and the drag state a
// test sets, for driving the ring controller without a display.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "CursorRing/RingController.hpp"

namespace cursorring::testing {

class HandClock : public RingClock {
public:
    struct Entry {
        double due;
        // Zero marks a timer that fires once; a positive value is the repeat period.
        double interval;
        std::function<void()> work;
        bool cancelled = false;
    };
    class Timer : public RingTimer {
    public:
        explicit Timer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        // Only sets a flag on the entry shared with the clock, so a callback may cancel its own
        // timer while it runs. Destroying the handle does not cancel.
        void cancel() override { entry_->cancelled = true; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    std::unique_ptr<RingTimer> after(double seconds, std::function<void()> work) override {
        return add(seconds, 0, std::move(work));
    }
    std::unique_ptr<RingTimer> every(double seconds, std::function<void()> work) override {
        return add(seconds, seconds, std::move(work));
    }
    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }

    /// Runs what was posted, in order (and what that posts).
    void runPosted() {
        while (!posted.empty()) {
            // Taken out of the queue before it runs, because the work may post more and so
            // reallocate the vector.
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
        }
    }
    /// Moves time on, firing due timers in order, and runs what they post.
    void advance(double seconds) {
        const double end = now + seconds;
        for (;;) {
            // Shared ownership keeps the entry alive and the pointer valid if its work adds timers
            // to the list.
            std::shared_ptr<Entry> next;
            // Picks the earliest due entry; on a tie the one added first wins. The 1e-9 absorbs
            // rounding in sums of seconds.
            for (const auto& entry : entries)
                if (!entry->cancelled && entry->due <= end + 1e-9 && (!next || entry->due < next->due)) next = entry;
            if (!next) break;
            // Time stands at the due moment while the work runs, so a timer started there counts
            // from then and can still fire within this same advance.
            now = next->due;
            if (next->interval > 0)
                next->due += next->interval;
            else
                next->cancelled = true;
            next->work();
            runPosted();
        }
        now = end;
        runPosted();
    }
    std::size_t pendingTimers() const {
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e->cancelled; }));
    }

    double now = 0;
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::function<void()>> posted;

private:
    std::unique_ptr<RingTimer> add(double seconds, double interval, std::function<void()> work) {
        auto entry = std::make_shared<Entry>(Entry{now + seconds, interval, std::move(work)});
        entries.push_back(entry);
        return std::make_unique<Timer>(entry);
    }
};

struct PanelLog {
    QRectF frame;
    bool allowsKey = false;
    bool visible = false;
    bool key = false;
    int shown = 0;
    int made = 0;
};

class RecordingPanel : public RingPanelControl {
public:
    explicit RecordingPanel(PanelLog& log) : log_(log) { ++log_.made; }
    void setFrame(const QRectF& frame) override { log_.frame = frame; }
    void setAllowsKey(bool allows) override { log_.allowsKey = allows; }
    void orderFrontRegardless() override {
        log_.visible = true;
        // Shown without the keyboard, which is how a test tells this from the call below.
        log_.key = false;
        ++log_.shown;
    }
    void makeKeyAndOrderFront() override {
        log_.visible = true;
        log_.key = true;
        ++log_.shown;
    }
    void orderOut() override { log_.visible = false; }
    bool owns(const QObject*) const override { return false; }

private:
    PanelLog& log_;
};

/// What the controller sees of the world, set by the test.
struct DragWorld {
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    long long identity = 1;
    bool buttonDown = true;
    std::vector<RingScreen> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 776)}};
    PanelLog panel;

    RingEnvironment environment() {
        RingEnvironment environment;
        environment.clock = clock;
        environment.dragIdentity = [this] { return identity; };
        environment.leftButtonDown = [this] { return buttonDown; };
        environment.screens = [this] { return screens; };
        environment.makePanel = [this](RingController&) { return std::make_unique<RecordingPanel>(panel); };
        return environment;
    }
};

} // namespace cursorring::testing
