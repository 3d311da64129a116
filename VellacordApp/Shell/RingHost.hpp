#pragma once
// The application's drop ring: its settings ("cursorRing.enabled", "cursorRing.modifier"), the one
// ring controller with the application's geometry (34, 112, 24), the ring service's actions and
// what they do, the in-window trigger on the review, batch OCR and queue windows, and on X11 the
// global trigger for drags in other programs. Made by the application; main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QUrl>

class QWidget;

namespace cursorring {
class GlobalDragTrigger;
class RingController;
class RingSettings;
class X11DragSession;
struct RingAction;
} // namespace cursorring

namespace platform {
class UserDefaults;
}

namespace vellacord {
class AppModel;
}

namespace vellacord::app {

class RingHost {
public:
    using PlainDrop = std::function<void(const std::vector<std::filesystem::path>& files)>;

    /// `model` is what the actions and plain drops act on.
    RingHost(AppModel& model, platform::UserDefaults& defaults);
    ~RingHost();

    cursorring::RingSettings& settings() const { return *settings_; }
    /// The ring controller, made on first use (on X11 it learns drags from the X server).
    cursorring::RingController& controller();
    /// Starts the global trigger; without an X11 display there is none, and the log says so.
    void start();
    bool globalTriggerRunning() const;

    /// Applies the in-window trigger to `view`; a plain drop goes to `plainDrop`, by default the
    /// ring service's routing.
    void applyTo(QWidget* view, PlainDrop plainDrop = {});

    /// The ring service's actions for the application's state now.
    std::vector<cursorring::RingAction> currentActions() const;
    /// Runs an action on dropped files (called after the ring has gone).
    void perform(const cursorring::RingAction& action, const QList<QUrl>& urls) const;

    /// Dropped URLs as paths, folders with their trailing "/".
    static std::vector<std::filesystem::path> paths(const QList<QUrl>& urls);

private:
    AppModel& model_;
    std::unique_ptr<cursorring::RingSettings> settings_;
    std::unique_ptr<cursorring::X11DragSession> session_;
    std::unique_ptr<cursorring::RingController> controller_;
    std::unique_ptr<cursorring::GlobalDragTrigger> trigger_;
};

} // namespace vellacord::app
