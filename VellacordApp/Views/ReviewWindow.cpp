#include "VellacordApp/Views/ReviewWindow.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/PlaybackBar.hpp"
#include "VellacordApp/Views/RecordingPanel.hpp"
#include "VellacordApp/Views/SidebarView.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord::app {
namespace {

// One consent sheet for the application, however many review windows are open.
QPointer<CallConsentSheet> presentedConsentSheet;

} // namespace

ReviewWindow::ReviewWindow(ModelSignals& modelSignals, const AppCommands& commands, Services services, QWidget* parent)
    : QMainWindow(parent), signals_(modelSignals), services_(std::move(services)) {
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    setAcceptDrops(true);
    commands.installMenus(menuBar());

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new Banner(modelSignals, services_.banner, content);
    column->addWidget(banner_);
    pages_ = new QStackedWidget(content);
    emptyState_ = new EmptyStateView(modelSignals, services_.recording, pages_);
    // The sidebar leads; the transcript takes the rest, with the playback bar under it.
    auto* documentSplit = new QSplitter(Qt::Horizontal, pages_);
    documentSplit->setChildrenCollapsible(false);
    documentPage_ = documentSplit;
    sidebar_ = new SidebarView(modelSignals, documentSplit);
    consentSection_ = sidebar_->consent();
    auto* transcriptColumn = new QWidget(documentSplit);
    auto* transcriptLayout = new QVBoxLayout(transcriptColumn);
    transcriptLayout->setContentsMargins(0, 0, 0, 0);
    transcriptLayout->setSpacing(0);
    auto* transcript = new TranscriptPane(modelSignals, transcriptColumn);
    transcript->setObjectName(QStringLiteral("TranscriptPane"));
    transcriptLayout->addWidget(transcript, 1);
    playbackBar_ = new PlaybackBar(modelSignals, transcriptColumn);
    transcriptLayout->addWidget(playbackBar_);
    documentSplit->addWidget(sidebar_);
    documentSplit->addWidget(transcriptColumn);
    documentSplit->setStretchFactor(1, 1);
    pages_->addWidget(emptyState_);
    pages_->addWidget(documentPage_);
    column->addWidget(pages_, 1);
    setCentralWidget(content);

    RecordingPanel::Actions panelActions{services_.discard, services_.togglePause, services_.recording.stopAndTranscribe};
    recordingPanel_ = new RecordingPanel(modelSignals, std::move(panelActions), content);

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::doc:
        case Field::fileURL:
        case Field::isDirty:
        case Field::isRecording:
            refresh();
            break;
        case Field::showCallConsent:
            updateConsentSheet();
            break;
        default:
            break;
        }
    });
    refresh();
}

void ReviewWindow::refresh() {
    const AppModel& model = signals_.model();
    pages_->setCurrentWidget(model.doc() ? documentPage_ : emptyState_);
    QString title = QStringLiteral("Vellacord");
    if (model.fileURL()) title = QString::fromStdString(model.fileURL()->filename().string());
    else if (model.doc()) title = QStringLiteral("Untitled transcript");
    setWindowTitle(title + (model.isDirty() ? QStringLiteral(" — Edited") : QString()));
    const bool recording = model.isRecording();
    recordingPanel_->setVisible(recording);
    if (recording) {
        recordingPanel_->raise();
        recordingPanel_->setFocus();
    }
}

void ReviewWindow::updateConsentSheet() {
    const bool wanted = signals_.model().showCallConsent();
    // Only the active review window presents the sheet.
    // The active review window presents it (the first one when none is active).
    if (wanted && !presentedConsentSheet && (isActiveWindow() || !QApplication::activeWindow())) {
        consentSheet_ = new CallConsentSheet(signals_, services_.recording.startCallRecording, this);
        consentSheet_->setAttribute(Qt::WA_DeleteOnClose);
        presentedConsentSheet = consentSheet_;
        consentSheet_->open();
    } else if (!wanted && consentSheet_) {
        consentSheet_->close();
    }
}

void ReviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // After the window is on screen, as a task of its content.
    if (services_.contentAppeared) QTimer::singleShot(0, this, [this] { services_.contentAppeared(); });
}

void ReviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ReviewWindow::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    for (const auto& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return;
    event->acceptProposedAction();
    RingService::handlePlainDrop(signals_.model(), files);
}

} // namespace vellacord::app
