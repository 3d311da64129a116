#pragma once
// The dictation window's first tab: the saved dictations, newest first, with a search, Copy and
// Delete on each row, and "Delete all…" behind a confirmation. Deleting goes through the service.

#include <functional>
#include <memory>

#include <QWidget>

#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordCore/Dictation/DictationHistory.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacord::app {

class DictationPort;
namespace dictationui {
class RowList;
}

class HistoryTab : public QWidget {
public:
    /// Asks a question with a destructive action; true when the user chose `action`.
    using Confirm = std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& action)>;

    HistoryTab(std::shared_ptr<DictationPort> service, Confirm confirm, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return query_; }
    QPushButton* deleteAllButton() const { return deleteAll_; }
    /// The notice under the search row; hidden when there is none.
    QLabel* notice() const { return notice_; }
    dictationui::RowList* list() const { return list_; }

    void refresh();

private:
    QWidget* makeRow(const DictationEntry& entry);
    void confirmDeleteAll();

    std::shared_ptr<DictationPort> service_;
    Confirm confirm_;
    QLineEdit* query_;
    QPushButton* deleteAll_;
    QLabel* notice_;
    dictationui::RowList* list_;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
