#pragma once
// The dictation item in the desktop's tray (its status area): the icon follows the dictation
// phase and the menu offers dictation, the hot key, the style and the application's windows.
// The application binds it to the dictation service; the dictation window's item stays disabled
// until that window is registered.
// Without a tray host (or where none answers) nothing shows and the application quits when its
// last window closes.

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QObject;

namespace vellacord::app {

class Tray {
public:
    enum class Phase { idle, recording, transcribing };

    struct State {
        Phase phase = Phase::idle;
        /// The dictation service's last message.
        std::string message;
        /// Style names in the library's order, and the selected one.
        std::vector<std::string> styles;
        std::string selectedStyle;
        /// The styles' ids, in the same order as their names (empty: the names are the ids).
        std::vector<std::string> styleIDs;
        /// Whether dictation can be started here.
        bool dictationAvailable = false;
    };

    struct Actions {
        std::function<void()> openReviewWindow;
        std::function<void()> quit;
        /// Opens the Settings window; empty: the item stays disabled.
        std::function<void()> openSettings;
        /// Starts or stops dictation.
        std::function<void()> toggleDictation;
        /// Chooses the style with this id.
        std::function<void(const std::string& id)> selectStyle;
        /// Opens the Dictation window; empty: the item stays disabled.
        std::function<void()> openDictation;
    };

    static const char* symbolFor(Phase phase);

    Tray(Actions actions, QObject* owner);
    ~Tray();

    /// Shows the icon when a tray host is there; returns whether it shows.
    bool show();
    /// Rebuilds the menu and the icon for `state`.
    void update(const State& state);
    QMenu* menu() const { return menu_; }
    /// The symbol the icon shows.
    const std::string& symbol() const { return symbol_; }

private:
    Actions actions_;
    QMenu* menu_;
    QSystemTrayIcon* icon_;
    std::string symbol_;
};

} // namespace vellacord::app
