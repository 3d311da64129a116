#pragma once
// The windowed application: the document controller's signals, the menus, the window registry
// with the review window group, the launch work bound to each review window's content, the
// recording and transcription controls bound to the controller, the quit path (also for SIGTERM
// and SIGINT), the tray item, the call detector's hooks and the drop ring on the windows that take
// dropped files.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "VellacordApp/Shell/LaunchWork.hpp"
#include "VellacordApp/Shell/QuitController.hpp"
#include "VellacordApp/Shell/RecordingSession.hpp"
#include "VellacordApp/Views/SettingsWindow.hpp"

class QMessageBox;
class QWidget;

namespace platform {
class MainQueue;
struct UpdateRelease;
}

namespace vellacord {
class AppModel;
class BackgroundWork;
class DictationService;
}

namespace vellacord::app {

class AppCommands;
class ModelSignals;
class ReviewWindow;
class RingHost;
class Tray;
class UnixSignals;
class WindowRegistry;

class Application {
public:
    struct Options {
        std::vector<std::string> arguments;
        std::optional<std::string> openVariable;
        LaunchWork::Steps launchSteps;
        QuitController::Options quit;
        /// Show the tray item when a tray host is there.
        bool tray = true;
        /// Turn SIGTERM and SIGINT into the quit path.
        bool unixSignals = true;
        /// What the Settings window binds to; empty: no Settings window.
        std::function<SettingsWindow::Services()> settingsServices;
        /// A manual update check; empty when the build has no updater.
        std::function<void()> checkForUpdates;
        /// The dictation service the tray item drives and shows; none: dictation stays disabled.
        std::shared_ptr<DictationService> dictation;
        /// Where the controller's waiting work runs (its background seam). The application's end
        /// cancels the controller's work and waits for it, before the windows go.
        std::shared_ptr<BackgroundWork> background;
    };

    Application(std::shared_ptr<AppModel> model, std::shared_ptr<platform::MainQueue> mainQueue, Options options);
    ~Application();

    /// Opens the first review window and the tray item.
    void start();
    /// Cancels what the controller runs in the background and waits for it (also when the
    /// application ends).
    void stopBackgroundWork();
    /// A new review window.
    ReviewWindow* openReviewWindow();
    /// Runs `plugIn` on every review window opened from now on (the export sheet and the summary
    /// panel connect themselves this way: ReviewWindow::connectExport / connectSummary).
    void addReviewWindowPlugIn(std::function<void(ReviewWindow&)> plugIn);
    /// Opens (or raises) the Settings window on its first tab.
    SettingsWindow* openSettings();

    AppModel& model() const { return *model_; }
    ModelSignals& modelSignals() const { return *signals_; }
    AppCommands& commands() const { return *commands_; }
    WindowRegistry& windows() const { return *windows_; }
    QuitController& quitController() const { return *quit_; }
    LaunchWork& launchWork() const { return *launch_; }
    /// The drop ring, over the review, batch OCR and queue windows.
    RingHost& ring() const { return *ring_; }
    /// True when the tray item shows (closing the last window then keeps the process).
    bool trayShows() const { return trayShows_; }

private:
    /// The "Batch OCR" window over the shared batch OCR model, and the ring service's window hook.
    void registerOCRWindow();
    /// The tray item's dictation state from the service.
    void updateTray();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<platform::MainQueue> mainQueue_;
    Options options_;
    QObject owner_;
    std::unique_ptr<ModelSignals> signals_;
    std::unique_ptr<RingHost> ring_;
    std::unique_ptr<WindowRegistry> windows_;
    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<QuitController> quit_;
    std::unique_ptr<LaunchWork> launch_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<UnixSignals> signalsPipe_;
    /// Turns closing the last window into a quit request.
    std::unique_ptr<QObject> lastWindowGuard_;
    bool trayShows_ = false;
    std::optional<std::size_t> dictationObserver_;
    std::vector<std::function<void(ReviewWindow&)>> reviewWindowPlugIns_;
};

/// The notice of a newer release: its version (from the update feed) and the running one, and
/// the release's page as a link when the feed gives one. With a link the box is markup and the
/// versions are escaped; without one it is plain text.
std::unique_ptr<QMessageBox> makeUpdateFoundBox(const platform::UpdateRelease& release, const std::string& currentVersion,
                                                QWidget* parent);

/// The entry point of the windowed application: makes the Qt application, the main queue and
/// the controller, runs the event loop and returns the process's exit status. Without a display
/// it says so and returns 1.
int runApplication(int argc, char** argv);

} // namespace vellacord::app
