#pragma once
// The review window's find: the search field ("Find in transcript"), the match count and the
// buttons to the previous and next match. It searches again when the text changes (and brings
// the first match into view) and, without moving, when the transcript, its findings or the
// redaction preview change.

#include <memory>

#include <QWidget>

class QLabel;
class QLineEdit;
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

private:
    void showStatus();

    ModelSignals& signals_;
    FindModel& find_;
    QLineEdit* field_;
    QLabel* status_;
    QToolButton* previous_;
    QToolButton* next_;
    std::size_t findToken_;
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
