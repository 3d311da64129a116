#pragma once
// The menu commands and their shortcuts. One set of actions serves every review window's menu
// bar, acts on the one document controller and follows its state (enabling, the recording pause
// title). Command becomes Ctrl and Option becomes Alt; where a desktop keeps the translated key
// for itself (Alt+Space opens GNOME's window menu, Ctrl+Alt+Up/Down switch its workspaces) the
// command takes a free key instead.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QKeySequence>
#include <QObject>

class QAction;
class QMenuBar;
class QUndoGroup;

namespace vellacord::app {

class ModelSignals;
class WindowRegistry;

class AppCommands {
public:
    static constexpr QKeyCombination pauseRecordingShortcut{Qt::ControlModifier | Qt::AltModifier, Qt::Key_P};

    struct Hooks {
        /// Pauses or resumes the running recording.
        std::function<void()> toggleRecordingPause;
        /// The quit path.
        std::function<void()> quit;
        /// Starts an update check; empty when no updater exists (the command stays disabled).
        std::function<void()> checkForUpdates;
        /// Opens the Settings window; enabled once a "settings" window is registered.
        std::function<void()> openSettings;
    };

    AppCommands(ModelSignals& modelSignals, WindowRegistry& windows, Hooks hooks, QObject* owner);

    /// Adds the menus (File, Edit, Review, Playback, Help) to a window's menu bar.
    void installMenus(QMenuBar* bar) const;
    /// The action titled `title` (as the menu shows it), or nullptr.
    QAction* action(const std::string& title) const;
    /// The review windows' undo stacks: Undo and Redo in the Edit menu act on the active window's.
    QUndoGroup& undoGroup() const { return *undoGroup_; }
    /// Reads the controller again: enabling and titles.
    void refresh();

private:
    QAction* add(const std::string& key, const QString& title, const QKeySequence& shortcut,
                 std::function<void()> handler);

    ModelSignals& signals_;
    WindowRegistry& windows_;
    Hooks hooks_;
    QObject* owner_;
    std::map<std::string, QAction*> actions_;
    QUndoGroup* undoGroup_;
};

} // namespace vellacord::app
