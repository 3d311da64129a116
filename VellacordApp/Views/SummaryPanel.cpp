/*
 * Builds the draft-summary side panel and the checkable button that opens and closes it. Neither
 * widget owns the shown state: a click writes `isShown` on the controller, and the controller's
 * change notice then sets the check mark and the panel's visibility. The panel does not patch its
 * widgets. Changes of the controller, the document or the preview setting end in rebuild(), which
 * drops the content and creates it again from the controller, the open document and a few cached
 * members. Both classes remove their observers in their destructors, so the controller has to
 * outlive them.
 */
#include "VellacordApp/Views/SummaryPanel.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/RowButton.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Summary/SummaryController.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord::app {
namespace {

// A string_view need not end in a null byte, so the length is passed along with the pointer.
QString summaryText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* summaryLabel(const QString& text, viewstyle::TextStyle style, QWidget* parent,
                     QFont::Weight weight = QFont::Normal) {
    // Summaries come from the language-model server and from shared documents: never markup.
    QLabel* label = viewstyle::plainLabel(text, parent);
    // The panel never scrolls sideways, so a line that did not wrap would be cut off at its edge.
    label->setWordWrap(true);
    label->setFont(viewstyle::font(label->font(), style, weight));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* secondarySummaryLabel(const QString& text, viewstyle::TextStyle style, QWidget* parent) {
    QLabel* label = summaryLabel(text, style, parent);
    viewstyle::setTextColor(label, namedColor(NamedColor::secondary));
    return label;
}

QLabel* orangeSummaryLabel(const QString& text, QWidget* parent) {
    QLabel* label = summaryLabel(text, viewstyle::TextStyle::caption, parent);
    viewstyle::setTextColor(label, namedColor(NamedColor::warningOrange));
    return label;
}

/// The notice under the header: secondary text on a faint rounded box.
class SummaryNoticeBox : public QLabel {
public:
    SummaryNoticeBox(const QString& text, QWidget* parent) : QLabel(parent) {
        viewstyle::makePlain(this);
        setText(text);
        setWordWrap(true);
        setFont(viewstyle::font(font(), viewstyle::TextStyle::callout));
        viewstyle::setTextColor(this, namedColor(NamedColor::secondary));
        // Keeps the text 10 pixels inside the box, which paintEvent() draws over the label's whole
        // rectangle.
        setContentsMargins(10, 10, 10, 10);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    // Draws the box first and lets QLabel paint the text over it; the other order would tint the
    // text.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = namedColor(NamedColor::secondary);
        // One tenth opacity of the text's own colour, so the box follows whatever `secondary` is.
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // QLabel::paintEvent() opens its own painter on this widget, and only one may be active at
        // a time, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// ----- Toolbar button -----

SummaryToolbarButton::SummaryToolbarButton(SummaryController& controller, QWidget* parent)
    : QToolButton(parent), controller_(controller) {
    setText(QStringLiteral("Summarize"));
    setIcon(symbolIcon("text.alignleft"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("A draft summary from the local language model"));
    setCheckable(true);
    setChecked(controller_.isShown());
    // A checkable button flips its own mark before `clicked` is emitted, so the handler ignores
    // that mark and flips the controller's value. It listens to `clicked` and not `toggled`
    // because setChecked() in the observer emits `toggled`, which would flip the value back.
    connect(this, &QToolButton::clicked, this, [this] { controller_.setIsShown(!controller_.isShown()); });
    observer_ = controller_.addChangeObserver([this](SummaryController::Field field) {
        if (field == SummaryController::Field::isShown) setChecked(controller_.isShown());
    });
}

// The observer captures `this`, so it must be gone before the button is.
SummaryToolbarButton::~SummaryToolbarButton() { controller_.removeChangeObserver(observer_); }

// ----- Panel -----

SummaryPanel::SummaryPanel(ModelSignals& modelSignals, SummaryController& controller, QWidget* parent)
    : QScrollArea(parent), signals_(modelSignals), controller_(controller) {
    // The content takes the width of the viewport, which is what makes the labels wrap to the
    // panel.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumWidth(minimumPanelWidth);
    setMaximumWidth(maximumPanelWidth);
    // The header only forward-declares SummaryController, so its nested Field cannot be named
    // there. The field travels as an int and is cast back in controllerChanged().
    observer_ = controller_.addChangeObserver(
        [this](SummaryController::Field field) { controllerChanged(static_cast<int>(field)); });
    // With `this` as the context object, Qt drops this connection when the panel is destroyed. The
    // controller's observer has no such tie and is removed by hand.
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        const auto changed = static_cast<AppModel::Field>(field);
        if (changed == AppModel::Field::doc) documentChanged();
        if (changed == AppModel::Field::showRedactedPreview) rebuild();
    });
    setVisible(controller_.isShown());
    // Built even while the panel is hidden, so content() is not null once the constructor is done.
    rebuild();
}

SummaryPanel::~SummaryPanel() { controller_.removeChangeObserver(observer_); }

// Only the preferred width is set here, 340 pixels between the limits of 280 and 520; the height
// stays the scroll area's own.
QSize SummaryPanel::sizeHint() const { return QSize(idealPanelWidth, QScrollArea::sizeHint().height()); }

// Catches up with what happened while the panel was hidden. documentChanged() leaves `source_`
// alone then, so without recording it here the next change would be compared with a transcript
// from before the panel was closed.
void SummaryPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    refreshFingerprint();
    const ReviewDocument* document = signals_.model().doc();
    // The conditional yields an inner optional, so `source_` holds a value even when no document
    // is open. "Looked and found none" therefore differs from "never looked", and only the latter
    // skips the comparison in documentChanged().
    source_ = document ? std::optional<std::string>(document->transcript.source) : std::nullopt;
    controller_.refreshAvailability();
    rebuild();
}

// When the panel becomes visible here, showEvent() runs first, so the fingerprint and source are
// fresh for the rebuild below. Changes of other fields, such as progress or an error, only
// rebuild.
void SummaryPanel::controllerChanged(int field) {
    if (static_cast<SummaryController::Field>(field) == SummaryController::Field::isShown)
        setVisible(controller_.isShown());
    rebuild();
}

// The fingerprint is taken before rebuild() because isStale() reads it there. The source decides
// about a running summary: a change that keeps source "a" lets the run go on, while a change from
// "a" to "b", or to no document, stops it.
void SummaryPanel::documentChanged() {
    refreshFingerprint();
    const ReviewDocument* document = signals_.model().doc();
    const std::optional<std::string> source =
        document ? std::optional<std::string>(document->transcript.source) : std::nullopt;
    // Another transcript (or none) while the panel shows: its run no longer belongs here.
    if (isVisible() && source_ && *source_ != source) controller_.stop();
    // A hidden panel keeps the old value; showEvent() records the current one.
    if (isVisible()) source_ = source;
    rebuild();
}

// Kept in a member so that the rebuilds caused by controller changes, which may come often during
// a run, can reuse it. It is empty when no document is open.
void SummaryPanel::refreshFingerprint() {
    const ReviewDocument* document = signals_.model().doc();
    fingerprint_ = document ? std::optional<std::string>(SummarySource::fingerprint(*document)) : std::nullopt;
}

// Passes a null summary when there is no document or no draft in it. The pointer leads into the
// open document and is good only for this call.
bool SummaryPanel::isStale() const {
    const ReviewDocument* document = signals_.model().doc();
    return SummaryPanelActions::isStale(document && document->draftSummary ? &*document->draftSummary : nullptr,
                                        fingerprint_);
}

void SummaryPanel::jump(double seconds) { SummaryPanelActions::jump(signals_.model(), seconds); }

void SummaryPanel::copyMarkdown() {
    const ReviewDocument* document = signals_.model().doc();
    // With nothing to copy, the clipboard keeps its content and the button does not say "Copied".
    if (!document || !document->draftSummary) return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(document->draftSummary->markdownSection()));
    // Held in a member and not on the button, because rebuild() replaces the button and the new
    // one reads its label and icon from here.
    copied_ = true;
    // Each press has its own timer; the first to fire turns the label back.
    QTimer::singleShot(copiedMilliseconds, this, [this] {
        copied_ = false;
        rebuild();
    });
    rebuild();
}

void SummaryPanel::removeSummary() { SummaryPanelActions::removeSummary(signals_.model()); }

// Replaces the whole content. takeWidget() hands the old tree to the caller, so it would leak
// without the deleteLater() below. Since every widget is made anew, no pointer into the old
// content may be kept across a call.
void SummaryPanel::rebuild() {
    // The old content may hold the button whose press led here: it goes once the press is over.
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Has no parent until setWidget() at the end takes it over. The helpers below use `content_`
    // as the parent of what they add, so it has to be set before they run.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("summaryPanelContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(summaryLabel(QStringLiteral("Draft summary"), viewstyle::TextStyle::title3, content_, QFont::DemiBold));
    header->addStretch();
    auto* close = new QToolButton(content_);
    close->setIcon(symbolIcon("xmark"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("summaryClose"));
    // Only tells the controller; the hiding comes back through controllerChanged(), and the
    // toolbar button follows the same notice.
    connect(close, &QToolButton::clicked, this, [this] { controller_.setIsShown(false); });
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(new SummaryNoticeBox(summaryText(DraftSummary::notice), content_));

    addSummarySection(column);
    addRunArea(column);
    // Does not depend on which state addRunArea() drew, so an error can stand below the buttons as
    // well as below the server message.
    if (controller_.errorText()) {
        QLabel* error = summaryLabel(QString::fromStdString(*controller_.errorText()), viewstyle::TextStyle::callout, content_);
        viewstyle::setTextColor(error, QColor(Qt::red));
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error->setObjectName(QStringLiteral("summaryError"));
        column->addWidget(error);
    }
    // Takes the spare height when the content is shorter than the viewport, so the parts above
    // stay together at the top.
    column->addStretch();
    // Called last because the scroll area needs the content's layout to be in place; from here on
    // it owns the content.
    setWidget(content_);
}

// Adds nothing without a stored summary, so the run area then follows the notice directly.
// `summary` refers into the open document and is used only while this build runs.
void SummaryPanel::addSummarySection(QVBoxLayout* column) {
    const ReviewDocument* document = signals_.model().doc();
    if (!document || !document->draftSummary) return;
    const DraftSummary& summary = *document->draftSummary;
    column->addWidget(secondarySummaryLabel(summaryText(summary.sourceDescription()), viewstyle::TextStyle::caption, content_));
    // A stale summary is still shown in full below; the line only warns.
    if (isStale()) {
        QLabel* stale = orangeSummaryLabel(
            QStringLiteral("The transcript has changed since this was made. Regenerate it to match."), content_);
        stale->setObjectName(QStringLiteral("summaryStale"));
        column->addWidget(stale);
    }
    QLabel* overview = summaryLabel(QString::fromStdString(summary.overview), viewstyle::TextStyle::body, content_);
    overview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    overview->setObjectName(QStringLiteral("summaryOverview"));
    column->addWidget(overview);

    const QColor accent = namedColor(NamedColor::brandAccent);
    if (!summary.topics.empty()) {
        column->addWidget(summaryLabel(QStringLiteral("Topics"), viewstyle::TextStyle::body, content_, QFont::DemiBold));
        for (const auto& topic : summary.topics) {
            auto* row = new RowButton(content_);
            row->setToolTip(QStringLiteral("Go to this point in the transcript"));
            row->setObjectName(QStringLiteral("summaryTopic"));
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            QLabel* time = summaryLabel(QString::fromStdString(TimeFormat::clock(topic.startSeconds)),
                                        viewstyle::TextStyle::caption, row);
            // The time stays on one line at its natural width, and the title, with stretch 1,
            // takes the rest and wraps.
            time->setWordWrap(false);
            viewstyle::setTextColor(time, accent);
            // Mouse events pass through the label to the row, so a click on the time presses the
            // row's button.
            time->setAttribute(Qt::WA_TransparentForMouseEvents);
            QLabel* title = summaryLabel(QString::fromStdString(topic.title), viewstyle::TextStyle::callout, row, QFont::DemiBold);
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(time, 0, Qt::AlignTop);
            line->addWidget(title, 1);
            row->addLine(line);
            if (!topic.note.empty())
                row->addLine(secondarySummaryLabel(QString::fromStdString(topic.note), viewstyle::TextStyle::caption, row));
            // Copied by value because the handler outlives `topic`, and the document may have
            // changed by the time of the click.
            const double start = topic.startSeconds;
            connect(row, &QPushButton::clicked, this, [this, start] { jump(start); });
            column->addWidget(row);
        }
    }
    if (!summary.quotes.empty()) {
        column->addWidget(summaryLabel(QStringLiteral("Quotes"), viewstyle::TextStyle::body, content_, QFont::DemiBold));
        column->addWidget(secondarySummaryLabel(QStringLiteral("Each one was found word for word in the transcript."),
                                                viewstyle::TextStyle::caption, content_));
        for (const auto& quote : summary.quotes) {
            auto* row = new RowButton(content_);
            row->setToolTip(QStringLiteral("Go to this point in the transcript"));
            row->setObjectName(QStringLiteral("summaryQuote"));
            QLabel* text = summaryLabel(QStringLiteral("“") + QString::fromStdString(quote.text) + QStringLiteral("”"),
                                        viewstyle::TextStyle::body, row);
            // Starts from the label's font so the size set by summaryLabel() stays. The families
            // are tried in order, and the style hint asks for some other serif font if neither is
            // installed.
            QFont serif = text->font();
            serif.setFamilies({QStringLiteral("Serif"), QStringLiteral("DejaVu Serif")});
            serif.setStyleHint(QFont::Serif);
            text->setFont(serif);
            row->addLine(text);
            row->addLine(secondarySummaryLabel(QString::fromStdString(SummaryPanelActions::quoteAttribution(quote)),
                                               viewstyle::TextStyle::caption, row));
            const double start = quote.startSeconds;
            connect(row, &QPushButton::clicked, this, [this, start] { jump(start); });
            column->addWidget(row);
        }
    }
    // A missing list and an empty one both add nothing.
    if (summary.warnings)
        for (const auto& warning : *summary.warnings) column->addWidget(orangeSummaryLabel(QString::fromStdString(warning), content_));

    auto* copy = new QPushButton(content_);
    copy->setObjectName(QStringLiteral("summaryCopy"));
    copy->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy as Markdown"));
    copy->setIcon(symbolIcon(copied_ ? "checkmark" : "doc.on.doc"));
    // Inside a dialog, an auto-default button could be the one that Enter presses.
    copy->setAutoDefault(false);
    copy->setFont(viewstyle::font(copy->font(), viewstyle::TextStyle::callout));
    connect(copy, &QPushButton::clicked, this, [this] { copyMarkdown(); });
    column->addWidget(copy, 0, Qt::AlignLeft);
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
}

// Draws one of three states: a run in progress, a server that is not available, or the controls to
// start a run. The first two return early. The run is tested first, so Stop stays within reach
// even if the server is reported as unavailable meanwhile.
void SummaryPanel::addRunArea(QVBoxLayout* column) {
    AppModel& model = signals_.model();
    const ReviewDocument* document = model.doc();
    const bool hasSummary = document && document->draftSummary;
    if (controller_.running()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* busy = new QProgressBar(content_);
        // An equal minimum and maximum of 0 makes the bar show a busy animation, since no share of
        // the work is given here.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(40, 8);
        row->addWidget(busy);
        QLabel* progress = summaryLabel(QString::fromStdString(controller_.progress()), viewstyle::TextStyle::callout, content_);
        progress->setObjectName(QStringLiteral("summaryProgress"));
        row->addWidget(progress, 1);
        auto* stop = new QPushButton(QStringLiteral("Stop"), content_);
        viewstyle::makeLink(stop);
        stop->setObjectName(QStringLiteral("summaryStop"));
        connect(stop, &QPushButton::clicked, this, [this] { controller_.stop(); });
        row->addWidget(stop);
        column->addLayout(row);
        return;
    }
    // Until the first answer of the model server, the buttons are offered: a run asks it again.
    const auto& availability = controller_.availability();
    if (availability && !availability->isAvailable()) {
        column->addWidget(summaryLabel(QString::fromStdString(availability->message().value_or(std::string())),
                                       viewstyle::TextStyle::callout, content_));
        column->addWidget(secondarySummaryLabel(
            QStringLiteral("The summary needs a language model server on this computer. Transcribing and everything "
                           "else in Vellacord works without it."),
            viewstyle::TextStyle::caption, content_));
        return;
    }
    // The explanation is for a first run; once a summary exists, its place goes to the result.
    if (!hasSummary)
        column->addWidget(secondarySummaryLabel(
            QStringLiteral("Summarizes this transcript on this computer, one section at a time, so a long recording can "
                           "take a few minutes. Nothing is downloaded and nothing is uploaded."),
            viewstyle::TextStyle::callout, content_));
    auto* useRedacted = new QCheckBox(QStringLiteral("Use the text with identifiers replaced"), content_);
    useRedacted->setObjectName(QStringLiteral("summaryUseRedacted"));
    // The preview setting wins over the controller's choice. With preview on and the controller's
    // value false, the box is checked and locked; when preview is turned off, the constructor's
    // handler rebuilds and the box is unchecked again.
    useRedacted->setChecked(model.showRedactedPreview() || controller_.useRedacted());
    useRedacted->setEnabled(!model.showRedactedPreview());
    useRedacted->setToolTip(
        QStringLiteral("Summarize the text as an export with codes would read, instead of the original names"));
    // Connected after setChecked(), which would otherwise emit `toggled` and write the preview's
    // forced state into the controller as the user's choice.
    connect(useRedacted, &QCheckBox::toggled, this, [this](bool on) { controller_.setUseRedacted(on); });
    column->addWidget(useRedacted);
    if (model.showRedactedPreview())
        column->addWidget(secondarySummaryLabel(
            QStringLiteral("Preview removal is on, so the summary is made from the replaced text."),
            viewstyle::TextStyle::caption, content_));
    auto* buttons = new QHBoxLayout;
    auto* make = new QPushButton(hasSummary ? QStringLiteral("Regenerate") : QStringLiteral("Make draft summary"), content_);
    make->setObjectName(QStringLiteral("summaryMake"));
    viewstyle::makeProminent(make, namedColor(NamedColor::brandAccent));
    connect(make, &QPushButton::clicked, this, [this] { controller_.make(signals_.model()); });
    buttons->addWidget(make);
    if (hasSummary) {
        auto* remove = new QPushButton(QStringLiteral("Remove"), content_);
        remove->setObjectName(QStringLiteral("summaryRemove"));
        remove->setToolTip(QStringLiteral("Delete the summary from this document"));
        viewstyle::padButton(remove);
        connect(remove, &QPushButton::clicked, this, [this] { removeSummary(); });
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

} // namespace vellacord::app
