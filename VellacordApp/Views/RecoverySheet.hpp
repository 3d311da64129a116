#pragma once
// The sheet that offers one interrupted recording: recover it (or transcribe it, when the file
// was saved before the application quit), show its files, put it off until the next launch
// ("Later", also Escape and every other way of closing it), or move it to the Trash after a
// confirmation. While a recovery runs its buttons are disabled and closing it keeps the entry.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "VellacordCore/Recording/RecordingJournal.hpp"

class QLabel;
class QMessageBox;
class QPushButton;

namespace vellacord {
class RecordingTrash;
}

namespace vellacord::app {

class ModelSignals;

class RecoverySheet : public QDialog {
public:
    struct Services {
        /// Where the journals live (the default "Recordings in progress" folder).
        std::optional<RecordingJournalStore> store;
        /// Where discarded files go (the user's Trash).
        std::shared_ptr<const RecordingTrash> trash;
        /// Shows the files in the file manager.
        std::function<void(const std::vector<std::filesystem::path>&)> showFiles;
    };

    RecoverySheet(ModelSignals& modelSignals, RecordingJournal journal, Services services, QWidget* parent = nullptr);

    static QString title(const RecordingJournal& journal);
    static QString message(const RecordingJournal& journal);
    static QString mainButtonTitle(const RecordingJournal& journal);

    const RecordingJournal& journal() const { return journal_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* discardButton() const { return discard_; }
    QPushButton* showFilesButton() const { return showFiles_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* mainButton() const { return main_; }
    /// The Trash confirmation while it shows.
    QMessageBox* discardConfirmation() const { return confirmation_; }

    /// Closes the sheet and leaves the list as it is (the entry was dealt with elsewhere, or a
    /// recording started).
    void closeKeepingList() { finish(Outcome::handled); }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Outcome { dismissed, handled };
    void updateEnabled();
    void confirmDiscard();
    void finish(Outcome outcome);

    ModelSignals& signals_;
    RecordingJournal journal_;
    Services services_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* discard_;
    QPushButton* showFiles_;
    QPushButton* later_;
    QPushButton* main_;
    QPointer<QMessageBox> confirmation_;
    /// Set once an action of the sheet dealt with the entry, so that closing does not drop it again.
    bool handled_ = false;
};

} // namespace vellacord::app
