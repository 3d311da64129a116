#pragma once
// A finding under its turn: a small capsule with the kind's symbol, the text and the decision's
// symbol; a click selects the finding. The selected finding's card under the chips shows its
// code and state and decides it.

#include <optional>

#include <QAbstractButton>
#include <QFrame>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vellacord {
class AppModel;
}

namespace vellacord::app {

class FindingChip : public QAbstractButton {
public:
    FindingChip(AppModel& model, Finding finding, QWidget* parent = nullptr);

    const Finding& finding() const { return finding_; }
    /// Reads the decision and the selection again.
    void refresh();
    std::optional<ReviewDocument::Decision> decision() const { return decision_; }
    bool isSelectedChip() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor foreground() const;

    AppModel& model_;
    Finding finding_;
    std::optional<ReviewDocument::Decision> decision_;
    bool selected_ = false;
};

class FindingCard : public QFrame {
public:
    FindingCard(AppModel& model, Finding finding, QWidget* parent = nullptr);

    const Finding& finding() const { return finding_; }
    void refresh();

    QLabel* codeLabel() const { return codeLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPushButton* replaceButton() const { return replaceButton_; }
    QPushButton* leaveInButton() const { return leaveInButton_; }
    /// The "More" menu, filled for the current state.
    QMenu* moreMenu();
    QToolButton* previousButton() const { return previousButton_; }
    QToolButton* nextButton() const { return nextButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillMoreMenu();

    AppModel& model_;
    Finding finding_;
    QLabel* codeLabel_;
    QLabel* statusLabel_;
    QPushButton* replaceButton_;
    QPushButton* leaveInButton_;
    QToolButton* moreButton_;
    QMenu* more_;
    QToolButton* previousButton_;
    QToolButton* nextButton_;
};

} // namespace vellacord::app
