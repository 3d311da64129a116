/*
 * Builds the batch window and keeps it in step with the model. The constructor lays out the
 * sidebar and a stack that holds a placeholder and, while there are results, a results pane; it
 * then registers one observer with the model. From there each model change comes in through
 * refresh(), which passes it to the sidebar and the pane and redraws the placeholder. Files
 * dropped on the sidebar's input area take another path, through eventFilter() to the plainDrop
 * service. The destructor takes the observer away again, so the model has to outlive the window.
 */
#include "VellacordApp/Views/OCR/OCRWindow.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/OCR/OCRResultsPane.hpp"
#include "VellacordApp/Views/OCR/OCRSidebar.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {

OCRWindow::OCRWindow(OCRModel& model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Batch OCR"));
    // Closing the window destroys it, so a pointer kept elsewhere does not survive a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(960, 600);
    resize(1240, 780);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    sidebar_ = new OCRSidebar(model_, split);
    sidebar_->inputArea()->setAcceptDrops(true);
    // The input area's drag and drop events are handled in this window's eventFilter(), not in the
    // sidebar.
    sidebar_->inputArea()->installEventFilter(this);
    detail_ = new QStackedWidget(split);
    detail_->setMinimumWidth(520);

    placeholder_ = new QWidget(detail_);
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(10);
    column->addStretch(1);
    auto* symbol = new QLabel(placeholder_);
    symbol->setPixmap(viewstyle::tintedSymbol("text.viewfinder", 40, namedColor(NamedColor::brandAccent)));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    placeholderTitle_ = new QLabel(placeholder_);
    placeholderTitle_->setFont(viewstyle::font(placeholderTitle_->font(), viewstyle::TextStyle::title3));
    column->addWidget(placeholderTitle_, 0, Qt::AlignHCenter);
    auto* local = new QLabel(QStringLiteral("Everything is read on this computer. No file is uploaded."), placeholder_);
    viewstyle::setTextColor(local, namedColor(NamedColor::secondary));
    column->addWidget(local, 0, Qt::AlignHCenter);
    placeholderProgress_ = new QProgressBar(placeholder_);
    placeholderProgress_->setTextVisible(false);
    placeholderProgress_->setFixedSize(260, 8);
    column->addWidget(placeholderProgress_, 0, Qt::AlignHCenter);
    placeholderProgressLabel_ = viewstyle::plainLabel({}, placeholder_);
    placeholderProgressLabel_->setFont(viewstyle::font(placeholderProgressLabel_->font(), viewstyle::TextStyle::caption));
    viewstyle::setTextColor(placeholderProgressLabel_, namedColor(NamedColor::secondary));
    column->addWidget(placeholderProgressLabel_, 0, Qt::AlignHCenter);
    placeholderSpinner_ = new QProgressBar(placeholder_);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage, for the time before the
    // first progress arrives.
    placeholderSpinner_->setRange(0, 0);
    placeholderSpinner_->setTextVisible(false);
    placeholderSpinner_->setFixedSize(60, 8);
    column->addWidget(placeholderSpinner_, 0, Qt::AlignHCenter);
    placeholderMessage_ = viewstyle::plainLabel({}, placeholder_);
    placeholderMessage_->setWordWrap(true);
    placeholderMessage_->setAlignment(Qt::AlignCenter);
    placeholderMessage_->setMaximumWidth(460);
    placeholderMessage_->setContentsMargins(0, 6, 0, 0);
    viewstyle::setTextColor(placeholderMessage_, namedColor(NamedColor::secondary));
    column->addWidget(placeholderMessage_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    detail_->addWidget(placeholder_);

    split->addWidget(sidebar_);
    split->addWidget(detail_);
    // Index 1 is the detail side, which takes the extra width when the window grows. The starting
    // sizes 300 and 940 add up to the 1240 the window opens with.
    split->setStretchFactor(1, 1);
    split->setSizes({300, 940});
    layout->addWidget(split);

    // Registered after the widgets exist, because refresh() uses the sidebar and the placeholder's
    // labels. The two calls below then show the model's present state, which may already hold a
    // running batch or results.
    observer_ = model_.addChangeObserver([this](OCRModel::Field field) { refresh(field); });
    refreshPlaceholder();
    refreshDetail();
}

// The observer holds a bare this pointer and must go before the child widgets do; Qt deletes those
// later, in the base class destructor.
OCRWindow::~OCRWindow() { model_.removeChangeObserver(observer_); }

void OCRWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Files may have come or gone in the input folders since the last count.
    model_.refreshInputFileCount();
}

// The order matters: refreshDetail() creates or drops the pane first, so a new pane gets this
// change too and a dropped one, now null, is skipped.
void OCRWindow::refresh(OCRModel::Field field) {
    sidebar_->refresh(field);
    if (field == OCRModel::Field::results) refreshDetail();
    if (results_) results_->refresh(field);
    refreshPlaceholder();
}

// Acts only when results appear or disappear. If one set of results replaces another, the same
// pane stays and refresh() updates it.
void OCRWindow::refreshDetail() {
    const bool showResults = !model_.results().empty();
    if (showResults && !results_) {
        results_ = new OCRResultsPane(model_, detail_);
        detail_->addWidget(results_);
        detail_->setCurrentWidget(results_);
    } else if (!showResults && results_) {
        detail_->setCurrentWidget(placeholder_);
        detail_->removeWidget(results_);
        // removeWidget() takes the pane out of the stack without deleting it. deleteLater() waits
        // for the event loop, so a call that started inside the pane can still return to it.
        results_->deleteLater();
        results_ = nullptr;
    }
}

void OCRWindow::refreshPlaceholder() {
    const bool running = model_.running();
    const auto& progress = model_.progress();
    placeholderTitle_->setText(running ? QStringLiteral("Reading\u2026") : QStringLiteral("Set up a batch on the left"));
    // While running, either the bar with its label or the busy bar is visible, depending on
    // whether progress has arrived. When idle, all three are hidden.
    placeholderProgress_->setVisible(running && progress.has_value());
    placeholderProgressLabel_->setVisible(running && progress.has_value());
    placeholderSpinner_->setVisible(running && !progress);
    if (progress) {
        // A total of 0 is raised to 1, since a range of 0 to 0 would turn this into a busy bar.
        placeholderProgress_->setRange(0, static_cast<int>(std::max<std::int64_t>(progress->total, 1)));
        placeholderProgress_->setValue(static_cast<int>(progress->done));
        // The file name is filled in last, so a "%1" inside it is shown as it is and not replaced.
        placeholderProgressLabel_->setText(
            QStringLiteral("%1 of %2: %3").arg(progress->done).arg(progress->total).arg(QString::fromStdString(progress->file)));
    }
    placeholderMessage_->setText(model_.message() ? QString::fromStdString(*model_.message()) : QString());
    placeholderMessage_->setVisible(model_.message().has_value());
}

// Drag enter and drop on the input area end here, accepted or not; other events go on to the base
// class.
bool OCRWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_->inputArea()) {
        if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            std::vector<std::filesystem::path> files;
            // Links that are not local files are left out: a web address dropped together with one
            // file passes on just the file. If nothing remains, the drop is not accepted.
            for (const auto& url : drop->mimeData()->urls())
                if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
            if (!files.empty() && services_.plainDrop) {
                drop->acceptProposedAction();
                services_.plainDrop(files);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellacord::app
