/*
 * Draws a finding as a clickable capsule and, in a larger card, offers the commands that decide
 * it. Both widgets hold their own copy of the finding and a reference to the AppModel; clicks go
 * to the model as selections, decisions or document edits. Neither widget watches the model, so
 * after a change their refresh must be called for them to show the new state. The chip caches
 * decision and selection for painting, while the card reads the decision when it refreshes or
 * fills its menu.
 */
#include "VellacordApp/Views/FindingChip.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Review/ReviewPresentation.hpp"

namespace vellacord::app {
namespace {

// Shared by sizeHint and paintEvent, which have to lay out the same icon, text and icon or the
// text would be cut.
constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 3;
constexpr int chipSpacing = 5;

// Passes the length explicitly because a string_view need not end in a null character.
QString chipText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Empty both when no document is open and when the finding has no decision; callers treat the two
// alike.
std::optional<ReviewDocument::Decision> decisionOf(const AppModel& model, const Finding& finding) {
    return model.doc() ? model.doc()->decision(finding) : std::nullopt;
}

/// The finding's text between typographic quotation marks.
QString quotedFindingText(const Finding& finding) {
    return QStringLiteral("\u201C") + QString::fromStdString(finding.text) + QStringLiteral("\u201D");
}

} // namespace

// The parameter has been moved from, so the body reads finding_ only. The accessible name is built
// from text() and therefore comes after setText.
FindingChip::FindingChip(AppModel& model, Finding finding, QWidget* parent)
    : QAbstractButton(parent), model_(model), finding_(std::move(finding)) {
    setFont(viewstyle::font(font(), viewstyle::TextStyle::caption));
    setText(QString::fromStdString(finding_.text));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(kindLabelText(finding_.kind) + QStringLiteral(": ") + text());
    connect(this, &QAbstractButton::clicked, this, [this] { model_.select(finding_); });
    refresh();
}

void FindingChip::refresh() {
    decision_ = decisionOf(model_, finding_);
    // With nothing selected the key is empty and must not be dereferenced, hence the test first.
    selected_ = model_.selectedKey() && *model_.selectedKey() == model_.occurrenceKey(finding_);
    setToolTip(chipText(presentation::decisionTooltip(decision_)));
    update();
}

// An empty optional never equals a value, so an undecided finding keeps its kind's colour like a
// replaced one; only a finding left in turns to the secondary colour.
QColor FindingChip::foreground() const {
    return decision_ == ReviewDocument::Decision::keep ? namedColor(NamedColor::secondary) : kindColor(finding_.kind);
}

// With a font height of 16 the icons are 14 wide, so the width is 16 + 28 + 10 + 2 = 56 plus the
// text's advance, and the height is 22. A text of 40 gives a chip of 96 by 22.
QSize FindingChip::sizeHint() const {
    const QFontMetrics metrics(font());
    const int icon = metrics.height() - 2;
    // Two pixels more than the measured text, which rounds its fractional width down.
    const int width = chipPaddingX * 2 + icon * 2 + chipSpacing * 2 + metrics.horizontalAdvance(text()) + 2;
    return {width, metrics.height() + chipPaddingY * 2};
}

void FindingChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.2 wide outline, which keeps the stroke inside the widget. Half
    // the height as radius makes the ends round.
    const QRectF capsule = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    const qreal radius = capsule.height() / 2;
    QColor fill = foreground();
    fill.setAlphaF(selected_ ? 0.22f : 0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);
    if (selected_) {
        // The outline takes the kind's colour even when the finding is left in and the rest of the
        // chip is drawn in the secondary colour.
        painter.setPen(QPen(kindColor(finding_.kind), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule, radius, radius);
    }
    const QFontMetrics metrics(font());
    // Must stay the same formula as in sizeHint.
    const int icon = metrics.height() - 2;
    const QColor ink = foreground();
    int x = chipPaddingX;
    const int iconY = (height() - icon) / 2;
    viewstyle::tintedSymbolIcon(presentation::kindSymbolName(finding_.kind), icon, ink).paint(&painter, x, iconY, icon, icon);
    x += icon + chipSpacing;
    painter.setPen(ink);
    // What remains after the second icon, its gap and the right padding. For the 96 wide chip
    // above, x is 27 and the text gets 96 - 27 - 27 = 42, its advance of 40 plus the 2 spare
    // pixels; a narrower chip elides the text.
    const int textWidth = width() - x - chipSpacing - icon - chipPaddingX;
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth));
    x += textWidth + chipSpacing;
    viewstyle::tintedSymbolIcon(presentation::decisionSymbolName(decision_), icon, ink).paint(&painter, x, iconY, icon, icon);
}

// Symbol and text are set once here, as the card's finding stays the same. The code and status
// labels start empty and are filled by the refresh at the end, which needs both to exist.
FindingCard::FindingCard(AppModel& model, Finding finding, QWidget* parent)
    : QFrame(parent), model_(model), finding_(std::move(finding)) {
    setObjectName(QStringLiteral("FindingCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* symbol = new QLabel(this);
    const int iconSize = QFontMetrics(font()).height();
    symbol->setPixmap(viewstyle::tintedSymbolIcon(presentation::kindSymbolName(finding_.kind), iconSize, kindColor(finding_.kind))
                          .pixmap(iconSize, iconSize));
    header->addWidget(symbol);
    QLabel* text = viewstyle::plainLabel(QString::fromStdString(finding_.text), this);
    text->setFont(viewstyle::font(font(), viewstyle::TextStyle::body, QFont::DemiBold));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(text);
    codeLabel_ = viewstyle::captionLabel(QString(), this);
    codeLabel_->setWordWrap(false);
    header->addWidget(codeLabel_);
    header->addStretch(1);
    statusLabel_ = viewstyle::captionLabel(QString(), this);
    statusLabel_->setWordWrap(false);
    header->addWidget(statusLabel_);
    column->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    replaceButton_ = new QPushButton(symbolIcon("checkmark.circle"), QStringLiteral("Replace"), this);
    viewstyle::makeProminent(replaceButton_, namedColor(NamedColor::brandAccent));
    connect(replaceButton_, &QPushButton::clicked, this,
            [this] { model_.decide(ReviewDocument::Decision::redact, finding_, true); });
    actions->addWidget(replaceButton_);
    leaveInButton_ = new QPushButton(symbolIcon("xmark.circle"), QStringLiteral("Leave in"), this);
    connect(leaveInButton_, &QPushButton::clicked, this,
            [this] { model_.decide(ReviewDocument::Decision::keep, finding_, true); });
    actions->addWidget(leaveInButton_);
    moreButton_ = new QToolButton(this);
    moreButton_->setText(QStringLiteral("More"));
    moreButton_->setIcon(symbolIcon("ellipsis.circle"));
    moreButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moreButton_->setAutoRaise(true);
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    more_ = new QMenu(moreButton_);
    // Filling on each opening lets the entries follow the current decision without refresh having
    // to touch the menu.
    connect(more_, &QMenu::aboutToShow, this, [this] { fillMoreMenu(); });
    moreButton_->setMenu(more_);
    actions->addWidget(moreButton_);
    actions->addStretch(1);
    // Steps from this card's own finding, not from whatever the model has selected at the time of
    // the click.
    const auto chevron = [this, actions](const char* symbol, const QString& label, bool backward) {
        auto* button = new QToolButton(this);
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        button->setToolTip(label);
        button->setAccessibleName(label);
        connect(button, &QToolButton::clicked, this, [this, backward] {
            model_.selectUndecidedFinding(model_.occurrenceKey(finding_), backward);
        });
        actions->addWidget(button);
        return button;
    };
    previousButton_ = chevron("chevron.up", QStringLiteral("Previous to review"), true);
    nextButton_ = chevron("chevron.down", QStringLiteral("Next to review"), false);
    column->addLayout(actions);
    refresh();
}

void FindingCard::refresh() {
    const auto decision = decisionOf(model_, finding_);
    codeLabel_->setText(kindLabelText(finding_.kind) + QStringLiteral(" \u2192 ") +
                        QString::fromStdString(model_.previewCode(finding_)));
    statusLabel_->setText(chipText(presentation::decisionStatus(decision)));
}

// Fills the menu without opening it, as aboutToShow fires only on showing. Opening it later clears
// and fills it again, so don't hold on to the returned menu's actions.
QMenu* FindingCard::moreMenu() {
    fillMoreMenu();
    return more_;
}

// Clearing first keeps repeated fills from adding the entries twice. The handlers read finding_
// when triggered, not when the menu is filled.
void FindingCard::fillMoreMenu() {
    more_->clear();
    const QString quoted = quotedFindingText(finding_);
    more_->addAction(QStringLiteral("Replace every ") + quoted, this,
                     [this] { model_.decideAllLike(ReviewDocument::Decision::redact, finding_); });
    more_->addAction(QStringLiteral("Leave in every ") + quoted, this,
                     [this] { model_.decideAllLike(ReviewDocument::Decision::keep, finding_); });
    more_->addSeparator();
    more_->addAction(QStringLiteral("Never flag ") + quoted, this, [this] {
        // The edit works on a local copy and so does not depend on the card's member while the
        // document changes.
        const Finding finding = finding_;
        model_.edit([&](ReviewDocument& document) { document.alwaysKeep(finding); });
    });
    QMenu* treatAs = more_->addMenu(QStringLiteral("Treat as"));
    // Each entry captures its own `kind` by value. Unlike the entries above, it hands the document
    // only the finding's text and the new kind, not the finding itself.
    for (const IdentifierKind kind : presentation::treatAsKinds)
        treatAs->addAction(kindLabelText(kind), this, [this, kind] {
            const std::string text = finding_.text;
            model_.edit([&](ReviewDocument& document) { document.markForRemoval(text, kind); });
        });
    // Offered only when there is a decision to take back; passing an empty decision clears it.
    if (decisionOf(model_, finding_)) {
        more_->addSeparator();
        more_->addAction(QStringLiteral("Back to not reviewed"), this,
                         [this] { model_.decide(std::nullopt, finding_, false); });
    }
}

// Draws the whole background and does not call QFrame's painting, so frame style settings would
// have no effect. The half pixel inset puts the 1 wide border fully inside: on a 100 wide card its
// centre runs from 0.5 to 99.5.
void FindingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = kindColor(finding_.kind);
    border.setAlphaF(0.5f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace vellacord::app
