/*
 * Shows one turn of the transcript and lets its text be edited in place. TurnRow keeps a copy of
 * the turn and fills the header, styled text, finding chips and card from it and the model;
 * callers bring changes in through setTurn(), setCurrentWord() and updateEditing(). Edits go the
 * other way: callbacks of the text view and the editor lead to the model, and the row swaps text
 * and editor only when updateEditing() sees that the model's editing turn has changed. Whatever
 * may alter the height is reported through onHeightMayChange.
 */
#include "VellacordApp/Views/TurnRow.hpp"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/FindingChip.hpp"
#include "VellacordApp/Views/FlowLayout.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord::app {
namespace {

// The text is 16 points where the system's body text is 13.
constexpr qreal turnTextScale = 16.0 / 13.0;
constexpr qreal turnCodeScale = 14.0 / 13.0;
constexpr int turnLineSpacing = 5;

// A font sized in pixels reports a point size of -1, so 10 points are used instead. A base of 13
// points gives 16, and the fallback gives about 12.3.
QFont turnTextFont(const QFont& base) {
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF((base.pointSizeF() > 0 ? base.pointSizeF() : 10) * turnTextScale);
    return font;
}

QFont turnCodeFont(const QFont& base) {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF((base.pointSizeF() > 0 ? base.pointSizeF() : 10) * turnCodeScale);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Sets only what the run asks for; the rest comes from the view. The code font has to come first:
// with FontPropertiesAll it also writes the underline and strike-out properties and would undo the
// ones set below.
QTextCharFormat runFormat(const StyledRun& run, const QFont& codeFont) {
    QTextCharFormat format;
    if (run.isCode) format.setFont(codeFont, QTextCharFormat::FontPropertiesAll);
    if (run.foreground) format.setForeground(styleColor(*run.foreground));
    if (run.background) format.setBackground(styleColor(*run.background));
    if (run.underline != StyledRun::Line::none) {
        format.setUnderlineStyle(run.underline == StyledRun::Line::dotted ? QTextCharFormat::DotLine
                                                                          : QTextCharFormat::SingleUnderline);
        if (run.underlineColor) format.setUnderlineColor(styleColor(*run.underlineColor));
    }
    if (run.strikethrough) format.setFontStrikeOut(true);
    return format;
}

/// A flat button in the caption style and the secondary colour.
QPushButton* turnCaptionButton(const QString& title, const QString& help, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(viewstyle::font(button->font(), viewstyle::TextStyle::caption));
    button->setToolTip(help);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                              .arg(namedColor(NamedColor::secondary).name()));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

} // namespace

// ----- TurnTextView -----

TurnTextView::TurnTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(turnTextFont(font()));
    document()->setDocumentMargin(0);
    // The view paints no background, so the wash that TurnRow paints behind the turn being played
    // shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setToolTip(QStringLiteral("Double-click to edit"));
    setAccessibleName(QStringLiteral("Turn"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TurnTextView::setRuns(const std::vector<StyledRun>& runs) {
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setLineHeight(turnLineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set while the document has one empty block; the blocks that line breaks in the runs start
    // later take this format over.
    cursor.setBlockFormat(block);
    const QFont codeFont = turnCodeFont(QWidget::font());
    for (const auto& run : runs) cursor.insertText(QString::fromStdString(run.text), runFormat(run, codeFont));
    updateGeometry();
}

// Lays the document out at the given width and rounds the height up, so 40.2 pixels give 41 and
// the last line is not cut. Although const, it leaves the document at that width; resizeEvent()
// sets the real one. The half-pixel tolerance spares a new layout when the same width is asked for
// again.
int TurnTextView::heightForWidth(int width) const {
    QTextDocument* doc = document();
    if (std::abs(doc->textWidth() - width) > 0.5) doc->setTextWidth(width);
    return static_cast<int>(std::ceil(doc->size().height()));
}

QSize TurnTextView::sizeHint() const {
    const int width = std::max(this->width(), 100);
    return {width, heightForWidth(width)};
}

QSize TurnTextView::minimumSizeHint() const { return {50, fontMetrics().height()}; }

void TurnTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    document()->setTextWidth(viewport()->width());
}

void TurnTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onEditRequested) {
        event->accept();
        onEditRequested();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void TurnTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // popup() returns at once, so the menu must live on after this function; the attribute deletes
    // it when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (onEditRequested) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Edit Turn"), this, [this] {
            if (onEditRequested) onEditRequested();
        });
    }
    menu->popup(event->globalPos());
}

void TurnTextView::wheelEvent(QWheelEvent* event) {
    // The text never scrolls: the transcript around it does.
    event->ignore();
}

// ----- TurnEditor -----

TurnEditor::TurnEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setAccessibleName(QStringLiteral("Turn text"));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
    fitHeight();
}

// Makes the editor as tall as its text, from 1 to maximumLines lines; longer text scrolls. With 3
// lines of 20 pixels, a document margin of 4 and contents margins of 1 above and below, the height
// is 60 + 8 + 2 + 2 = 72.
void TurnEditor::fitHeight() {
    // The plain-text layout counts the document's height in lines, wrapped lines included.
    const int lines = std::clamp(static_cast<int>(std::ceil(document()->size().height())), 1, maximumLines);
    const QMargins margins = contentsMargins();
    const int height = lines * fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin()) +
                       margins.top() + margins.bottom() + 2;
    // setFixedHeight() can lead through resizeEvent() back to here. This check ends that circle
    // and limits onHeightChanged to real changes. The minimum is compared too, because a height
    // that merely happens to match is not fixed yet.
    if (height == this->height() && minimumHeight() == height) return;
    setFixedHeight(height);
    if (onHeightChanged) onHeightChanged();
}

void TurnEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TurnEditor::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift+Return falls through to the base class, which breaks the line. The event is accepted
    // even without a callback, so a plain Return does not get into the text.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        if (onCommit) onCommit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (onCancel) onCancel();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ----- TurnRow -----

TurnRow::TurnRow(AppModel& model, FindModel& find, ReviewTurn turn, QWidget* parent)
    : QWidget(parent), model_(model), find_(find), turn_(std::move(turn)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 11, 28, 11);
    row->setSpacing(18);

    auto* left = new QWidget(this);
    left->setFixedWidth(leftColumnWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(3);
    speakerButton_ = new QToolButton(left);
    speakerButton_->setAutoRaise(true);
    speakerButton_->setPopupMode(QToolButton::InstantPopup);
    speakerButton_->setToolTip(QStringLiteral("Change who is speaking in this turn"));
    speakerButton_->setFont(viewstyle::font(speakerButton_->font(), viewstyle::TextStyle::callout, QFont::DemiBold));
    speakerButton_->setCursor(Qt::PointingHandCursor);
    speakerMenu_ = new QMenu(speakerButton_);
    // Filled each time the menu opens, so speakers added or renamed since the row was made appear
    // without a refresh of the row.
    connect(speakerMenu_, &QMenu::aboutToShow, this, [this] { fillSpeakerMenu(); });
    speakerButton_->setMenu(speakerMenu_);
    leftColumn->addWidget(speakerButton_, 0, Qt::AlignLeft);
    timeButton_ = turnCaptionButton(QString(), QStringLiteral("Play from here"), left);
    connect(timeButton_, &QPushButton::clicked, this, [this] { model_.seek(turn_.start, true); });
    leftColumn->addWidget(timeButton_, 0, Qt::AlignLeft);
    editButton_ = turnCaptionButton(QStringLiteral("Edit Turn"),
                                    QStringLiteral("Edit this turn's text (Alt+E edits the turn being played or selected)"),
                                    left);
    connect(editButton_, &QPushButton::clicked, this, [this] { startEditing(); });
    leftColumn->addWidget(editButton_, 0, Qt::AlignLeft);
    leftColumn->addStretch(1);
    row->addWidget(left, 0, Qt::AlignTop);

    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    display_ = new QWidget(right);
    displayColumn_ = new QVBoxLayout(display_);
    displayColumn_->setContentsMargins(0, 0, 0, 0);
    displayColumn_->setSpacing(8);
    textView_ = new TurnTextView(display_);
    textView_->onEditRequested = [this] { startEditing(); };
    displayColumn_->addWidget(textView_);
    chipsHost_ = new QWidget(display_);
    chipsLayout_ = new FlowLayout(6, chipsHost_);
    displayColumn_->addWidget(chipsHost_);
    rightColumn->addWidget(display_);

    editorHost_ = new QWidget(right);
    auto* editorColumn = new QVBoxLayout(editorHost_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(8);
    editor_ = new TurnEditor(editorHost_);
    editor_->onCommit = [this] { commitEdit(); };
    editor_->onCancel = [this] { cancelEdit(); };
    editor_->onHeightChanged = [this] { heightMayChange(); };
    editorColumn->addWidget(editor_);
    auto* buttons = new QHBoxLayout;
    doneButton_ = new QPushButton(QStringLiteral("Done"), editorHost_);
    doneButton_->setToolTip(QStringLiteral("Ctrl+Return"));
    // Ctrl+Return anywhere in the editor commits at once (a button's own shortcut clicks later).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* commitShortcut = new QShortcut(QKeySequence(Qt::CTRL | key), editorHost_);
        commitShortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(commitShortcut, &QShortcut::activated, this, [this] { commitEdit(); });
    }
    connect(doneButton_, &QPushButton::clicked, this, [this] { commitEdit(); });
    buttons->addWidget(doneButton_);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), editorHost_);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelEdit(); });
    buttons->addWidget(cancelButton_);
    auto* note = viewstyle::captionLabel(QStringLiteral("Timing is kept when the number of words is unchanged."),
                                         editorHost_);
    note->setWordWrap(false);
    buttons->addWidget(note);
    buttons->addStretch(1);
    editorColumn->addLayout(buttons);
    editorHost_->hide();
    rightColumn->addWidget(editorHost_);
    row->addWidget(right, 1, Qt::AlignTop);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Has to come after the widgets are made, since it fills them.
    refresh();
    // A row made while its turn is being edited opens with the editor.
    if (model_.editingTurn() == turn_.id) updateEditing();
}

void TurnRow::setTurn(ReviewTurn turn) {
    turn_ = std::move(turn);
    // An open editor keeps what has been typed, as refresh() does not touch editor_.
    refresh();
}

bool TurnRow::isPlayingTurn() const { return currentWord_ && turn_.words.contains(*currentWord_); }

// Does only the work the move calls for. If the turn holds words 10 to 14, a step from 12 to 13
// restyles the text, a step from 14 to 15 also repaints the row to remove the wash, and a step
// from 20 to 21 does nothing.
void TurnRow::setCurrentWord(std::optional<std::size_t> word) {
    const bool was = isPlayingTurn();
    currentWord_ = word;
    const bool now = isPlayingTurn();
    if (!was && !now) return;
    refreshText();
    if (was != now) update();
}

void TurnRow::refresh() {
    refreshHeader();
    refreshText();
    refreshFindings();
    update();
}

void TurnRow::refreshHeader() {
    const ReviewDocument* doc = model_.doc();
    const auto name = doc ? doc->displayName(turn_.speaker) : std::nullopt;
    speakerButton_->setText(name ? QString::fromStdString(*name) : QStringLiteral("Unknown"));
    const QColor color = speakerColor(turn_.speaker, doc ? doc->speakerLabels() : std::vector<std::string>{});
    speakerButton_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0; }")
                                      .arg(color.name()));
    timeButton_->setText(QString::fromStdString(TimeFormat::clock(turn_.start)));
}

void TurnRow::refreshText() {
    runs_ = styledText(turn_, turnStyleInputs(model_, find_, turn_, currentWord_));
    textView_->setRuns(runs_);
}

void TurnRow::refreshFindings() {
    const auto& findings = model_.turnFindings().findings(turn_.id);
    // The chips are replaced only when the findings differ; otherwise the same widgets are
    // refreshed.
    if (findings != chipFindings_) {
        for (FindingChip* chip : chips_) {
            chipsLayout_->removeWidget(chip);
            chip->hide();
            // Deletion waits for the event loop, because this may run inside a handler of the chip
            // itself. Until then the chip is already hidden and out of the layout.
            chip->deleteLater();
        }
        chips_.clear();
        chipFindings_ = findings;
        for (const auto& finding : findings) {
            auto* chip = new FindingChip(model_, finding, chipsHost_);
            chipsLayout_->addWidget(chip);
            // Shown now, so that the row's next measure counts it.
            chip->show();
            chips_.push_back(chip);
        }
    } else {
        for (FindingChip* chip : chips_) chip->refresh();
    }
    chipsHost_->setVisible(!chips_.empty());

    // The card appears in the turn that has a finding with the same words as the selected one. It
    // shows the model's selected finding, not the entry from the turn's list.
    std::optional<Finding> cardFinding;
    if (const auto selected = model_.selectedFinding())
        for (const auto& finding : findings)
            if (finding.words == selected->words) {
                cardFinding = *selected;
                break;
            }
    // A card stays only while its finding equals the selected one. When the selection moves to
    // another finding of this turn, the old card goes here and the next block makes a new one;
    // when it moves to another turn, none is made.
    if (card_ && (!cardFinding || !(card_->finding() == *cardFinding))) {
        displayColumn_->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    if (cardFinding && !card_) {
        card_ = new FindingCard(model_, *cardFinding, display_);
        displayColumn_->addWidget(card_);
        card_->show();
    } else if (card_) {
        card_->refresh();
    }
    chipsHost_->updateGeometry();
    heightMayChange();
}

void TurnRow::updateEditing() {
    const bool wanted = model_.editingTurn() == turn_.id;
    // Leaves early when nothing has changed, so repeated calls during an edit do not overwrite the
    // typed text with the turn's.
    if (wanted == editing_) return;
    editing_ = wanted;
    if (editing_) {
        editor_->setPlainText(QString::fromStdString(turn_.text));
        editor_->moveCursor(QTextCursor::End);
        // The editor takes the focus once it is on screen.
        QTimer::singleShot(0, editor_, [editor = editor_] { editor->setFocus(Qt::OtherFocusReason); });
    }
    display_->setVisible(!editing_);
    editorHost_->setVisible(editing_);
    editButton_->setVisible(!editing_);
    heightMayChange();
}

// Only tells the model; the editor opens when updateEditing() is called afterwards.
void TurnRow::startEditing() { model_.setEditingTurn(turn_.id); }

// Ends the edit, then writes the text only if it differs from the turn's after trimming. Hello
// with spaces around it leaves the turn Hello as it is, and an emptied editor does not empty the
// turn.
void TurnRow::commitEdit() {
    if (!editing_) return;
    const QString text = editor_->toPlainText().trimmed();
    // From here on only locals are used, because ending the edit or changing the document may give
    // this row another turn, or remove it, while the calls run. The document also gets the turn as
    // it was when the edit was committed.
    const ReviewTurn turn = turn_;
    AppModel& model = model_;
    model.setEditingTurn(std::nullopt);
    if (text.isEmpty() || text.toStdString() == turn.text || !model.doc()) return;
    const std::string replacement = text.toStdString();
    model.edit([&](ReviewDocument& document) { document.replaceText(turn, replacement); });
}

void TurnRow::cancelEdit() { model_.setEditingTurn(std::nullopt); }

void TurnRow::setSpeaker(const std::optional<std::string>& label) {
    // Copied because the edit may lead to setTurn() while the document is still reading the turn.
    const ReviewTurn turn = turn_;
    model_.edit([&](ReviewDocument& document) { document.setSpeaker(label, turn); });
}

QMenu* TurnRow::speakerMenu() {
    // Filled here too, so a caller gets the current entries without opening the menu.
    fillSpeakerMenu();
    return speakerMenu_;
}

void TurnRow::fillSpeakerMenu() {
    speakerMenu_->clear();
    if (const ReviewDocument* doc = model_.doc())
        for (const auto& label : doc->speakerLabels()) {
            // A label without a display name is shown as it is. The handler captures the label by
            // value, as the document's labels may change before one is chosen.
            const auto name = doc->displayName(label).value_or(label);
            speakerMenu_->addAction(QString::fromStdString(name), this, [this, label] { setSpeaker(label); });
        }
    speakerMenu_->addSeparator();
    speakerMenu_->addAction(QStringLiteral("No speaker"), this, [this] { setSpeaker(std::nullopt); });
}

// updateGeometry() informs a surrounding layout, and the callback informs an owner that places the
// rows itself.
void TurnRow::heightMayChange() {
    updateGeometry();
    if (onHeightMayChange) onHeightMayChange();
}

// Paints a faint wash and a 3-pixel bar at the left edge while the turn is being played. Both lie
// behind the child widgets, and the bar stays inside the 28-pixel margin. setCurrentWord() must
// ask for the repaint when the turn starts or stops being the one played.
void TurnRow::paintEvent(QPaintEvent*) {
    if (!isPlayingTurn()) return;
    QPainter painter(this);
    QColor wash = namedColor(NamedColor::brandAccent);
    wash.setAlphaF(0.07f);
    painter.fillRect(rect(), wash);
    painter.fillRect(QRect(0, 0, 3, height()), namedColor(NamedColor::brandAccent));
}

} // namespace vellacord::app
