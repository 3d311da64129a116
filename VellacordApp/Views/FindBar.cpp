/*
 * Ties a search field and two step buttons to a FindModel. Typing, and changes to the transcript,
 * its findings, the summary or the redaction preview, refresh that model; its observer callback
 * then brings the status text and buttons up to date through showStatus. The controls start in the
 * bar's own row, and placeInToolBar can move them into a toolbar, after which showStatus works on
 * the toolbar's actions instead. TranscriptPane creates the find model and gives the same one to
 * the bar and the list, so it has to outlive both.
 */
#include "VellacordApp/Views/FindBar.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"

namespace vellacord::app {

FindBar::FindBar(ModelSignals& modelSignals, FindModel& find, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), find_(find) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 8, 28, 4);
    row->setSpacing(6);
    row->addStretch(1);
    status_ = viewstyle::captionLabel(QString(), this);
    status_->setWordWrap(false);
    status_->setObjectName(QStringLiteral("FindStatus"));
    row->addWidget(status_);
    // Builds one step button and stores its action through the reference parameter, which fills
    // previousAction_ or nextAction_. The handler copies `delta`, since the parameter is gone by
    // the time the action fires.
    const auto stepButton = [this, row](const char* symbol, const QString& label, int delta, QAction*& action) {
        action = new QAction(symbolIcon(symbol), label, this);
        action->setToolTip(label);
        connect(action, &QAction::triggered, this, [this, delta] { find_.step(delta, signals_.model()); });
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setAccessibleName(label);
        row->addWidget(button);
        return button;
    };
    previous_ = stepButton("chevron.up", QStringLiteral("Previous match"), -1, previousAction_);
    next_ = stepButton("chevron.down", QStringLiteral("Next match"), 1, nextAction_);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Find in transcript"));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(220);
    field_->setMaximumWidth(280);
    field_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    row->addWidget(field_);
    // The query has to be set before the refresh, or the search would still run on the previous
    // text.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        find_.setQuery(text.toStdString());
        find_.refresh(signals_.model(), true);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { find_.step(1, signals_.model()); });

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::turns:
        case Field::findings:
        case Field::summary:
        case Field::showRedactedPreview:
            find_.refresh(signals_.model(), false);
            break;
        // A change of document affects which controls show in a toolbar; this case does not search
        // again.
        case Field::doc:
            showStatus();
            break;
        default:
            break;
        }
    });
    // The callback captures `this`, so the token is kept for the destructor to remove it. The
    // showStatus call that follows sets the first state without waiting for a notification.
    findToken_ = find_.addObserver([this] { showStatus(); });
    showStatus();
}

FindBar::~FindBar() { find_.removeObserver(findToken_); }

// The toolbar becomes the controls' parent and returns an action for each. Qt shows and hides a
// toolbar's widgets through these actions, not through the widget's own setVisible, so they are
// kept. Setting fieldItem_ also switches showStatus to its toolbar branch.
void FindBar::placeInToolBar(QToolBar* bar, QAction* stepsBefore) {
    statusItem_ = bar->insertWidget(stepsBefore, status_);
    previousItem_ = bar->insertWidget(stepsBefore, previous_);
    nextItem_ = bar->insertWidget(stepsBefore, next_);
    // The expanding spacer takes up the free width and so pushes the field to the end.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    fieldItem_ = bar->addWidget(field_);
    // The shortcuts belong to the window, so that they work while the toolbar has no room for
    // the buttons.
    previousAction_->setShortcut(QKeySequence(Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_G));
    nextAction_->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_G));
    previousAction_->setToolTip(QStringLiteral("Previous match (Shift+Ctrl+G)"));
    nextAction_->setToolTip(QStringLiteral("Next match (Ctrl+G)"));
    bar->window()->addAction(previousAction_);
    bar->window()->addAction(nextAction_);
    setVisible(false);
    showStatus();
}

void FindBar::showStatus() {
    const QString text = QString::fromStdString(find_.statusText());
    status_->setText(text);
    const bool any = !find_.matches().empty();
    for (QAction* action : {previousAction_, nextAction_}) action->setEnabled(any);
    // A toolbar's widget does not follow its default action's enabling.
    for (QToolButton* button : {previous_, next_}) button->setEnabled(any);
    // In the bar's own row only an empty status label is hidden; the buttons stay visible and are
    // just disabled.
    if (!fieldItem_) {
        status_->setVisible(!text.isEmpty());
        return;
    }
    const bool hasDocument = signals_.model().doc() != nullptr;
    // Visibility follows the status text while enabling follows the matches, so a status text with
    // no matches leaves the buttons visible but disabled.
    statusItem_->setVisible(hasDocument && !text.isEmpty());
    previousItem_->setVisible(hasDocument && !text.isEmpty());
    nextItem_->setVisible(hasDocument && !text.isEmpty());
    fieldItem_->setVisible(hasDocument);
}

TranscriptPane::TranscriptPane(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), find_(std::make_unique<FindModel>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    findBar_ = new FindBar(modelSignals, *find_, this);
    column->addWidget(findBar_);
    list_ = new TranscriptList(modelSignals, *find_, this);
    column->addWidget(list_, 1);
}

// Members are destroyed before the QWidget base deletes its children, so without these explicit
// deletes find_ would be gone when ~FindBar calls removeObserver on it.
TranscriptPane::~TranscriptPane() {
    // The views let go of the find model before it goes.
    delete list_;
    delete findBar_;
}

} // namespace vellacord::app
