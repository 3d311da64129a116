#pragma once
// The personal dictionary: entries that correct what the engine hears, plain words that favour a
// spelling, and word-list files to share with a team (import adds and never changes the user's
// entries; export writes a file that imports back unchanged). Every change goes through the
// dictation service, which saves it at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordCore/Dictation/WordListFile.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacord {
class Panels;
}

namespace vellacord::app {

class DictationPort;
namespace dictationui {
class RowList;
}

class DictionaryTab : public QWidget {
public:
    DictionaryTab(std::shared_ptr<DictationPort> service, std::shared_ptr<Panels> panels, QWidget* parent = nullptr);

    /// Reads a word-list file for import: only a regular file, and never more than one byte past
    /// the size limit, so a device or a pipe cannot hold the window. Throws WordListFile::ImportError
    /// (tooLarge) or platform::FileError.
    static std::string readWordListFile(const std::filesystem::path& path);
    /// The outcome sentences of an import.
    static QString importOutcome(const WordListFile::MergeResult& result);

    QLineEdit* heardField() const { return heard_; }
    QLineEdit* replacementField() const { return replacement_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    /// The outcome of the last import or export; hidden while there is none.
    QLabel* shareMessage() const { return shareMessage_; }
    dictationui::RowList* list() const { return list_; }

    void addEntry();
    void importWordList();
    void exportWordList();
    void refresh();

private:
    void showShareMessage(const QString& text);

    std::shared_ptr<DictationPort> service_;
    std::shared_ptr<Panels> panels_;
    QLineEdit* heard_;
    QLineEdit* replacement_;
    QPushButton* add_;
    QPushButton* import_;
    QPushButton* export_;
    QLabel* shareMessage_;
    dictationui::RowList* list_;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
