/*
 * Builds the library search window around a LibrarySearchModel, which holds the query, the results
 * and the state to show. The text field and the check box only write to the model; its change
 * observer then rebuilds the rows if the results changed, and refreshes the count, the progress
 * bar and the visible page. A click on a row goes back to the model through openHit(), along with
 * callbacks for confirming a replacement and for bringing a review window forward. The observer
 * captures the view, so it is registered last in the constructor and removed in the destructor.
 */
#include "VellacordApp/Views/LibraryView.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/RowButton.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord::app {
namespace {

QLabel* libraryLabel(const QString& text, viewstyle::TextStyle style, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    // Titles, speakers and snippets come from library files: never markup.
    QLabel* label = viewstyle::plainLabel(text, parent);
    label->setFont(viewstyle::font(label->font(), style, weight));
    return label;
}

} // namespace

// ----- One hit -----

ResultRow::ResultRow(const RankedHit& result, QWidget* parent) : QWidget(parent), result_(result) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(3);
    auto* firstLine = new QHBoxLayout;
    QLabel* title = libraryLabel(QString::fromStdString(result_.hit.title), viewstyle::TextStyle::body, this, QFont::DemiBold);
    title->setObjectName(QStringLiteral("resultTitle"));
    // Title and place use different text styles; aligning both on the baseline keeps them on one
    // line of writing.
    firstLine->addWidget(title, 0, Qt::AlignBaseline);
    firstLine->addStretch();
    QLabel* where = libraryLabel(
        QString::fromStdString(result_.hit.speaker + ", " + TranscriptLibrary::timestamp(result_.hit.start)),
        viewstyle::TextStyle::callout, this);
    where->setObjectName(QStringLiteral("resultWhere"));
    viewstyle::setTextColor(where, namedColor(NamedColor::secondary));
    firstLine->addWidget(where, 0, Qt::AlignBaseline);
    column->addLayout(firstLine);
    QLabel* snippet = viewstyle::plainLabel(QString::fromStdString(result_.hit.snippet), this);
    snippet->setObjectName(QStringLiteral("resultSnippet"));
    snippet->setWordWrap(true);
    // At most three lines.
    snippet->setMaximumHeight(snippet->fontMetrics().lineSpacing() * 3 + 2);
    // Aligned to the top, so a snippet that wraps past the height limit loses its last lines and
    // keeps its first.
    snippet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(snippet);
    const QString note = relatedNote();
    // Without a related match no label is made, so the row has no blank line at its end.
    if (!note.isEmpty()) {
        QLabel* related = libraryLabel(note, viewstyle::TextStyle::caption, this);
        related->setObjectName(QStringLiteral("resultRelated"));
        related->setWordWrap(true);
        viewstyle::setTextColor(related, namedColor(NamedColor::secondary));
        column->addWidget(related);
    }
    // Reads as "title, speaker, time. snippet". rebuildRows() copies this name to the button
    // around the row, which is what the user focuses and presses.
    setAccessibleName(title->text() + QStringLiteral(", ") + where->text() + QStringLiteral(". ") + snippet->text());
}

QString ResultRow::relatedNote() const { return QString::fromStdString(LibrarySearchModel::relatedNote(result_)); }

// ----- Window -----

LibraryView::LibraryView(AppModel& model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Search Library"));
    setObjectName(QStringLiteral("library"));
    setMinimumSize(560, 420);
    resize(defaultWidth, defaultHeight);
    // Made before the controls, because the check box below takes its state, availability and help
    // text from the model.
    search_ = LibrarySearchModel::make(services_.search, services_.mainQueue);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Search all transcripts"));
    field_->setObjectName(QStringLiteral("librarySearchField"));
    field_->setClearButtonEnabled(true);
    header->addWidget(field_);
    auto* options = new QHBoxLayout;
    related_ = new QCheckBox(QStringLiteral("Include words close in meaning"), this);
    related_->setFont(viewstyle::font(related_->font(), viewstyle::TextStyle::callout));
    // Set before the toggled signal is connected, so taking over the model's value isn't sent back
    // to it as a change.
    related_->setChecked(search_->includeRelated());
    related_->setEnabled(search_->relatedAvailable());
    const std::string_view help = LibrarySearchModel::relatedHelpText(search_->relatedAvailable());
    // The size is passed along because a string view need not end in a null character.
    related_->setToolTip(QString::fromUtf8(help.data(), static_cast<qsizetype>(help.size())));
    options->addWidget(related_);
    options->addStretch();
    progress_ = new QProgressBar(this);
    // An empty range makes Qt show a busy indicator instead of a share of work done.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(40, 8);
    options->addWidget(progress_);
    count_ = libraryLabel(QString(), viewstyle::TextStyle::callout, this);
    count_->setObjectName(QStringLiteral("libraryCount"));
    viewstyle::setTextColor(count_, namedColor(NamedColor::secondary));
    options->addWidget(count_);
    header->addLayout(options);
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // The order of the pages matters: refresh() selects the empty state as index 0 and the list of
    // hits as index 1.
    content_ = new QStackedWidget(this);
    auto* empty = new QWidget(content_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyTitle_ = libraryLabel(QString(), viewstyle::TextStyle::body, empty, QFont::DemiBold);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyMessage_ = viewstyle::plainLabel({}, empty);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setMaximumWidth(380);
    viewstyle::setTextColor(emptyMessage_, namedColor(NamedColor::secondary));
    emptyColumn->addSpacing(6);
    // A row of its own, not an alignment flag: an aligned item gets its size hint, which is one
    // line too few for a wrapped message; a stretched one gets the height its width needs.
    auto* messageRow = new QHBoxLayout();
    // The stretches of 1, 4 and 1 give the message about two thirds of the row: about 360 points
    // of 540. On wider rows its maximum of 380 takes over.
    messageRow->addStretch(1);
    messageRow->addWidget(emptyMessage_, 4);
    messageRow->addStretch(1);
    emptyColumn->addLayout(messageRow);
    emptyColumn->addStretch();
    content_->addWidget(empty);
    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(16, 8, 16, 8);
    rows_->setSpacing(6);
    // This stretch keeps a short list at the top. It has to stay the last item: rebuildRows()
    // removes everything but one item and inserts the new rows in front of it.
    rows_->addStretch();
    scroll->setWidget(list_);
    content_->addWidget(scroll);
    column->addWidget(content_, 1);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { search_->setQuery(text.toStdString()); });
    connect(related_, &QCheckBox::toggled, this, [this](bool on) { search_->setIncludeRelated(on); });
    // Rows are rebuilt first, so that when refresh() turns to the list page it already holds the
    // new hits. Changes to other fields leave the rows alone.
    observer_ = search_->addChangeObserver([this](LibrarySearchModel::Field field) {
        if (field == LibrarySearchModel::Field::results) rebuildRows();
        refresh();
    });
    // Sets the page, the count and the progress bar for the first time; until here they hold no
    // state from the model.
    refresh();
}

// The model is held by a shared pointer and may outlive the view; an observer left behind would
// then call into a destroyed object.
LibraryView::~LibraryView() { search_->removeChangeObserver(observer_); }

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    search_->reload();
    // Typing goes straight into the query each time the window is shown.
    field_->setFocus();
}

void LibraryView::refresh() {
    progress_->setVisible(search_->searching());
    // No value means there is no count to give, which hides the label; a count of any wording
    // shows it.
    const auto count = search_->countText();
    count_->setText(count ? QString::fromStdString(*count) : QString());
    count_->setVisible(count.has_value());
    const LibrarySearchModel::Content shown = search_->content();
    if (shown == LibrarySearchModel::Content::results) {
        content_->setCurrentIndex(1);
        // The empty state's texts keep their old values here, which does no harm while their page
        // is hidden.
        return;
    }
    const auto [title, message] = LibrarySearchModel::emptyStateTexts(shown, search_->includeRelated());
    emptyTitle_->setText(QString::fromStdString(title));
    emptyMessage_->setText(QString::fromStdString(message));
    content_->setCurrentIndex(0);
}

void LibraryView::rebuildRows() {
    // A press on a row may have led here (opening moved the library): old rows go afterwards.
    while (rows_->count() > 1) {
        // takeAt() hands over the layout item but leaves its widget a child of list_. The item is
        // deleted at once and the widget later, so it is hidden now to keep it from showing among
        // the new rows.
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (const RankedHit& hit : search_->results()) {
        auto* button = new RowButton(list_, 0, 0);
        button->setObjectName(QStringLiteral("libraryResult"));
        auto* row = new ResultRow(hit, button);
        button->addLine(row);
        button->setAccessibleName(row->accessibleName());
        // The hit is captured by value, so the click doesn't depend on the model's results, which
        // a later search can replace.
        connect(button, &QPushButton::clicked, this, [this, hit] { openHit(hit); });
        // The running index starts at 0 and grows with each insertion, so items keep the order of
        // the results and stay ahead of the closing stretch.
        rows_->insertWidget(at++, button);
        if (at < static_cast<int>(search_->results().size())) {
            auto* divider = new QFrame(list_);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
            rows_->insertWidget(at++, divider);
        }
    }
}

// Walks the layout rather than the children of list_, so old rows still waiting for deletion are
// left out. The object name tells the buttons from the dividers, and the stretch has no widget.
QList<QWidget*> LibraryView::resultButtons() const {
    QList<QWidget*> buttons;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* widget = rows_->itemAt(i)->widget(); widget && widget->objectName() == QStringLiteral("libraryResult"))
            buttons.push_back(widget);
    return buttons;
}

bool LibraryView::confirmReplace() {
    // A callback, when given, answers instead of the message box, so no dialog opens.
    if (services_.confirmReplace) return services_.confirmReplace();
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Replace the open transcript?"),
                         QStringLiteral("Replace the open transcript?"), QMessageBox::NoButton, this);
    question.setInformativeText(QStringLiteral("It has changes that are not saved. They will be lost."));
    question.setWindowModality(Qt::ApplicationModal);
    QPushButton* replace = question.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(replace);
    // Blocks in an event loop of its own until the question closes.
    question.exec();
    // Only a press of Replace gives true; cancelling or closing the box keeps the open transcript.
    return question.clickedButton() == replace;
}

// Takes the first top-level window whose object name starts with "review-". Hidden windows are in
// that list too, hence the call to show(); only when none matches is a new one asked for.
void LibraryView::bringReviewWindowForward() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->objectName().startsWith(QStringLiteral("review-"))) continue;
        // show() alone would leave a minimised window minimised.
        if (window->isMinimized()) window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    if (services_.openReviewWindow) services_.openReviewWindow();
}

void LibraryView::openHit(const RankedHit& hit) {
    // Only hands over the two steps; the model calls them as it opens the hit. Both capture the
    // view.
    search_->openHit(hit, model_, {[this] { return confirmReplace(); }, [this] { bringReviewWindowForward(); }});
}

} // namespace vellacord::app
