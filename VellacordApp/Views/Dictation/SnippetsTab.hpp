#pragma once
// The snippets: a spoken trigger said on its own types the saved text instead. Adding a trigger
// that differs from an existing one only in case, punctuation or spacing replaces it. Every
// change goes through the dictation service, which saves it at once.

#include <memory>

#include <QWidget>

#include "VellacordApp/Views/SettingsTabs.hpp"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vellacord::app {

class DictationPort;
namespace dictationui {
class RowList;
}

class SnippetsTab : public QWidget {
public:
    explicit SnippetsTab(std::shared_ptr<DictationPort> service, QWidget* parent = nullptr);

    QLineEdit* triggerField() const { return trigger_; }
    QPlainTextEdit* expansionEditor() const { return expansion_; }
    QPushButton* addButton() const { return add_; }
    dictationui::RowList* list() const { return list_; }

    void addSnippet();
    void refresh();

private:
    std::shared_ptr<DictationPort> service_;
    QLineEdit* trigger_;
    QPlainTextEdit* expansion_;
    QPushButton* add_;
    dictationui::RowList* list_;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
