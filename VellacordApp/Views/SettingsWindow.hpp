#pragma once
// The Settings window: a 600 by 560 tab dialog whose tabs bind straight to the user's settings
// and to the shared settings services, so every change takes effect at once and survives a
// restart. Tabs: Models, Dictation (when the dictation window provides it), AI apps, Calls,
// Watch folder, Drag ring (when the application's drop ring is given), Updates.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class QTabWidget;

namespace cursorring {
class RingSettings;
}

namespace platform {
class UserDefaults;
}

namespace vellacord {
class AppModel;
class ModelManager;
class StorageManager;
class UpdaterService;
class WatchFolderService;
} // namespace vellacord

namespace vellacord::app {

class SettingsWindow : public QWidget {
public:
    struct Services {
        AppModel* app = nullptr;
        ModelManager* models = nullptr;
        StorageManager* storage = nullptr;
        WatchFolderService* watchFolder = nullptr;
        UpdaterService* updates = nullptr;
        platform::UserDefaults* defaults = nullptr;
        /// The drop ring's settings; none: no Drag ring tab.
        cursorring::RingSettings* dragRing = nullptr;
        /// Starts (true) or stops (false) call detection.
        std::function<void(bool ask)> callDetection;
        /// Whether the desktop refuses Vellacord's notifications.
        std::function<bool()> notificationsBlocked;
        /// Whether a batch OCR run is in progress.
        std::function<bool()> ocrRunning;
        /// The Dictation tab's page; empty: no Dictation tab.
        std::function<QWidget*()> dictationTab;
        /// Asks a question with a destructive action; true when the user chose `action`.
        std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& action)> confirm;
        /// Folders chosen for the AI apps (several at once); empty when cancelled.
        std::function<std::vector<std::filesystem::path>(QWidget* parent)> chooseLibraryFolders;
        /// The library configuration file the AI apps tab edits.
        std::filesystem::path libraryConfigFile;
        /// The program the MCP snippet starts.
        std::string executablePath;
    };

    static constexpr int width = 600;
    static constexpr int height = 560;

    explicit SettingsWindow(Services services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }

    /// The services of the application's shared instances, with Qt's dialogs.
    static Services applicationServices();

private:
    QTabWidget* tabs_;
};

} // namespace vellacord::app
