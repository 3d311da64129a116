/*
 * Shows the transcription queue by rebuilding its rows from the model; the window keeps no copy of
 * the items. refresh() reads the queue, gets a new row per item from makeRow() and sets the
 * buttons, the empty notice and the error line. It runs at the end of the constructor, then
 * whenever the queue calls its items observer or the model reports a change of its error message.
 * Cancelling and clearing go to the queue, while dropped files and transcripts to open leave
 * through the Actions callbacks, either of which may be empty.
 */
#include "VellacordApp/Views/TranscriptionQueueView.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord::app {
namespace {

using QueueKind = TranscriptionQueue::State::Kind;

QString queueStatusText(const TranscriptionQueue::State& state) {
    switch (state.kind) {
    case QueueKind::waiting: return QStringLiteral("Waiting");
    case QueueKind::running:
        return state.progress ? QString::fromStdString(*state.progress) : QStringLiteral("Starting…");
    case QueueKind::done:
        return QStringLiteral("Saved as ") + QString::fromStdString(state.location.filename().string());
    case QueueKind::failed: return QStringLiteral("Could not transcribe: ") + QString::fromStdString(state.message);
    case QueueKind::cancelled: return QStringLiteral("Cancelled");
    }
    return {};
}

/// A label that shortens its text in the middle to the width it gets.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QString text) : full_(std::move(text)) {
        viewstyle::makePlain(this);
        setText(full_);
        // The width the text asks for is ignored. Otherwise a long name would widen the row, and
        // each shortened text set during a resize would change the size the label asks for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Shortens the full text each time, not the text on show, so the middle of the name comes
        // back when the window widens.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

} // namespace

// The list and the empty notice get the same stretch, and refresh() shows one of them at a time,
// so that one fills the space above the bar. The observer is set after the widgets are made
// because refresh() uses them.
TranscriptionQueueView::TranscriptionQueueView(ModelSignals& modelSignals, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Window), signals_(modelSignals), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Transcription Queue"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(520, 360);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(0);
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    empty_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    auto* title = new QLabel(QStringLiteral("Drop two or more recordings here"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(viewstyle::font(title->font(), viewstyle::TextStyle::title3));
    emptyLayout->addWidget(title);
    QLabel* subtitle = viewstyle::captionLabel(
        QStringLiteral("They are transcribed one at a time on this computer and saved to the Recordings folder."),
        nullptr, 0, viewstyle::TextStyle::body);
    emptyLayout->addWidget(subtitle);
    emptyLayout->addStretch();
    layout->addWidget(empty_, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    error_ = viewstyle::plainLabel();
    error_->setObjectName(QStringLiteral("QueueError"));
    error_->setWordWrap(true);
    error_->setFont(viewstyle::font(error_->font(), viewstyle::TextStyle::callout));
    viewstyle::setTextColor(error_, namedColor(NamedColor::secondary));
    bar->addWidget(error_);
    bar->addStretch(1);
    clearFinished_ = new QPushButton(QStringLiteral("Clear finished"));
    cancelAll_ = new QPushButton(QStringLiteral("Cancel all"));
    bar->addWidget(clearFinished_);
    bar->addWidget(cancelAll_);
    layout->addLayout(bar);

    AppModel& model = signals_.model();
    QObject::connect(clearFinished_, &QPushButton::clicked, this, [&model] { model.queue().clearFinished(); });
    QObject::connect(cancelAll_, &QPushButton::clicked, this, [&model] { model.queue().cancelAll(); });
    // The observer is handed to the queue, not connected through Qt, so it does not end by itself
    // with the window. The QPointer turns null on destruction and makes a late call do nothing.
    QPointer<TranscriptionQueueView> self(this);
    model.queue().setItemsObserver([self] {
        if (self) self->refresh();
    });
    QObject::connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        if (static_cast<AppModel::Field>(field) == AppModel::Field::errorMessage) refresh();
    });
    refresh();
}

// Puts an empty observer in place of the window's own. This goes through signals_, which is a
// reference, so the ModelSignals object and its model must outlive the window.
TranscriptionQueueView::~TranscriptionQueueView() { signals_.model().queue().setItemsObserver({}); }

void TranscriptionQueueView::refresh() {
    AppModel& model = signals_.model();
    const auto& items = model.queue().items();
    viewstyle::clearLayout(rows_);
    for (std::size_t i = 0; i < items.size(); ++i) rows_->addWidget(makeRow(i));
    rows_->addStretch();
    // setWidget() placed list_ inside the scroll area's viewport, so its parent is the viewport
    // and its grandparent the scroll area, which is hidden as a whole when the queue is empty.
    list_->parentWidget()->parentWidget()->setVisible(!items.empty());
    empty_->setVisible(items.empty());
    const bool anyFinished =
        std::any_of(items.begin(), items.end(), [](const auto& item) { return item.state.isFinished(); });
    // Waiting and running items can still be cancelled. With one item done and one waiting both
    // buttons are enabled; with an empty queue neither is.
    const bool anyActive = std::any_of(items.begin(), items.end(), [](const auto& item) {
        return item.state.kind == QueueKind::waiting || item.state.kind == QueueKind::running;
    });
    clearFinished_->setEnabled(anyFinished);
    cancelAll_->setEnabled(anyActive);
    const auto& message = model.errorMessage();
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
}

QWidget* TranscriptionQueueView::makeRow(std::size_t index) {
    const auto item = signals_.model().queue().items()[index];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("QueueRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2 + 4, 0, 2 + 4);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString fileName = QString::fromStdString(item.url.filename().string());
    auto* name = new MiddleElidedLabel(fileName);
    name->setObjectName(QStringLiteral("QueueFileName"));
    name->setToolTip(viewstyle::plainToolTip(QString::fromStdString(item.url.string())));
    texts->addWidget(name);
    QLabel* status = viewstyle::plainLabel(queueStatusText(item.state));
    status->setObjectName(QStringLiteral("QueueStatus"));
    status->setWordWrap(true);
    status->setFont(viewstyle::font(status->font(), viewstyle::TextStyle::caption));
    // Caps the status at two lines plus 2 pixels: a line spacing of 14 gives 30 pixels, so a long
    // failure message cannot stretch the row.
    status->setMaximumHeight(QFontMetrics(status->font()).lineSpacing() * 2 + 2);
    viewstyle::setTextColor(status, namedColor(NamedColor::secondary));
    texts->addWidget(status);
    layout->addLayout(texts, 1);

    AppModel& model = signals_.model();
    // The Cancel handler keeps the id, not the index, since items may have moved or gone by the
    // time of the click.
    const platform::UUID id = item.id;
    const auto cancelButton = [&] {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setAccessibleName(QStringLiteral("Cancel ") + fileName);
        QObject::connect(cancel, &QPushButton::clicked, this, [&model, id] { model.queue().cancel(id); });
        layout->addWidget(cancel);
    };
    switch (item.state.kind) {
    case QueueKind::running: {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("QueueProgress"));
        // A range of 0 to 0 turns the bar into a busy indicator; progress comes as text, not as a
        // fraction.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        layout->addWidget(spinner);
        cancelButton();
        break;
    }
    case QueueKind::waiting: cancelButton(); break;
    case QueueKind::done: {
        auto* open = new QPushButton(QStringLiteral("Open"));
        open->setAccessibleName(QStringLiteral("Open the transcript of ") + fileName);
        const std::filesystem::path document = item.state.location;
        QObject::connect(open, &QPushButton::clicked, this, [this, document] {
            if (actions_.open) actions_.open(document);
        });
        layout->addWidget(open);
        break;
    }
    case QueueKind::failed:
    case QueueKind::cancelled: break;
    }
    return row;
}

void TranscriptionQueueView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TranscriptionQueueView::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    // Links that are not local files are left out. Two local files and one web address hand on the
    // two files in their order; if nothing remains, the event is not accepted and the callback not
    // called.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return;
    event->acceptProposedAction();
    if (actions_.drop) actions_.drop(files);
}

// The lambdas capture nothing and look up the shared objects at each call, so the actions can be
// copied and kept for as long as needed.
TranscriptionQueueView::Actions TranscriptionQueueView::applicationActions() {
    Actions actions;
    actions.open = [](const std::filesystem::path& document) {
        RingService::shared().showWindow("review");
        AppModel::shared().openAfterAsking(document);
    };
    actions.drop = [](const std::vector<std::filesystem::path>& files) { RingService::shared().handlePlainDrop(files); };
    return actions;
}

} // namespace vellacord::app
