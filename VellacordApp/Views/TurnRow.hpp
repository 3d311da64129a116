#pragma once
// One speaker turn of the transcript: who speaks (a menu that changes it), when the turn starts
// (a button that plays from there), the styled words, the finding chips with the selected
// finding's card, and the in-place editor. The row keeps only the editor's draft; every change
// goes to the controller. The transcript list tells it when to read the controller again.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "VellacordCore/AppModel/TurnStyling.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vellacord {
class AppModel;
class FindModel;
} // namespace vellacord

namespace vellacord::app {

class FindingCard;
class FindingChip;
class FlowLayout;

/// The turn's words as selectable rich text whose height follows its width.
class TurnTextView : public QTextEdit {
public:
    explicit TurnTextView(QWidget* parent = nullptr);
    void setRuns(const std::vector<StyledRun>& runs);
    /// Runs on a double click and on the context menu's "Edit Turn".
    std::function<void()> onEditRequested;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

/// The editor: grows from one to twenty lines; Return and Ctrl+Return commit, Escape cancels.
class TurnEditor : public QPlainTextEdit {
public:
    static constexpr int maximumLines = 20;
    explicit TurnEditor(QWidget* parent = nullptr);
    std::function<void()> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onHeightChanged;
    void fitHeight();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TurnRow : public QWidget {
public:
    static constexpr int leftColumnWidth = 118;

    TurnRow(AppModel& model, FindModel& find, ReviewTurn turn, QWidget* parent = nullptr);

    const ReviewTurn& turn() const { return turn_; }
    /// Shows another turn (after the turns were derived again); a running edit keeps its draft.
    void setTurn(ReviewTurn turn);
    /// The word being played; the text is styled again when it enters or leaves this turn.
    void setCurrentWord(std::optional<std::size_t> word);
    /// Reads everything the row shows from the controller and the find model again.
    void refresh();
    /// Enters or leaves edit mode as the controller's editing turn says.
    void updateEditing();
    /// Told when the row's height may have changed (the editor grew, the card came or went).
    std::function<void()> onHeightMayChange;

    bool isEditing() const { return editing_; }
    bool isPlayingTurn() const;
    void startEditing();
    void commitEdit();
    void cancelEdit();
    void setSpeaker(const std::optional<std::string>& label);

    QToolButton* speakerButton() const { return speakerButton_; }
    /// The speaker menu, filled for the current document.
    QMenu* speakerMenu();
    QPushButton* timeButton() const { return timeButton_; }
    QPushButton* editButton() const { return editButton_; }
    TurnTextView* textView() const { return textView_; }
    TurnEditor* editor() const { return editor_; }
    QPushButton* doneButton() const { return doneButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    const std::vector<FindingChip*>& chips() const { return chips_; }
    FindingCard* card() const { return card_; }
    const std::vector<StyledRun>& runs() const { return runs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHeader();
    void refreshText();
    void refreshFindings();
    void fillSpeakerMenu();
    void heightMayChange();

    AppModel& model_;
    FindModel& find_;
    ReviewTurn turn_;
    std::optional<std::size_t> currentWord_;
    bool editing_ = false;
    std::vector<StyledRun> runs_;

    QToolButton* speakerButton_;
    QMenu* speakerMenu_;
    QPushButton* timeButton_;
    QPushButton* editButton_;
    QWidget* display_;
    TurnTextView* textView_;
    QWidget* chipsHost_;
    FlowLayout* chipsLayout_;
    QVBoxLayout* displayColumn_;
    std::vector<FindingChip*> chips_;
    std::vector<Finding> chipFindings_;
    FindingCard* card_ = nullptr;
    QWidget* editorHost_;
    TurnEditor* editor_;
    QPushButton* doneButton_;
    QPushButton* cancelButton_;
};

} // namespace vellacord::app
