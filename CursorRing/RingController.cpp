/*
 * Runs the life of the ring from opening to the chosen action. Both ways of opening meet in
 * `present`, which filters the actions, fills the model, places the panel and starts the timers;
 * `track` or the keys then move the highlight, and a drop, key or click ends in `run`. Every close
 * goes through `dismiss`, which undoes what `present` started. The remembered drag identities
 * outlive a close, and they stop the next move event of the same drag from opening the ring again.
 */
#include "CursorRing/RingController.hpp"

#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

#include "CursorRing/RingPanel.hpp"
#include "Platform/Log/Logger.hpp"

namespace cursorring {
namespace {

const platform::Logger& ringLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "DropRing");
    return log;
}

// One counter for the whole process, shared by all triggers and controllers that use the fallback
// identity. It is a plain integer, so it must stay on the main thread.
long long& ringFallbackCounter() {
    static long long counter = 1;
    return counter;
}

class QtRingTimer final : public RingTimer {
public:
    QtRingTimer(double seconds, bool repeats, std::function<void()> work) : timer_(new QTimer) {
        timer_->setSingleShot(!repeats);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(work));
        // Qt counts in whole milliseconds, so 0.05 s becomes 50 and 0.3 s becomes 300; rounding
        // avoids losing one to a fraction just below the whole number.
        timer_->start(static_cast<int>(std::lround(seconds * 1000)));
    }
    ~QtRingTimer() override { cancel(); }
    void cancel() override {
        // The destructor cancels too, so a second call must find the null pointer and stop here.
        if (!timer_) return;
        timer_->stop();
        // The timer may be the one whose timeout is running now.
        timer_->deleteLater();
        timer_ = nullptr;
    }

private:
    QTimer* timer_;
};

class QtRingClock final : public RingClock {
public:
    std::unique_ptr<RingTimer> after(double seconds, std::function<void()> work) override {
        return std::make_unique<QtRingTimer>(seconds, false, std::move(work));
    }
    std::unique_ptr<RingTimer> every(double seconds, std::function<void()> work) override {
        return std::make_unique<QtRingTimer>(seconds, true, std::move(work));
    }
    void post(std::function<void()> work) override {
        // The queued connection makes the work wait for a later turn of the event loop even when
        // it is posted from the main thread. A direct call would run it inside the caller.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<RingClock> qtRingClock() { return std::make_shared<QtRingClock>(); }

long long fallbackDragIdentity() { return ringFallbackCounter(); }
void advanceFallbackDragIdentity() { ++ringFallbackCounter(); }

RingController::RingController(RingSettings& settings, RingGeometry geometry, Actions actions, Perform perform,
                               RingEnvironment environment, QObject* parent)
    : QObject(parent), settings_(settings), model_(geometry), actions_(std::move(actions)), perform_(std::move(perform)),
      environment_(std::move(environment)) {
    // Fills every empty source here, so that the rest of the class can call the environment
    // without checking. `announcement` is public and may be cleared later, which is why `present`
    // does check it.
    if (!environment_.clock) environment_.clock = qtRingClock();
    if (!environment_.dragIdentity) environment_.dragIdentity = fallbackDragIdentity;
    if (!environment_.leftButtonDown)
        environment_.leftButtonDown = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    if (!environment_.screens) environment_.screens = ringScreens;
    if (!environment_.makePanel) environment_.makePanel = [](RingController& controller) { return makeRingPanel(controller); };
    announcement = [](const std::vector<RingAction>& shown) {
        QStringList titles;
        for (const auto& action : shown) titles << QString::fromStdString(action.title);
        return titles.join(QStringLiteral(", "));
    };
    QPointer<RingController> self(this);
    model_.choose = [self](int index) {
        if (self) self->choose(index);
    };
}

RingController::~RingController() {
    setClickMonitor(false);
    // The panel's view refers to the model: it goes first.
    panel_.reset();
}

QUrl RingController::markingFolders(const QUrl& url) {
    // Skipping URLs that are already marked saves a disk lookup and avoids a second slash.
    if (!url.isLocalFile() || ringHasDirectoryPath(url)) return url;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir()) return url;
    return QUrl::fromLocalFile(path + QLatin1Char('/'));
}

std::vector<RingAction> RingController::visibleActions(const QList<QUrl>& urls) const {
    if (urls.isEmpty()) return {};
    QList<QUrl> marked;
    for (const QUrl& url : urls) marked.push_back(markingFolders(url));
    // The marked copies serve the rules only; `present` keeps the list as it was given. An empty
    // `actions_` callback counts as no actions, so the ring stays closed.
    return RingFilter::visibleActions(actions_ ? actions_() : std::vector<RingAction>{}, marked, RingGeometry::maxSegments);
}

bool RingController::presentForDrag(QPointF point, const QList<QUrl>& urls) {
    const long long identity = environment_.dragIdentity();
    if (!settings_.isEnabled()) return false;
    // Three reasons to stay closed: the ring is already up, or this same drag had its ring closed,
    // or it was refused. With identity 5 in `closedDuringDrag_`, moves of drag 5 do nothing and
    // drag 6 may open.
    if (isPresented_ || closedDuringDrag_ == identity || rejectedDrag_ == identity) return false;
    if (present(point, urls, RingModel::Mode::drag)) return true;
    // Drag moves arrive in quick succession; remembering the refusal keeps each one from asking
    // for the actions and checking the files on disk again.
    rejectedDrag_ = identity;
    return false;
}

bool RingController::presentForChoice(QPointF point, const QList<QUrl>& urls) {
    // `present` doesn't test whether a ring is showing, so the old one must be closed first to
    // stop its timers and its button watch or click monitor.
    dismiss();
    return present(point, urls, RingModel::Mode::choice);
}

bool RingController::present(QPointF point, const QList<QUrl>& urls, RingModel::Mode mode) {
    auto shown = visibleActions(urls);
    // Leaves before any state changes, so a refused opening needs no clean-up.
    if (shown.empty()) return false;
    urls_ = urls;
    model_.setActions(shown);
    model_.setHighlighted(std::nullopt);
    model_.setMode(mode);
    model_.setShown(false);
    // The panel is made on the first successful opening and reused afterwards.
    if (!panel_) panel_ = environment_.makePanel(*this);

    const auto screens = environment_.screens();
    const RingGeometry& geometry = model_.geometry();
    const RingScreen* screen = screenContaining(point, screens);
    centre_ = screen ? geometry.centre(point, screen->visibleFrame) : point;
    // Non-zero only when the screen edge pushed the ring away from the pointer. A pointer at x =
    // 20 with the centre clamped to x = 150 starts at offset -130 and may already lie over a
    // segment.
    startPoint_ = point - centre_;
    // A drag that starts in the hub may highlight at once. One that starts outside it must first
    // move, see `track`; otherwise releasing straight away would run an action that nobody aimed
    // at.
    armed_ = mode == RingModel::Mode::choice ||
             std::hypot(startPoint_->x(), startPoint_->y()) < geometry.innerRadius;

    const double side = geometry.diameter();
    // The frame starts at its lowest x and y: a centre of (500, 400) and a diameter of 300 give
    // the origin (350, 250).
    panel_->setFrame(QRectF(centre_.x() - side / 2, centre_.y() - side / 2, side, side));
    panel_->setAllowsKey(mode == RingModel::Mode::choice);
    isPresented_ = true;
    if (mode == RingModel::Mode::drag) {
        panel_->orderFrontRegardless();
        startButtonWatch();
    } else {
        panel_->makeKeyAndOrderFront();
        setClickMonitor(true);
    }
    QPointer<RingController> self(this);
    // Showing is left to a later turn so that the panel first comes up in its not-shown state. The
    // ring may have closed by then, hence the check.
    environment_.clock->post([self] {
        if (self && self->isPresented_) self->model_.setShown(true);
    });
    // Qt has no request for an announcement to assistive technology: the log keeps it.
    lastAnnouncement_ = announcement ? announcement(shown) : QString();
    ringLog().info("Drop ring opened: %s", lastAnnouncement_.toUtf8().constData());
    timeout_ = environment_.clock->after(timeoutSeconds, [self] {
        if (!self) return;
        // Recording the identity keeps a ring that timed out from reopening on the next move of
        // the same drag. Choice mode has no drag to remember.
        if (self->isPresented_ && self->model_.mode() == RingModel::Mode::drag)
            self->closedDuringDrag_ = self->environment_.dragIdentity();
        self->dismiss();
    });
    return true;
}

void RingController::dismiss() {
    if (!isPresented_) return;
    // Cleared before anything else, so a call that comes back in during the clean-up returns at
    // the check above.
    isPresented_ = false;
    if (timeout_) timeout_->cancel();
    // This may run inside the timeout's own callback. The Qt timer survives until control returns
    // to the event loop, because `cancel` defers its deletion.
    timeout_.reset();
    setClickMonitor(false);
    if (buttonWatch_) buttonWatch_->cancel();
    buttonWatch_.reset();
    if (panel_) panel_->orderOut();
    model_.setHighlighted(std::nullopt);
    model_.setShown(false);
    urls_.clear();
}

std::optional<int> RingController::track(QPointF offset) {
    if (!isPresented_) return std::nullopt;
    const RingGeometry& geometry = model_.geometry();
    // Leaving the margin closes the ring in drag mode only; in choice mode `closeForThisDrag` does
    // nothing and the result is merely no segment.
    if (std::hypot(offset.x(), offset.y()) > geometry.outerRadius + geometry.margin) {
        closeForThisDrag();
        return std::nullopt;
    }
    if (!armed_ && startPoint_) {
        const QPointF moved = offset - *startPoint_;
        // Measured from the starting offset, not from the centre: from (-130, 0), reaching (-126,
        // 3) is a move of 5 and not enough, while (-122, 0) is 8 and arms the ring. Once armed, it
        // stays so until the next opening.
        if (std::hypot(moved.x(), moved.y()) > 6) armed_ = true;
    }
    std::optional<int> target;
    if (armed_) target = geometry.segment(offset, static_cast<int>(model_.actions().size()));
    if (target != model_.highlighted()) model_.setHighlighted(target);
    return target;
}

bool RingController::performDrop(const QList<QUrl>& urls) {
    const auto highlighted = model_.highlighted();
    if (isPresented_ && !urls.isEmpty() && highlighted && *highlighted >= 0 &&
        *highlighted < static_cast<int>(model_.actions().size())) {
        // Copied because `run` closes the ring first, and the action must not depend on the model
        // after that.
        const RingAction action = model_.actions()[static_cast<std::size_t>(*highlighted)];
        run(action, urls);
        return true;
    }
    // A drop in the hub, or one without files, closes the ring and reports that nothing ran.
    dismiss();
    return false;
}

void RingController::closeForThisDrag() {
    if (!isPresented_ || model_.mode() != RingModel::Mode::drag) return;
    closedDuringDrag_ = environment_.dragIdentity();
    dismiss();
}

bool RingController::handleKey(int key) {
    if (!isPresented_ || model_.mode() == RingModel::Mode::drag) return false;
    const int count = static_cast<int>(model_.actions().size());
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing highlighted the key is still consumed, and the ring stays open.
        if (const auto highlighted = model_.highlighted()) choose(*highlighted);
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        model_.setHighlighted(RingGeometry::step(model_.highlighted(), false, count));
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        model_.setHighlighted(RingGeometry::step(model_.highlighted(), true, count));
        return true;
    default:
        return false;
    }
}

void RingController::choose(int index) {
    if (!isPresented_ || index < 0 || index >= static_cast<int>(model_.actions().size())) return;
    const RingAction action = model_.actions()[static_cast<std::size_t>(index)];
    // `dismiss` clears `urls_`, and `run` dismisses before it uses its list; passing the member by
    // reference would hand the action an empty one.
    const QList<QUrl> urls = urls_;
    run(action, urls);
}

void RingController::run(const RingAction& action, const QList<QUrl>& urls) {
    dismiss();
    QPointer<RingController> self(this);
    // Posted so that the action starts after the current drop, key or click handler has returned.
    // The lambda owns its copies of the action and the files.
    environment_.clock->post([self, action, urls] {
        if (self && self->perform_) self->perform_(action, urls);
    });
}

void RingController::startButtonWatch() {
    if (buttonWatch_) buttonWatch_->cancel();
    QPointer<RingController> self(this);
    // Polls 20 times a second to notice a release that reaches no drop handler here, such as one
    // over another application.
    buttonWatch_ = environment_.clock->every(0.05, [self] {
        if (self) self->buttonWatchTick();
    });
}

void RingController::buttonWatchTick() {
    if (!isPresented_ || model_.mode() == RingModel::Mode::choice) {
        if (buttonWatch_) buttonWatch_->cancel();
        return;
    }
    if (environment_.leftButtonDown()) return;
    // Stops polling at the first release, so the identity moves on once and not on each later
    // tick.
    buttonWatch_->cancel();
    advanceFallbackDragIdentity();
    // A drop on the panel gets the time to run its action first.
    QPointer<RingController> self(this);
    // The mode and presentation are checked again when the 0.3 s are over, since a drop may have
    // closed the ring meanwhile.
    releaseDelay_ = environment_.clock->after(0.3, [self] {
        if (self && self->isPresented_ && self->model_.mode() == RingModel::Mode::drag) self->dismiss();
    });
}

void RingController::setClickMonitor(bool on) {
    // Switching to the current state does nothing, so `dismiss` can call this in drag mode, where
    // the monitor was never on.
    if (on == clickMonitor_ || !QCoreApplication::instance()) return;
    clickMonitor_ = on;
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool RingController::eventFilter(QObject* watched, QEvent* event) {
    if (clickMonitor_ && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const bool button = press->button() == Qt::LeftButton || press->button() == Qt::RightButton;
        // Qt delivers a press to the window first, then to the widget: the window decides.
        if (button && watched->isWindowType() && !(panel_ && panel_->owns(watched))) dismiss();
    }
    // The press is never consumed: a click outside closes the ring and still reaches what was
    // clicked.
    return false;
}

} // namespace cursorring
