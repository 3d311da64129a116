#pragma once
// The "Dictation" window: a status bar to dictate by hand (main button, level meter, Cancel, the
// shortcut hint and the style picker, with the service's last message under it), and five tabs:
// History, Insights, Dictionary, Snippets and Styles. It keeps no dictation state of its own, so
// closing it stops nothing.

#include <functional>
#include <memory>

#include <QWidget>

#include "Platform/Foundation/Date.hpp"
#include "VellacordApp/Views/Dictation/HistoryTab.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace platform {
class UserDefaults;
}

namespace vellacord {
class Panels;
}

namespace vellacord::app {

class DictationPort;
class LevelBar;

/// The row over the tabs: dictate, watch the level, cancel, choose the style.
class StatusBar : public QWidget {
public:
    explicit StatusBar(std::shared_ptr<DictationPort> service, QWidget* parent = nullptr);

    QPushButton* mainButton() const { return main_; }
    LevelBar* levelMeter() const { return meter_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* hint() const { return hint_; }
    QComboBox* stylePicker() const { return style_; }
    /// The service's message; hidden while there is none.
    QLabel* message() const { return message_; }

    void refresh();

private:
    std::shared_ptr<DictationPort> service_;
    QPushButton* main_;
    LevelBar* meter_;
    QPushButton* cancel_;
    QLabel* hint_;
    QComboBox* style_;
    QLabel* message_;
    bool filling_ = false;
    settingsui::ObserverLinks links_;
};

class DictationView : public QWidget {
public:
    struct Services {
        /// The word-list panels of the Dictionary tab.
        std::shared_ptr<Panels> panels;
        /// The question before "Delete all…" empties the history.
        HistoryTab::Confirm confirm;
        /// Where the typing speed of the insights is kept.
        platform::UserDefaults* defaults = nullptr;
        /// The time the insights count to.
        std::function<platform::Date()> clock = platform::Date::now;
    };

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 520;
    static constexpr int defaultWidth = 820;
    static constexpr int defaultHeight = 600;

    DictationView(std::shared_ptr<DictationPort> service, Services services, QWidget* parent = nullptr);

    StatusBar* statusBar() const { return statusBar_; }
    QTabWidget* tabs() const { return tabs_; }

    /// The application's panels and question, over the shared service.
    static Services applicationServices();

private:
    std::shared_ptr<DictationPort> service_;
    StatusBar* statusBar_;
    QTabWidget* tabs_;
};

} // namespace vellacord::app
