#pragma once
// "Find and Replace All": corrects a misheard word or phrase everywhere in the open transcript
// as one undoable step. It counts the whole-word matches as the user types, refuses a
// replacement that would do nothing (an empty one, or one equal to the find text once white
// space and Unicode composition are evened out), and can add the correction to the dictation
// word list (the switch remembers its last value). Every way the sheet closes clears the
// controller's showReplaceAll flag.

#include <memory>
#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacord {
class AppModel;
class UndoManager;
} // namespace vellacord

namespace vellacord::app {

class ModelSignals;

class ReplaceAllSheet : public QDialog {
public:
    /// `find` pre-fills the find field (the window's search text); the replacement starts empty.
    ReplaceAllSheet(ModelSignals& modelSignals, std::shared_ptr<UndoManager> undoManager, const QString& find,
                    QWidget* parent = nullptr);

    /// Whether Replace All may run: a find text and a replacement that are not empty and not the
    /// same once normalised, and at least one match.
    static bool isAllowed(const AppModel& model, const std::string& find, const std::string& replacement);
    /// The count line: a single space for an empty find text, "No matches", or "N matches".
    static QString countText(const AppModel& model, const std::string& find);

    QLineEdit* findField() const { return find_; }
    QLineEdit* replacementField() const { return replacement_; }
    QLabel* countLabel() const { return count_; }
    QCheckBox* addToWordListSwitch() const { return addToWordList_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void update();
    void replace();

    ModelSignals& signals_;
    std::shared_ptr<UndoManager> undoManager_;
    QLineEdit* find_;
    QLineEdit* replacement_;
    QLabel* count_;
    QCheckBox* addToWordList_;
    QPushButton* cancel_;
    QPushButton* replace_;
};

} // namespace vellacord::app
