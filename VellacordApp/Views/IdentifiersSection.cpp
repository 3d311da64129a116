/*
 * Shows the detected identifiers with their review state and turns clicks into calls on the
 * AppModel. IdentifiersSection builds its widgets once and then listens to ModelSignals::changed;
 * a change of document, findings, summary or selection runs refresh, which reads everything from
 * the model again and passes each finding to the FindingRow at its position. The decision buttons
 * and the summary buttons change the model and touch no widgets, so what is displayed follows from
 * the next refresh. Because a refresh can start from within a row's own click, widgets are removed
 * with deleteLater and never deleted on the spot.
 */
#include "VellacordApp/Views/IdentifiersSection.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/SidebarSection.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Review/ReviewPresentation.hpp"

namespace vellacord::app {
namespace {

// In logical pixels. The kind's symbol, the width of its label and the decision icons share it, so
// the columns line up from row to row.
constexpr int findingSymbolSize = 18;

// The decision symbols, drawn here so that their mark shows in any colour: a ring with a check
// or a cross, or a filled disc with the mark cut out.
QIcon decisionSymbol(bool check, bool filled, const QColor& color) {
    constexpr int side = findingSymbolSize;
    const qreal ratio = 2;
    // Drawn at twice the logical size so that it stays sharp on dense screens: 18 × 2 gives 36 ×
    // 36 pixels.
    QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    // Set before the painter opens, so that the coordinates below run from 0 to 18 and not to 36.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined pixels, so it has to be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the ring's stroke. The circle starts at 1.5 and half of the 1.6
    // pen reaches out to 0.7, so the edge is not clipped.
    const QRectF disc(1.5, 1.5, side - 3, side - 3);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(disc);
        // From here on drawing erases: the mark becomes a hole in the disc through which the row's
        // background shows, whatever colour that has. The disc must already be drawn by then.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        pen.setColor(Qt::transparent);
    } else {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc);
    }
    pen.setWidthF(1.9);
    painter.setPen(pen);
    // The centre is (9, 9), so the check runs from (5.4, 9.2) over (8, 11.9) to (12.8, 6.4).
    const QPointF c = disc.center();
    if (check) {
        const QPointF mark[3] = {c + QPointF(-3.6, 0.2), c + QPointF(-1.0, 2.9), c + QPointF(3.8, -2.6)};
        painter.drawPolyline(mark, 3);
    } else {
        painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
    }
    return QIcon(pixmap);
}

// The button gets no icon here, because its icon depends on the decision; FindingRow::setFinding
// sets it for each finding.
QToolButton* decisionButton(const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(findingSymbolSize, findingSymbolSize));
    return button;
}

QLabel* leftAlignedCaption(const QString& text, QWidget* parent,
                           viewstyle::TextStyle style = viewstyle::TextStyle::caption) {
    QLabel* label = viewstyle::captionLabel(text, parent, 0, style);
    // Set after the helper has returned, so that it replaces the alignment the label came with.
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// ----- FindingRow -----

FindingRow::FindingRow(ModelSignals& modelSignals, QWidget* parent) : QWidget(parent), signals_(modelSignals) {
    // Builds the empty row and connects its buttons once. Everything that depends on a finding is
    // left to setFinding, which must run before the row has anything to show.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    // A fixed width keeps the texts of all rows starting at the same place, however wide a symbol
    // is.
    symbol_->setFixedWidth(findingSymbolSize);
    row->addWidget(symbol_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    text_ = new QLabel(this);
    // The text comes from the transcript. Left to guess the format, a QLabel would render
    // something that looks like a tag as rich text.
    text_->setTextFormat(Qt::PlainText);
    // With its width hint ignored, a long text is cut off at the label's edge and does not force
    // the sidebar wider.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(text_);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(viewstyle::font(detail_->font(), viewstyle::TextStyle::caption));
    viewstyle::setTextColor(detail_, namedColor(NamedColor::secondary));
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    replace_ = decisionButton(QStringLiteral("Replace this one"), this);
    leaveIn_ = decisionButton(QStringLiteral("Leave this one in"), this);
    row->addWidget(replace_);
    row->addWidget(leaveIn_);

    // The handlers read finding_ at the moment of the click, so a row that has been given another
    // finding decides about that one without being connected again.
    connect(replace_, &QToolButton::clicked, this,
            [this] { signals_.model().decide(ReviewDocument::Decision::redact, finding_, false); });
    connect(leaveIn_, &QToolButton::clicked, this,
            [this] { signals_.model().decide(ReviewDocument::Decision::keep, finding_, false); });
}

// Runs again on a row already in use, so each property that differs between states has to be set
// in both directions; one set only for a kept finding would stick when the row takes the next.
void FindingRow::setFinding(const Finding& finding) {
    finding_ = finding;
    const AppModel& model = signals_.model();
    const ReviewDocument* document = model.doc();
    const std::optional<ReviewDocument::Decision> decision =
        document ? document->decision(finding) : std::optional<ReviewDocument::Decision>();
    // An empty optional equals neither value, so an undecided finding, or one without a document,
    // leaves both keep and redact false.
    const bool keep = decision == ReviewDocument::Decision::keep;
    const bool redact = decision == ReviewDocument::Decision::redact;
    const QColor secondary = namedColor(NamedColor::secondary);
    const QColor accent = namedColor(NamedColor::brandAccent);

    symbolColor_ = keep ? secondary : kindColor(finding.kind);
    symbol_->setPixmap(viewstyle::tintedSymbol(presentation::kindSymbolName(finding.kind), findingSymbolSize, symbolColor_));

    const QString text = QString::fromStdString(finding.text);
    text_->setText(text);
    QFont textFont = font();
    // Set to true or false each time, so that a reused row loses the line through the text of the
    // finding before.
    textFont.setStrikeOut(keep);
    text_->setFont(textFont);

    double start = 0;
    // A finding whose first word lies past the end of the transcript, or that has no document,
    // keeps the start time 0 and reads no word.
    if (document && finding.words.lowerBound < document->transcript.words.size())
        start = document->transcript.words[finding.words.lowerBound].start;
    //: An identifier the researcher chose to keep
    const QString state = keep ? QStringLiteral("left in") : QString::fromStdString(model.previewCode(finding));
    // The clock time comes first, then either "left in" or the preview code. An undecided finding
    // shows its code too, since only keeping it changes the state text.
    detail_->setText(QString::fromStdString(TimeFormat::clock(start)) + QStringLiteral("  ") + state);

    // This name is only recorded for replaceSymbol(); the icon itself is drawn by decisionSymbol.
    // The two must change together, as must the pair for leaving in.
    replaceSymbol_ = redact ? "checkmark.circle.fill" : "checkmark.circle";
    replace_->setIcon(decisionSymbol(true, redact, redact ? accent : secondary));
    // The button shows only an icon, and its tooltip is the same in each row; the name with the
    // text in it lets a screen reader tell the rows apart.
    replace_->setAccessibleName(QStringLiteral("Replace ") + text);
    leaveInSymbol_ = keep ? "xmark.circle.fill" : "xmark.circle";
    leaveIn_->setIcon(decisionSymbol(false, keep, keep ? palette().color(QPalette::WindowText) : secondary));
    leaveIn_->setAccessibleName(QStringLiteral("Leave ") + text + QStringLiteral(" in"));

    // The first test guards the dereference when nothing is selected.
    selected_ = model.selectedKey() && *model.selectedKey() == model.occurrenceKey(finding);
    // This flag alone decides whether the tint is painted. A deselected row keeps the tinted
    // palette but no longer fills its background with it.
    setAutoFillBackground(selected_);
    if (selected_) {
        QPalette highlighted = palette();
        QColor tint = accent;
        // At 12 % opacity the tint mixes with the background behind the row, and the text stays
        // readable.
        tint.setAlphaF(0.12f);
        highlighted.setColor(QPalette::Window, tint);
        setPalette(highlighted);
    }
}

void FindingRow::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which ignores the press and so lets it travel on to the
    // parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Selecting moves the transcript and the player; it never decides.
    signals_.model().select(finding_);
}

// ----- IdentifiersSection -----

QString IdentifiersSection::leftInText(const std::string& id) {
    // Only the first colon splits, so "a:10:30" gives "10:30". An id without a colon gives an
    // empty text and not the id itself.
    const auto colon = id.find(':');
    return colon == std::string::npos ? QString() : QString::fromStdString(id.substr(colon + 1));
}

IdentifiersSection::IdentifiersSection(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), signals_(modelSignals) {
    // Builds each widget once, in the order shown from top to bottom. The texts, counts and rows
    // come from refresh, which touches nearly all of these members and so can run only at the end.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new SidebarSection(QString(), SidebarSection::Style::section, this);
    column->addWidget(section_);
    QVBoxLayout* content = section_->content();
    AppModel& model = signals_.model();

    summary_ = new QWidget(this);
    auto* summaryColumn = new QVBoxLayout(summary_);
    summaryColumn->setContentsMargins(0, 4, 0, 4);
    summaryColumn->setSpacing(8);
    progress_ = new QProgressBar(summary_);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    // The track is written with its alpha and the filled part without. A radius of 3 is half the
    // fixed height of 6, which rounds the ends fully.
    progress_->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                            "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                                 .arg(namedColor(NamedColor::meterTrack).name(QColor::HexArgb),
                                      namedColor(NamedColor::brandAccent).name()));
    summaryColumn->addWidget(progress_);
    counts_ = leftAlignedCaption(QString(), summary_);
    summaryColumn->addWidget(counts_);
    auto* buttons = new QHBoxLayout;
    reviewNext_ = new QPushButton(symbolIcon("arrow.down.circle"), QStringLiteral("Review next"), summary_);
    replaceAll_ = new QPushButton(symbolIcon("checkmark.circle"), QStringLiteral("Replace all remaining"), summary_);
    viewstyle::makeProminent(replaceAll_, namedColor(NamedColor::brandAccent));
    for (auto* button : {reviewNext_, replaceAll_})
        button->setFont(viewstyle::font(button->font(), viewstyle::TextStyle::footnote));
    buttons->addWidget(reviewNext_);
    buttons->addStretch(1);
    buttons->addWidget(replaceAll_);
    summaryColumn->addLayout(buttons);
    exportNote_ = leftAlignedCaption(
        QStringLiteral("Anything you do not review is replaced when you export, so nothing stays in by accident."),
        summary_, viewstyle::TextStyle::caption2);
    summaryColumn->addWidget(exportNote_);
    startOver_ = new QPushButton(QStringLiteral("Start over"), summary_);
    viewstyle::makeLink(startOver_);
    startOver_->setFont(viewstyle::font(startOver_->font(), viewstyle::TextStyle::caption));
    summaryColumn->addWidget(startOver_, 0, Qt::AlignLeft);
    content->addWidget(summary_);

    noneFound_ = new QLabel(QStringLiteral("None found."), this);
    viewstyle::setTextColor(noneFound_, namedColor(NamedColor::secondary));
    content->addWidget(noneFound_);

    // The rows have a holder of their own, so they can be hidden together and rowsLayout_ contains
    // nothing but FindingRows.
    rowsHolder_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    content->addWidget(rowsHolder_);

    leftIn_ = new SidebarSection(QString(), SidebarSection::Style::group, this);
    leftInRows_ = new QWidget(leftIn_);
    leftInLayout_ = new QVBoxLayout(leftInRows_);
    leftInLayout_->setContentsMargins(0, 0, 0, 0);
    leftIn_->content()->addWidget(leftInRows_);
    // Starts hidden, which makes the first refresh that finds left-in texts show the group closed.
    leftIn_->hide();
    content->addWidget(leftIn_);

    content->addWidget(leftAlignedCaption(
        QStringLiteral("Detection runs on this computer. It misses some identifiers, so read the transcript before you "
                       "share it."),
        this));

    // Capturing the reference binds these handlers to the AppModel itself and not to the local
    // name, so they stay valid after the constructor returns, for as long as the model lives.
    connect(reviewNext_, &QPushButton::clicked, this, [&model] { model.selectUndecidedFinding(std::nullopt, false); });
    connect(replaceAll_, &QPushButton::clicked, this, [&model] { model.redactAllRemaining(); });
    connect(startOver_, &QPushButton::clicked, this, [&model] { model.resetDecisions(); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        // These are the fields that refresh reads from. If it comes to depend on another one, that
        // field needs a case here, or the section goes stale.
        case Field::doc:
        case Field::findings:
        case Field::summary:
        case Field::selectedKey:
            refresh();
            break;
        default:
            break;
        }
    });
    // Fills the section at once, since no change signal has to arrive before it is first shown.
    refresh();
}

std::vector<FindingRow*> IdentifiersSection::rows() const { return rows_; }

QStringList IdentifiersSection::leftInTexts() const {
    QStringList texts;
    // Built from the ids and not read back from the labels; refresh keeps both in the same order.
    for (const auto& id : leftInIds_) texts << leftInText(id);
    return texts;
}

QPushButton* IdentifiersSection::flagAgainButton(int index) const {
    // The layout returns null for an index out of range, and this function then does too. Each row
    // holds a single push button, so the search can find only that one.
    QLayoutItem* item = leftInLayout_->itemAt(index);
    return item && item->widget() ? item->widget()->findChild<QPushButton*>() : nullptr;
}

// Brings the summary, the rows and the left-in group in line with the model, in that order. It
// keeps no decision of its own and may be called at any time after construction.
void IdentifiersSection::refresh() {
    AppModel& model = signals_.model();
    const ReviewDocument::ReviewSummary summary = model.summary();
    section_->setTitle(QStringLiteral("Identifiers (") + QString::number(summary.found) + QStringLiteral(")"));

    const int decided = summary.redact + summary.keep;
    summary_->setVisible(summary.found > 0);
    noneFound_->setVisible(summary.found <= 0);
    // The maximum is at least 1, because a QProgressBar with the range 0 to 0 shows a moving busy
    // bar.
    progress_->setRange(0, std::max(summary.found, 1));
    // With 5 found, 2 to replace and 1 left in, the bar stands at 3 of 5. The cap matters because
    // QProgressBar ignores a value above its maximum and would keep the old one.
    progress_->setValue(std::min(decided, std::max(summary.found, 1)));
    counts_->setText(QStringLiteral("%1 to replace, %2 left in, %3 not reviewed")
                         .arg(summary.redact)
                         .arg(summary.keep)
                         .arg(summary.pending));
    reviewNext_->setEnabled(summary.pending > 0);
    replaceAll_->setEnabled(summary.pending > 0);
    exportNote_->setVisible(summary.pending >= 1);
    startOver_->setVisible(decided >= 1);

    // Rows are identified by their position: existing ones take the finding at their place.
    const std::vector<Finding>& findings = model.findings();
    // Surplus rows go from the end: with 5 rows and 3 findings the last two are dropped. This may
    // run inside a click on one of them, so the row is hidden now and deleted only when control is
    // back in the event loop.
    while (rows_.size() > findings.size()) {
        rows_.back()->hide();
        rows_.back()->deleteLater();
        rows_.pop_back();
    }
    while (rows_.size() < findings.size()) {
        // Appended to the vector and the layout together, so that the order on screen stays that
        // of the findings.
        rows_.push_back(new FindingRow(signals_, rowsHolder_));
        rowsLayout_->addWidget(rows_.back());
    }
    // Every row is set again even when its finding is the same, because its decision or selection
    // may have changed.
    for (std::size_t i = 0; i < findings.size(); ++i) rows_[i]->setFinding(findings[i]);
    rowsHolder_->setVisible(!findings.empty());

    std::vector<std::string> ids;
    if (const ReviewDocument* document = model.doc()) ids.assign(document->dismissed.begin(), document->dismissed.end());
    // Sorting gives the rows a steady order and makes the comparison below depend on the ids
    // alone. Without a document the list stays empty and the group disappears.
    std::sort(ids.begin(), ids.end());
    // The rows are rebuilt only when the ids differ, so a change of selection leaves these widgets
    // alone.
    if (ids != leftInIds_) {
        leftInIds_ = ids;
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately. It returns null once the layout is empty, which ends the loop.
        while (QLayoutItem* item = leftInLayout_->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        // Each click handler gets its own copy of the id, because leftInIds_ may have been
        // replaced by the time the queued call runs.
        for (const std::string& id : leftInIds_) {
            auto* row = new QWidget(leftInRows_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* text = new QLabel(leftInText(id), row);
            text->setTextFormat(Qt::PlainText);
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(text, 1);
            auto* flagAgain = new QPushButton(QStringLiteral("Flag again"), row);
            viewstyle::makeLink(flagAgain);
            line->addWidget(flagAgain);
            // Queued: flagging again rebuilds these rows, the button's own included.
            connect(
                flagAgain, &QPushButton::clicked, this,
                [this, id] { signals_.model().edit([&id](ReviewDocument& document) { document.undoLeaveIn(id); }); },
                Qt::QueuedConnection);
            // Added in the order of leftInIds_, so an index into leftInTexts() and
            // flagAgainButton() means the same row.
            leftInLayout_->addWidget(row);
        }
    }
    // The group is closed whenever it comes back.
    if (!leftInIds_.empty() && leftIn_->isHidden()) leftIn_->setExpanded(false);
    leftIn_->setTitle(QStringLiteral("Left in everywhere (") + QString::number(leftInIds_.size()) +
                      QStringLiteral(")"));
    // Has to follow the isHidden test above, which needs to see whether the group was hidden
    // before this refresh.
    leftIn_->setVisible(!leftInIds_.empty());
}

} // namespace vellacord::app
