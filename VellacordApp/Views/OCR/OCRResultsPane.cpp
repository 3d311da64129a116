/*
 * Shows the results of text recognition as a summary row, a file list and, for the chosen file, a
 * page preview beside editable lines. The model holds all state: user actions call it, and
 * refresh(field) then updates the widgets that depend on the changed field. Widgets are rebuilt
 * only when the shape of the results or the shown file or page changes; otherwise the existing
 * ones are updated in place, which keeps a field usable while it is being typed in. The line
 * widgets are addressed by index, so they must match the lines of the shown page.
 */
#include "VellacordApp/Views/OCR/OCRResultsPane.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/OCR/OCRPagePreview.hpp"
#include "VellacordApp/Views/OCR/OCRViewFormat.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
namespace {

using viewstyle::TextStyle;

// Set on each line's row and on its text field, so that eventFilter can tell from either widget
// which line it belongs to.
const char* const ocrLineIndexProperty = "ocrLineIndex";

QColor ocrErrorRed() { return QColor(0xc0, 0x1c, 0x28); }

QLabel* ocrSymbolLabel(std::string_view symbol, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(viewstyle::tintedSymbol(symbol, 14, color));
    return label;
}

QString ocrFileName(const std::filesystem::path& url) { return QString::fromStdString(url.filename().string()); }

} // namespace

// A null image gives a null QImage, which OCRPagePreview shows as the busy indicator.
QImage ocrPreviewImage(const platform::Image& image) {
    if (image.isNull()) return {};
    // This QImage constructor only wraps the given pixels. The copy gives the result its own
    // memory, so it stays valid after the source image is gone. The row length is passed along
    // because rows may be longer than four bytes per pixel.
    return QImage(image.pixels(), image.width(), image.height(), static_cast<qsizetype>(image.bytesPerRow()),
                  QImage::Format_RGBA8888)
        .copy();
}

// Builds the fixed frame of widgets once, then fills it from the model's present state, so the
// pane is right even if results exist before it is opened. The model is kept by reference and must
// outlive the pane.
OCRResultsPane::OCRResultsPane(OCRModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Summary row.
    auto* summary = new QWidget(this);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    counts_ = new QLabel(summary);
    counts_->setFont(viewstyle::font(counts_->font(), TextStyle::body, QFont::DemiBold));
    row->addWidget(counts_);
    // Icon and text get a common parent that holds nothing else. refreshSummary hides that parent,
    // so a badge disappears as a whole and leaves no lone icon. The last two parameters are
    // references through which the members are set.
    auto addBadge = [&](std::string_view symbol, const QColor& color, QLabel*& icon, QLabel*& text) {
        auto* badge = new QWidget(summary);
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->setSpacing(4);
        icon = ocrSymbolLabel(symbol, color, badge);
        text = new QLabel(badge);
        viewstyle::setTextColor(text, color);
        badgeRow->addWidget(icon);
        badgeRow->addWidget(text);
        badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(badge);
    };
    addBadge("exclamationmark.triangle", namedColor(NamedColor::warningOrange), checkIcon_, check_);
    addBadge("xmark.octagon", ocrErrorRed(), failedIcon_, failed_);
    message_ = viewstyle::plainLabel({}, summary);
    message_->setWordWrap(true);
    message_->setFont(viewstyle::font(message_->font(), TextStyle::callout));
    // Room for two lines of text: with a line spacing of 18 the limit is 38. A longer message
    // cannot push the results down.
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 2 + 2);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewstyle::setTextColor(message_, namedColor(NamedColor::secondary));
    row->addWidget(message_, 1);
    row->addStretch(0);
    show_ = new QPushButton(QStringLiteral("Show in Files"), summary);
    show_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(show_, &QPushButton::clicked, this, [this] { model_.revealLastOutput(); });
    row->addWidget(show_);
    export_ = new QPushButton(viewstyle::tintedSymbolIcon("square.and.arrow.up", 16, Qt::white), QStringLiteral("Export\u2026"), summary);
    viewstyle::makeProminent(export_, namedColor(NamedColor::brandAccent));
    export_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(export_, &QPushButton::clicked, this, [this] { model_.exportResults(); });
    row->addWidget(export_);
    layout->addWidget(summary);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    files_ = new QListWidget(split);
    files_->setMinimumWidth(190);
    files_->setMaximumWidth(300);
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A light accent behind the chosen file keeps its secondary lines readable.
    QColor chosen = namedColor(NamedColor::brandAccent);
    chosen.setAlphaF(0.18f);
    // The colour is written with its alpha part; the default form of name() leaves it out and the
    // fill would be opaque.
    files_->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: %1; color: palette(text); }")
                              .arg(chosen.name(QColor::HexArgb)));
    QObject::connect(files_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the selection is ignored: the model keeps its own.
        if (updatingFiles_ || row < 0) return;
        // Choosing a file always starts at its first page.
        model_.select(row, 0);
    });

    detail_ = new QStackedWidget(split);
    detail_->setMinimumWidth(380);
    // The order in which the two pages are added is relied on elsewhere: index 0 is this hint and
    // index 1 the results. rebuildDetail and showsChooseAFile use these numbers.
    auto* choose = new QLabel(QStringLiteral("Choose a file"), detail_);
    choose->setAlignment(Qt::AlignCenter);
    viewstyle::setTextColor(choose, namedColor(NamedColor::secondary));
    detail_->addWidget(choose);

    auto* shown = new QWidget(detail_);
    auto* column = new QVBoxLayout(shown);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pagePicker_ = new QWidget(shown);
    pagePicker_->setAccessibleName(QStringLiteral("Page"));
    // Holds at most one item, the row of page buttons that rebuildDetail adds and removes.
    pickerLayout_ = new QVBoxLayout(pagePicker_);
    pickerLayout_->setContentsMargins(10, 10, 10, 10);
    column->addWidget(pagePicker_);
    pageArea_ = new QSplitter(Qt::Horizontal, shown);
    pageArea_->setChildrenCollapsible(false);
    previewScroll_ = new QScrollArea(pageArea_);
    previewScroll_->setMinimumWidth(180);
    previewScroll_->setWidgetResizable(true);
    previewScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewScroll_->setFrameShape(QFrame::NoFrame);
    // The under-page background: a quiet grey behind the page.
    previewScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #d8d8dc; }"));
    // Created without a parent because the scroll area takes ownership in setWidget. As the area
    // resizes its widget and has no horizontal bar, the page follows the width and scrolls only
    // vertically.
    preview_ = new OCRPagePreview;
    previewScroll_->setWidget(preview_);
    // Gets its content in rebuildDetail, which puts in a new list each time.
    linesScroll_ = new QScrollArea(pageArea_);
    linesScroll_->setMinimumWidth(200);
    linesScroll_->setWidgetResizable(true);
    linesScroll_->setFrameShape(QFrame::NoFrame);
    pageArea_->addWidget(previewScroll_);
    pageArea_->addWidget(linesScroll_);
    pageArea_->setStretchFactor(0, 1);
    pageArea_->setStretchFactor(1, 1);
    pageArea_->setSizes({400, 400});
    column->addWidget(pageArea_, 1);
    detail_->addWidget(shown);

    split->addWidget(files_);
    split->addWidget(detail_);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 800});
    layout->addWidget(split, 1);

    // Recorded before the widgets are built, so that the next change of the results is compared
    // with what is on screen.
    shape_ = shapeOf(model_.results());
    rebuildFileList();
    refreshSummary();
    rebuildDetail();
    // rebuildDetail already fills the lines and the selection, but the page image is separate and
    // needs its own call.
    refreshPreview();
}

// Reduces the results to what decides which widgets exist: the paths, whether each file failed,
// and the number of lines on each page. A file with pages of 12 and 0 lines followed by a failed
// file without pages gives failed flags false and true, and line counts {12, 0} and {}. Text and
// confidence are left out on purpose, since they change without needing new widgets.
OCRResultsPane::Shape OCRResultsPane::shapeOf(const std::vector<OCRFileResult>& results) {
    Shape shape;
    for (const OCRFileResult& result : results) {
        shape.files.push_back(result.url.string());
        shape.failed.push_back(result.error.has_value());
        std::vector<std::size_t> lines;
        for (const OCRPage& page : result.pages) lines.push_back(page.lines.size());
        shape.lines.push_back(std::move(lines));
    }
    return shape;
}

// Gives null when no file is chosen, when the index is outside the results, and also when the
// chosen file failed. A failed file therefore leads to the "Choose a file" hint, with its error
// shown in the list.
const OCRFileResult* OCRResultsPane::shownResult() const {
    const auto file = model_.selectedFile();
    const auto& results = model_.results();
    if (!file || *file < 0 || static_cast<std::size_t>(*file) >= results.size()) return nullptr;
    const OCRFileResult& result = results[static_cast<std::size_t>(*file)];
    return result.error ? nullptr : &result;
}

// The pointer leads into the model's own results, so it is fetched anew for each use and must not
// be kept across a change of the results.
const OCRPage* OCRResultsPane::shownPage() const {
    const OCRFileResult* result = shownResult();
    const int page = model_.selectedPage();
    if (!result || page < 0 || static_cast<std::size_t>(page) >= result->pages.size()) return nullptr;
    return &result->pages[static_cast<std::size_t>(page)];
}

bool OCRResultsPane::showsChooseAFile() const { return detail_->currentIndex() == 0; }

// Maps each changed field to the smallest update that covers it. Fields not named here have no
// effect on this pane.
void OCRResultsPane::refresh(OCRModel::Field field) {
    using Field = OCRModel::Field;
    switch (field) {
    case Field::results: {
        Shape shape = shapeOf(model_.results());
        // Typing in a line changes its text but not the shape, so the second branch runs and the
        // field keeps its focus and cursor. A rebuild would destroy the field in the middle of the
        // typing.
        if (shape != shape_) {
            shape_ = std::move(shape);
            rebuildFileList();
            rebuildDetail();
        } else {
            refreshFileRows();
            refreshLines();
        }
        refreshSummary();
        break;
    }
    case Field::workflow:
        // The threshold colours the counts, the file means and the dots.
        refreshSummary();
        refreshFileRows();
        refreshLines();
        break;
    // Another file or page means other lines and other page buttons, so the right side is built
    // again.
    case Field::selectedFile:
    case Field::selectedPage:
        rebuildDetail();
        break;
    case Field::selectedLine: refreshSelection(); break;
    case Field::preview: refreshPreview(); break;
    // These affect only the top row: whether Export is enabled, the message text, and whether
    // "Show in Files" is offered.
    case Field::running:
    case Field::message:
    case Field::lastOutput: refreshSummary(); break;
    default: break;
    }
}

void OCRResultsPane::refreshSummary() {
    const auto& results = model_.results();
    std::int64_t pages = 0;
    // A failed file still counts as a file in the summary and adds whatever pages it holds, if
    // any.
    for (const auto& result : results) pages += static_cast<std::int64_t>(result.pages.size());
    counts_->setText(ocrview::countsText(static_cast<std::int64_t>(results.size()), pages));
    const std::int64_t check = model_.needCheckCount();
    check_->setText(QStringLiteral("%1 to check").arg(check));
    // Hides the badge around the text, and with it the icon, when the count is zero.
    check_->parentWidget()->setVisible(check >= 1);
    const auto failed = static_cast<std::int64_t>(model_.failedResults().size());
    failed_->setText(QStringLiteral("%1 could not be read").arg(failed));
    failed_->parentWidget()->setVisible(failed >= 1);
    message_->setText(model_.message() ? QString::fromStdString(*model_.message()) : QString());
    message_->setVisible(model_.message().has_value());
    show_->setVisible(model_.lastOutput().has_value());
    export_->setEnabled(!model_.running());
}

// Creates one list item per result, in the order of the results, because a row number is used
// directly as the file index. The names and figures are filled in by refreshFileRows, which also
// runs alone when only values change.
void OCRResultsPane::rebuildFileList() {
    // Clearing the list and setting the current row both send currentRowChanged. Without the flag
    // that would reach the model as a choice by the user and put it back on the first page.
    updatingFiles_ = true;
    files_->clear();
    for (const OCRFileResult& result : model_.results()) {
        auto* item = new QListWidgetItem(files_);
        auto* row = new QWidget;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(2);
        QLabel* name = viewstyle::plainLabel({}, row);
        name->setObjectName(QStringLiteral("name"));
        name->setToolTip(viewstyle::plainToolTip(QString::fromStdString(result.url.string())));
        column->addWidget(name);
        // The reader's error in plain text; a file that was read shows its figures in colour.
        QLabel* detail = viewstyle::plainLabel({}, row);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setFont(viewstyle::font(detail->font(), TextStyle::caption));
        if (result.error) {
            detail->setWordWrap(true);
            detail->setText(QString::fromStdString(*result.error));
            detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 2 + 2);
            viewstyle::setTextColor(detail, ocrErrorRed());
        }
        column->addWidget(detail);
        files_->setItemWidget(item, row);
        // The list does not take an item's height from the widget placed on it, so the size is
        // handed over explicitly.
        item->setSizeHint(row->sizeHint());
    }
    refreshFileRows();
    const auto file = model_.selectedFile();
    files_->setCurrentRow(file && *file < files_->count() ? *file : -1);
    updatingFiles_ = false;
}

// Updates names, figures and colours in the existing rows. Rows and results are matched by
// position, and the loop stops at the shorter of the two.
void OCRResultsPane::refreshFileRows() {
    const auto& results = model_.results();
    for (int index = 0; index < files_->count() && static_cast<std::size_t>(index) < results.size(); ++index) {
        const OCRFileResult& result = results[static_cast<std::size_t>(index)];
        QWidget* row = files_->itemWidget(files_->item(index));
        if (!row) continue;
        auto* name = row->findChild<QLabel*>(QStringLiteral("name"));
        // The room for the name is the visible width less 16, but at least 80: a viewport of 220
        // gives 204, and one of 60 gives 80.
        const int width = std::max(80, files_->viewport()->width() - 16);
        // Shortening in the middle keeps both the start of the name and its extension readable.
        // The full path is in the tool tip.
        name->setText(name->fontMetrics().elidedText(ocrFileName(result.url), Qt::ElideMiddle, width));
        // The error text was set when the row was built. Whether a file failed is part of the
        // shape, so a change there brings a rebuild and not just this refresh.
        if (result.error) continue;
        auto* detail = row->findChild<QLabel*>(QStringLiteral("detail"));
        const float mean = ocrview::fileMean(result);
        // A mean exactly at the threshold counts as good enough; only lower values turn orange.
        const bool low = mean < model_.workflow().lowConfidence;
        const QString secondary = namedColor(NamedColor::secondary).name();
        detail->setTextFormat(Qt::RichText);
        // The markup is filled with a page count, a percentage and colour names, and no text from
        // the file goes into it. The last call fills two places in one pass, so a percent sign in
        // the inserted text is not mistaken for another place marker.
        detail->setText(QStringLiteral("<span style=\"color:%1\">%2 pages</span>&nbsp;&nbsp;<span style=\"color:%3\">%4</span>")
                            .arg(secondary)
                            .arg(result.pages.size())
                            .arg(low ? namedColor(NamedColor::warningOrange).name() : secondary, ocrview::percentText(mean)));
    }
}

// Builds the right side for the chosen file and page: page buttons, visibility of the page area,
// and one row per line. It runs when the file, the page or the shape of the results changes, and
// finishes with refreshLines and refreshSelection because the new rows start out empty and
// unmarked.
void OCRResultsPane::rebuildDetail() {
    const OCRFileResult* result = shownResult();
    {
        // The list follows a selection made elsewhere (the model selects the first file).
        updatingFiles_ = true;
        const auto file = model_.selectedFile();
        files_->setCurrentRow(file && *file >= 0 && *file < files_->count() ? *file : -1);
        updatingFiles_ = false;
    }
    // Returning here leaves the previous rows and fields alive on the hidden page. The vectors
    // still point to existing widgets, so a later refreshLines can go through them; it finds no
    // shown page and empties them.
    if (!result) {
        detail_->setCurrentIndex(0);
        return;
    }
    detail_->setCurrentIndex(1);

    // Page picker: segments from two pages on.
    for (QAbstractButton* button : pageButtons_) delete button;
    pageButtons_.clear();
    qDeleteAll(pagePicker_->findChildren<QButtonGroup*>());
    // Removes the previous row of buttons as a layout. If the last file had a single page there is
    // none, takeAt gives null and the delete does nothing.
    delete pickerLayout_->takeAt(0);
    if (result->pages.size() >= 2) {
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        // A button group is exclusive by default, so only one page button is down at a time.
        auto* group = new QButtonGroup(pagePicker_);
        for (std::size_t page = 0; page < result->pages.size(); ++page) {
            auto* button = new QToolButton(pagePicker_);
            button->setText(QStringLiteral("Page %1").arg(page + 1));
            button->setCheckable(true);
            button->setChecked(static_cast<int>(page) == model_.selectedPage());
            button->setAutoRaise(false);
            group->addButton(button);
            // A file must be selected at this point, because shownResult gave a result. The
            // handler keeps the file and page indexes from the time of building, which stays right
            // because a change of file builds new buttons.
            const int file = *model_.selectedFile();
            QObject::connect(button, &QToolButton::clicked, this, [this, file, page] { model_.select(file, static_cast<int>(page)); });
            segments->addWidget(button);
            pageButtons_.push_back(button);
        }
        segments->addStretch(1);
        pickerLayout_->addLayout(segments);
    }
    pagePicker_->setVisible(!pageButtons_.empty());
    // Hidden for a file that was read but has no page at the selected index.
    pageArea_->setVisible(shownPage() != nullptr);

    // Line list.
    lineRows_.clear();
    lineFields_.clear();
    lineDots_.clear();
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(2);
    if (const OCRPage* page = shownPage()) {
        if (page->lines.empty()) {
            auto* none = new QLabel(QStringLiteral("No text was found on this page."), list);
            viewstyle::setTextColor(none, namedColor(NamedColor::secondary));
            column->addWidget(none);
        }
        const int file = *model_.selectedFile();
        const int pageIndex = model_.selectedPage();
        for (std::size_t index = 0; index < page->lines.size(); ++index) {
            auto* row = new QFrame(list);
            row->setObjectName(QStringLiteral("ocrLineRow"));
            row->setProperty(ocrLineIndexProperty, static_cast<int>(index));
            // The filter goes on the row and on the field, because a text field handles mouse
            // presses itself and the row would not see them.
            row->installEventFilter(this);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(8, 3, 8, 3);
            rowLayout->setSpacing(6);
            auto* dot = new QLabel(row);
            dot->setFixedSize(7, 7);
            rowLayout->addWidget(dot, 0, Qt::AlignVCenter);
            auto* field = new QLineEdit(row);
            field->setFrame(false);
            field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
            field->setAccessibleName(QStringLiteral("Line %1 text").arg(index + 1));
            field->setProperty(ocrLineIndexProperty, static_cast<int>(index));
            field->installEventFilter(this);
            // The textEdited signal is sent for the user's typing but not for setText, so text
            // that refreshLines puts into the field does not travel back to the model as an edit.
            QObject::connect(field, &QLineEdit::textEdited, this, [this, file, pageIndex, index](const QString& text) {
                model_.setLineText(text.toStdString(), file, pageIndex, static_cast<int>(index));
            });
            rowLayout->addWidget(field, 1);
            column->addWidget(row);
            lineRows_.push_back(row);
            lineFields_.push_back(field);
            lineDots_.push_back(dot);
        }
    }
    column->addStretch(1);
    // The scroll area takes over the new list and deletes the one it held before.
    linesScroll_->setWidget(list);
    refreshLines();
    refreshSelection();
}

// Brings text, dots and tool tips up to date without touching the widgets' structure. A field
// whose line no longer exists is emptied and its dot left alone, so the function can also run when
// no page is shown.
void OCRResultsPane::refreshLines() {
    const OCRPage* page = shownPage();
    const float low = model_.workflow().lowConfidence;
    for (std::size_t index = 0; index < lineFields_.size(); ++index) {
        const bool exists = page && index < page->lines.size();
        const QString text = exists ? QString::fromStdString(page->lines[index].text) : QString();
        // The field being typed in already shows what the model holds.
        if (!lineFields_[index]->hasFocus() && lineFields_[index]->text() != text) {
            lineFields_[index]->setText(text);
            // A long line shows its beginning.
            lineFields_[index]->setCursorPosition(0);
        }
        if (!exists) continue;
        const float confidence = page->lines[index].confidence;
        // The colour depends on both the line's confidence and the workflow's threshold, which is
        // why a workflow change also comes through here.
        lineDots_[index]->setPixmap(viewstyle::dotPixmap(ocrview::confidenceColor(confidence, low), 7));
        const QString tip = QStringLiteral("Confidence ") + ocrview::percentText(confidence);
        lineDots_[index]->setToolTip(tip);
        lineDots_[index]->setAccessibleName(tip);
    }
}

// Marks the selected row and passes the same line to the preview, so that list and page show one
// selection. With no selection, or an index outside the page, no row is marked and the frame is
// removed.
void OCRResultsPane::refreshSelection() {
    const auto selected = model_.selectedLine();
    QColor fill = namedColor(NamedColor::brandAccent);
    fill.setAlphaF(0.12f);
    for (std::size_t index = 0; index < lineRows_.size(); ++index) {
        const bool on = selected && *selected == static_cast<int>(index);
        // The object name in the rule limits the fill to the row. QLabel is a QFrame too, so a
        // rule for QFrame alone would colour the dot as well.
        lineRows_[index]->setStyleSheet(on ? QStringLiteral("QFrame#ocrLineRow { background: %1; border-radius: 5px; }")
                                                 .arg(fill.name(QColor::HexArgb))
                                           : QStringLiteral("QFrame#ocrLineRow { background: transparent; }"));
    }
    const OCRPage* page = shownPage();
    if (page && selected && *selected >= 0 && static_cast<std::size_t>(*selected) < page->lines.size())
        preview_->setFramedLine(page->lines[static_cast<std::size_t>(*selected)]);
    else
        preview_->setFramedLine(std::nullopt);
}

// While the model has no preview, a null image is passed, which brings up the busy indicator.
void OCRResultsPane::refreshPreview() {
    preview_->setImage(model_.preview() ? ocrPreviewImage(*model_.preview()) : QImage());
}

// Selects a line when its field gets the focus, by mouse or keyboard, or when the row around the
// field is pressed. Widgets without the index property are passed over. The event is not consumed,
// so a click still places the cursor in the text.
bool OCRResultsPane::eventFilter(QObject* watched, QEvent* event) {
    const QVariant index = watched->property(ocrLineIndexProperty);
    if (index.isValid()) {
        const bool field = qobject_cast<QLineEdit*>(watched) != nullptr;
        if ((field && event->type() == QEvent::FocusIn) || (!field && event->type() == QEvent::MouseButtonPress))
            model_.setSelectedLine(index.toInt());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellacord::app
