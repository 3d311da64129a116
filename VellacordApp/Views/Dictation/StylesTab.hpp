#pragma once
// Every dictation style: the five built-in ones (shown read-only) and the user's own, which the
// editor beside the list renames, tunes and deletes. Each change is written through the
// dictation service at once; which style dictation uses is chosen in the window's status bar.

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordCore/Dictation/DictationLibrary.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;

namespace vellacord::app {

class DictationPort;

/// The rules of one style. A built-in style's switches are shown disabled; a custom style's
/// controls write each change through the service.
class StyleEditor : public QWidget {
public:
    StyleEditor(std::shared_ptr<DictationPort> service, DictationStyle style, QWidget* parent = nullptr);

    const DictationStyle& style() const { return style_; }
    /// Shows the style's saved values, leaving a field the user is typing in alone.
    void showValues(const DictationStyle& style);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLineEdit* suffixField() const { return suffix_; }
    /// Spoken punctuation, fillers, capitals, bullets, period, in the form's order.
    QCheckBox* ruleSwitch(int index) const { return switches_[index]; }
    QPushButton* deleteButton() const { return delete_; }

    /// A new custom style with the default rules, named "My style".
    static DictationStyle newStyle();

private:
    void write(const std::function<void(DictationStyle&)>& change);

    std::shared_ptr<DictationPort> service_;
    DictationStyle style_;
    QLineEdit* name_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    QCheckBox* switches_[5] = {};
    QPushButton* delete_ = nullptr;
};

class StylesTab : public QWidget {
public:
    explicit StylesTab(std::shared_ptr<DictationPort> service, QWidget* parent = nullptr);

    const std::optional<std::string>& selection() const { return selection_; }
    void select(const std::optional<std::string>& id);
    QListWidget* list() const { return list_; }
    QPushButton* newStyleButton() const { return newStyle_; }
    /// The editor of the selected style; nullptr while the detail pane shows the hint.
    StyleEditor* editor() const { return editor_; }
    QLabel* emptyDetail() const { return emptyDetail_; }

    void refresh();

private:
    void fillList();
    void showDetail();

    std::shared_ptr<DictationPort> service_;
    std::optional<std::string> selection_;
    QListWidget* list_;
    QPushButton* newStyle_;
    QStackedLayout* detail_;
    QLabel* emptyDetail_;
    StyleEditor* editor_ = nullptr;
    bool filling_ = false;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
