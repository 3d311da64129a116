#pragma once
// The Dictation page of the Settings window: typing into the app in front (and what it needs
// here), the dictionary for file transcription ("dictionaryForTranscription"), and the history
// and how long it is kept. Each control is bound to the dictation service or to the one setting,
// so every change takes effect at once.

#include <memory>

#include <QWidget>

#include "VellacordApp/Views/SettingsTabs.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace platform {
class UserDefaults;
}

namespace vellacord::app {

class DictationPort;

class DictationSettingsTab : public QWidget {
public:
    DictationSettingsTab(std::shared_ptr<DictationPort> service, platform::UserDefaults& defaults,
                         QWidget* parent = nullptr);

    QCheckBox* autoTypeSwitch() const { return autoType_; }
    /// The row that says typing needs access, with its "Allow…" button.
    QWidget* accessibilityRow() const { return accessibilityRow_; }
    QPushButton* allowButton() const { return allow_; }
    /// Why typing stays unavailable after "Allow…"; hidden until then.
    QLabel* accessibilityReason() const { return reason_; }
    QCheckBox* dictionarySwitch() const { return dictionary_; }
    QCheckBox* keepHistorySwitch() const { return keepHistory_; }
    QComboBox* keepForPicker() const { return keepFor_; }
    /// Says that password fields cannot be told apart here; hidden when they can.
    QLabel* passwordFieldNotice() const { return passwordNotice_; }

    void refresh();

private:
    std::shared_ptr<DictationPort> service_;
    platform::UserDefaults& defaults_;
    QCheckBox* autoType_;
    QWidget* accessibilityRow_;
    QPushButton* allow_;
    QLabel* reason_;
    QCheckBox* dictionary_;
    QCheckBox* keepHistory_;
    QComboBox* keepFor_;
    QLabel* passwordNotice_;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
