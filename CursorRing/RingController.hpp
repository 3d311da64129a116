#pragma once
// The one drop ring of an application: decides whether the ring may open for the dragged files,
// picks the actions to show (at most eight), places the floating panel at the pointer, follows the
// pointer over the segments, runs the chosen action after the ring has gone and closes again.
//
// Two modes: `drag` (opened during a drag of files, chosen by dropping on a segment) and `choice`
// (opened for given files, chosen by key or click). A drag is known by its identity, a number
// that changes with every new drag: a ring closed during a drag, or refused because no action took
// its files, does not open again for it. Everything runs on the main thread; every callback the
// controller leaves behind holds it weakly.
//
// Points are in ring coordinates (RingScreens.hpp: origin bottom left, y up).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "CursorRing/RingAction.hpp"
#include "CursorRing/RingGeometry.hpp"
#include "CursorRing/RingModel.hpp"
#include "CursorRing/RingScreens.hpp"
#include "CursorRing/RingSettings.hpp"

namespace cursorring {

class RingController;

/// A pending timer; cancelling twice does nothing.
class RingTimer {
public:
    virtual ~RingTimer() = default;
    virtual void cancel() = 0;
};

/// Timers and later turns of the main queue.
class RingClock {
public:
    virtual ~RingClock() = default;
    virtual std::unique_ptr<RingTimer> after(double seconds, std::function<void()> work) = 0;
    virtual std::unique_ptr<RingTimer> every(double seconds, std::function<void()> work) = 0;
    virtual void post(std::function<void()> work) = 0;
};

/// Qt's timers on the main thread's event loop.
std::shared_ptr<RingClock> qtRingClock();

/// The window the ring is shown in, as the controller drives it.
class RingPanelControl {
public:
    virtual ~RingPanelControl() = default;
    /// Moves the panel to `frame` (ring coordinates) without showing it.
    virtual void setFrame(const QRectF& frame) = 0;
    virtual void setAllowsKey(bool allows) = 0;
    /// Shows the panel on top without taking the focus.
    virtual void orderFrontRegardless() = 0;
    /// Shows the panel and gives it the keyboard.
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    /// True when `object` belongs to the panel (a click on it).
    virtual bool owns(const QObject* object) const = 0;
};

/// How the real panel looks.
struct RingPanelStyle {
    /// The icon for an action's symbol name; empty: the theme's icon of that name.
    std::function<QIcon(const std::string& symbol)> iconProvider;
    /// Show the ring at once, without growing and fading in.
    bool reduceMotion = false;
    /// Higher-contrast outlines.
    bool increasedContrast = false;
    /// The highlighted segment's fill; invalid: the palette's highlight.
    QColor accent;
    /// A compositor runs, so the panel may be see-through; without one the panel is cut to a
    /// disc instead.
    bool translucent = true;
};

/// Where the controller learns about the world. Every empty member gets the real source.
struct RingEnvironment {
    std::shared_ptr<RingClock> clock;
    /// The identity of the current drag (changes with every new drag).
    std::function<long long()> dragIdentity;
    /// Whether the left mouse button is down.
    std::function<bool()> leftButtonDown;
    std::function<std::vector<RingScreen>()> screens;
    std::function<std::unique_ptr<RingPanelControl>(RingController&)> makePanel;
};

/// The drag identity where nothing better is known: a counter moved on by every drop the ring or a
/// window with the in-window trigger receives and by every release of the button the ring sees.
long long fallbackDragIdentity();
void advanceFallbackDragIdentity();

class RingController : public QObject {
    Q_OBJECT
public:
    using Actions = std::function<std::vector<RingAction>()>;
    using Perform = std::function<void(const RingAction& action, const QList<QUrl>& urls)>;

    RingController(RingSettings& settings, RingGeometry geometry, Actions actions, Perform perform,
                   RingEnvironment environment = {}, QObject* parent = nullptr);
    ~RingController() override;

    RingSettings& settings() const { return settings_; }
    RingModel& model() { return model_; }
    const RingGeometry& geometry() const { return model_.geometry(); }

    /// The text announced when the ring opens; by default the titles joined with ", ".
    std::function<QString(const std::vector<RingAction>&)> announcement;
    /// Seconds after opening at which the ring closes by itself.
    double timeoutSeconds = 10.0;
    /// How the panel looks; read when the panel is first made.
    RingPanelStyle panelStyle;

    /// Opens the ring in drag mode at `point` for the dragged files; false when it did not open
    /// (switched off, already shown, a drag closed or refused before, or no action takes them).
    bool presentForDrag(QPointF point, const QList<QUrl>& urls);
    /// Closes a shown ring, then opens in choice mode (whatever the settings say).
    bool presentForChoice(QPointF point, const QList<QUrl>& urls);
    void dismiss();
    bool isPresented() const { return isPresented_; }
    RingModel::Mode mode() const { return model_.mode(); }

    /// The URL with a directory marker when it names a folder on disk; otherwise unchanged.
    static QUrl markingFolders(const QUrl& url);

    // Called by the panel and its view.
    /// The pointer's offset from the ring's centre (y up) during a drag; the highlighted segment.
    std::optional<int> track(QPointF offset);
    /// A drop on the panel: runs the highlighted action with the dropped files.
    bool performDrop(const QList<QUrl>& urls);
    /// A drag leaving the panel: closes the ring for the rest of this drag.
    void closeForThisDrag();
    /// Keys in choice mode (Qt key codes); false when not handled.
    bool handleKey(int key);
    /// A click on segment `index` (choice and drag mode alike).
    void choose(int index);

    /// The identity of the current drag.
    long long currentDragIdentity() const { return environment_.dragIdentity(); }
    /// The panel, once made.
    RingPanelControl* panel() const { return panel_.get(); }
    /// The centre of the shown ring (ring coordinates).
    QPointF centre() const { return centre_; }
    /// What the last opening announced.
    const QString& lastAnnouncement() const { return lastAnnouncement_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<RingAction> visibleActions(const QList<QUrl>& urls) const;
    bool present(QPointF point, const QList<QUrl>& urls, RingModel::Mode mode);
    void run(const RingAction& action, const QList<QUrl>& urls);
    void startButtonWatch();
    void buttonWatchTick();
    void setClickMonitor(bool on);

    RingSettings& settings_;
    RingModel model_;
    Actions actions_;
    Perform perform_;
    RingEnvironment environment_;
    std::unique_ptr<RingPanelControl> panel_;
    QList<QUrl> urls_;
    std::unique_ptr<RingTimer> timeout_;
    bool clickMonitor_ = false;
    std::unique_ptr<RingTimer> buttonWatch_;
    std::unique_ptr<RingTimer> releaseDelay_;
    std::optional<long long> closedDuringDrag_;
    std::optional<long long> rejectedDrag_;
    std::optional<QPointF> startPoint_;
    bool armed_ = false;
    bool isPresented_ = false;
    QPointF centre_;
    QString lastAnnouncement_;
};

} // namespace cursorring
