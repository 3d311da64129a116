#pragma once
// The review window's find: the search field ("Find in transcript"), the match count and the
// buttons to the previous and next match. It searches again when the text changes (and brings
// the first match into view) and, without moving, when the transcript, its findings or the
// redaction preview change.

#include <memory>

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QToolBar;
class QToolButton;

namespace vellacord {
class FindModel;
}

namespace vellacord::app {

class ModelSignals;
class TranscriptList;

class FindBar : public QWidget {
public:
    FindBar(ModelSignals& modelSignals, FindModel& find, QWidget* parent = nullptr);
    ~FindBar() override;

    QLineEdit* field() const { return field_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    /// The steps as commands (the buttons show them; in a toolbar they carry the shortcuts).
    QAction* previousAction() const { return previousAction_; }
    QAction* nextAction() const { return nextAction_; }

    /// Moves the controls into a window's toolbar: the match status and the two step buttons
    /// (Shift+Ctrl+G and Ctrl+G) before `stepsBefore`, the field at the toolbar's end. There they
    /// show only while a document is open, the status and the buttons only while the query holds
    /// more than white space.
    void placeInToolBar(QToolBar* bar, QAction* stepsBefore);

private:
    void showStatus();

    ModelSignals& signals_;
    FindModel& find_;
    QLineEdit* field_;
    QLabel* status_;
    QToolButton* previous_;
    QToolButton* next_;
    QAction* previousAction_;
    QAction* nextAction_;
    std::size_t findToken_;
    /// The toolbar's places of the status, the buttons and the field, once moved there.
    QAction* statusItem_ = nullptr;
    QAction* previousItem_ = nullptr;
    QAction* nextItem_ = nullptr;
    QAction* fieldItem_ = nullptr;
};

/// The document page's transcript column: the find bar over the transcript list; it owns the
/// window's find model.
class TranscriptPane : public QWidget {
public:
    explicit TranscriptPane(ModelSignals& modelSignals, QWidget* parent = nullptr);
    ~TranscriptPane() override;

    FindModel& find() const { return *find_; }
    FindBar* findBar() const { return findBar_; }
    TranscriptList* list() const { return list_; }

private:
    std::unique_ptr<FindModel> find_;
    FindBar* findBar_;
    TranscriptList* list_;
};

} // namespace vellacord::app
