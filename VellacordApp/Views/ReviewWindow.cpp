/*
 * Builds one review window and keeps it in step with the shared controller. Changes reach it
 * through ModelSignals::changed, and the constructor's switch sends each field to a refresh or to
 * the update method of one sheet. The sheets follow the model's state, and the file-level pointers
 * keep two windows from presenting the same sheet. Construction order matters: the pages and the
 * transcript come first, then the toolbar that uses them, then the signal connection and a first
 * refresh. Work that needs a visible window waits for the first showEvent.
 */
#include "VellacordApp/Views/ReviewWindow.hpp"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/QtUndoManager.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/LanguageViews.hpp"
#include "VellacordApp/Views/PlaybackBar.hpp"
#include "VellacordApp/Views/RecordingPanel.hpp"
#include "VellacordApp/Views/ReplaceAllSheet.hpp"
#include "VellacordApp/Views/SidebarView.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord::app {
namespace {

// The application-wide sheets: one each, however many review windows are open.
QPointer<CallConsentSheet> presentedConsentSheet;
// These pointers and the window's own members point to the same sheet. The sheets are deleted on
// close and a QPointer turns null when its object dies, so a slot frees itself once the deletion
// has run, a little after the close.
QPointer<RecoverySheet> presentedRecoverySheet;
QPointer<ReplaceAllSheet> presentedReplaceAllSheet;
QPointer<QMessageBox> presentedRetranscribeConfirmation;
QPointer<QDialog> presentedExportSheet;

} // namespace

// The services parameter is moved into services_ at once, so the body must read services_ and
// never the parameter.
ReviewWindow::ReviewWindow(ModelSignals& modelSignals, AppCommands& commands, Services services, QWidget* parent)
    : QMainWindow(parent), signals_(modelSignals), services_(std::move(services)),
      undo_(std::make_shared<QtUndoManager>()),
      languageRefresher_(std::make_unique<LanguageCapabilitiesRefresher>()) {
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    setAcceptDrops(true);
    commands.installMenus(menuBar());
    undoGroup_ = &commands.undoGroup();
    commands.undoGroup().addStack(&undo_->stack());
    // Only the first window claims the group here. A later window leaves the active stack alone
    // and takes over in changeEvent when it is activated.
    if (!commands.undoGroup().activeStack()) commands.undoGroup().setActiveStack(&undo_->stack());

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new Banner(modelSignals, services_.banner, content);
    column->addWidget(banner_);
    pages_ = new QStackedWidget(content);
    emptyState_ = new EmptyStateView(modelSignals, services_.recording, pages_);
    // The sidebar leads; the transcript takes the rest, with the playback bar under it.
    split_ = new QSplitter(Qt::Horizontal, pages_);
    split_->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(modelSignals, split_);
    consentSection_ = sidebar_->consent();
    auto* transcriptColumn = new QWidget(split_);
    auto* transcriptLayout = new QVBoxLayout(transcriptColumn);
    transcriptLayout->setContentsMargins(0, 0, 0, 0);
    transcriptLayout->setSpacing(0);
    transcript_ = new TranscriptPane(modelSignals, transcriptColumn);
    transcript_->setObjectName(QStringLiteral("TranscriptPane"));
    transcriptLayout->addWidget(transcript_, 1);
    languageNotice_ = new LanguageNoticeView(modelSignals);
    transcript_->list()->setLanguageNotice(languageNotice_);
    auto* divider = new QFrame(transcriptColumn);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    transcriptLayout->addWidget(divider);
    playbackBar_ = new PlaybackBar(modelSignals, transcriptColumn);
    transcriptLayout->addWidget(playbackBar_);
    split_->addWidget(sidebar_);
    split_->addWidget(transcriptColumn);
    // With factors 0 and 1, extra width goes to the transcript when the window grows, and the
    // sidebar keeps its size.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    pages_->addWidget(emptyState_);
    pages_->addWidget(split_);
    column->addWidget(pages_, 1);
    setCentralWidget(content);

    RecordingPanel::Actions panelActions{services_.discard, services_.togglePause, services_.recording.stopAndTranscribe};
    // The panel is a child of the content but is in no layout, so it takes no room in the column.
    // It shows above its siblings because refresh() raises it.
    recordingPanel_ = new RecordingPanel(modelSignals, std::move(panelActions), content);

    // Needs transcript_ to exist, because the find bar's items are placed on the toolbar from
    // there.
    buildToolbar(commands);

    // The window is the context object, so the connection ends with it. The field arrives as an
    // int because that is how the signal carries it, and it is cast back before the switch.
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::doc:
        case Field::fileURL:
        case Field::isDirty:
            refresh();
            break;
        // A recording that starts or stops can change which interrupted recording is on offer, so
        // the recovery sheet is checked as well as the window.
        case Field::isRecording:
            refresh();
            updateRecoverySheet();
            break;
        case Field::status:
        case Field::showRedactedPreview:
        case Field::languageCapabilities:
            refreshToolbar();
            break;
        case Field::showCallConsent:
            updateConsentSheet();
            break;
        case Field::interruptedRecordings:
        case Field::isRecovering:
            updateRecoverySheet();
            break;
        case Field::showReplaceAll:
            updateReplaceAllSheet();
            break;
        case Field::showExport:
            updateExportSheet();
            break;
        case Field::pendingRetranscribe:
            updateRetranscribeConfirmation();
            break;
        default:
            break;
        }
    });
    // The signal reports changes only, so the state the model already has must be read once by
    // hand.
    refresh();
}

// The observer captures this window and the model list is shared, so it may outlive the window.
// Without the removal its next change would call into a destroyed object.
ReviewWindow::~ReviewWindow() {
    if (models_) models_->observers().remove(modelsToken_);
}

// The token belongs to the list that issued it, so the old observer is removed before models_ is
// replaced. Passing null just detaches the window.
void ReviewWindow::observeModels(std::shared_ptr<ModelManager> models) {
    if (models_) models_->observers().remove(modelsToken_);
    models_ = std::move(models);
    if (!models_) return;
    modelsToken_ = models_->observers().add([this] {
        // Before the first show nothing is checked here, as showEvent queues a check of its own.
        if (appeared_) languageRefresher_->check(signals_.model(), models_.get());
    });
}

FindBar* ReviewWindow::findBar() const { return transcript_->findBar(); }

FindModel& ReviewWindow::find() const { return transcript_->find(); }

QUndoStack& ReviewWindow::undoStack() const { return undo_->stack(); }

// Adds the items in the order they appear and ends with refreshToolbar() to set their first state.
// The lambdas hold the model by reference, so it must outlive this window.
void ReviewWindow::buildToolbar(AppCommands& commands) {
    (void)commands;
    AppModel& model = signals_.model();
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("ReviewToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    // 1: Record, a pull-down menu.
    record_ = new QToolButton(toolbar_);
    record_->setText(QStringLiteral("Record"));
    record_->setIcon(symbolIcon("record.circle"));
    record_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    record_->setPopupMode(QToolButton::InstantPopup);
    record_->setToolTip(QStringLiteral("Record the microphone, or a call with its sound on a separate track"));
    auto* recordMenu = new QMenu(record_);
    QAction* microphone = recordMenu->addAction(QStringLiteral("Record microphone"));
    QAction* call = recordMenu->addAction(QStringLiteral("Record a call"));
    // Without a microphone service the entry stays visible but disabled. The call entry goes
    // through the model instead, so it needs no such test.
    microphone->setEnabled(static_cast<bool>(services_.recording.startMicrophoneRecording));
    connect(microphone, &QAction::triggered, this, [this] {
        if (services_.recording.startMicrophoneRecording) services_.recording.startMicrophoneRecording();
    });
    connect(call, &QAction::triggered, this, [&model] { model.offerCallRecording(); });
    // setMenu() does not take ownership; the menu is freed because record_ is its parent.
    record_->setMenu(recordMenu);
    recordItem_ = toolbar_->addWidget(record_);

    // 2: Open.
    open_ = toolbar_->addAction(symbolIcon("folder"), QStringLiteral("Open"));
    connect(open_, &QAction::triggered, this, [&model] { model.presentOpenPanel(); });

    // 3: Language.
    language_ = new LanguageToolbarMenu(signals_, toolbar_);
    // A widget on a toolbar is shown and hidden through the action addWidget() returns, not
    // through its own setVisible(), so that action is kept.
    languageItem_ = toolbar_->addWidget(language_);

    // 4: Preview removal.
    preview_ = toolbar_->addAction(symbolIcon("eye.slash"), QStringLiteral("Preview removal"));
    preview_->setCheckable(true);
    preview_->setToolTip(QStringLiteral("Show the transcript as it will look with identifiers replaced by codes"));
    connect(preview_, &QAction::toggled, this, [&model](bool on) {
        // Writes only when the model differs, so a toggle that already matches it causes no
        // further change.
        if (model.showRedactedPreview() != on) model.setShowRedactedPreview(on);
    });

    // 8: Save; 5 to 7 (the find status and steps) go before it.
    save_ = toolbar_->addAction(symbolIcon("square.and.arrow.down"), QStringLiteral("Save"));
    connect(save_, &QAction::triggered, this, [&model] { model.save(); });

    // 9: the summary's place, empty and hidden until the summary panel is connected.
    summaryItem_ = toolbar_->addSeparator();
    summaryItem_->setVisible(false);

    // 10: Export, hidden until the export sheet is connected.
    export_ = toolbar_->addAction(symbolIcon("square.and.arrow.up"), QStringLiteral("Export"));
    export_->setVisible(false);
    connect(export_, &QAction::triggered, this, [&model] { model.setShowExport(true); });

    transcript_->findBar()->placeInToolBar(toolbar_, save_);
    refreshToolbar();
}

void ReviewWindow::refreshToolbar() {
    // Null until buildToolbar() has created the bar. That method fills in the items before it
    // calls here, so one test covers them all.
    if (!toolbar_) return;
    const AppModel& model = signals_.model();
    const bool hasDocument = model.doc() != nullptr;
    // Record is off while a recording runs and also while the model holds a status.
    record_->setEnabled(!model.isRecording() && !model.status());
    languageItem_->setVisible(hasDocument && language_->isAvailable());
    preview_->setVisible(hasDocument);
    {
        const QSignalBlocker quiet(preview_);
        preview_->setChecked(model.showRedactedPreview());
    }
    save_->setVisible(hasDocument);
    save_->setEnabled(model.isDirty());
    // A separator here is still the placeholder and stays hidden. connectSummary() swaps in a
    // widget's action, which is no separator and then follows the document.
    if (summaryItem_->isSeparator() == false) summaryItem_->setVisible(hasDocument);
    export_->setVisible(hasDocument && makeExportSheet_);
}

void ReviewWindow::refresh() {
    const AppModel& model = signals_.model();
    // The cast gives both branches one type, since the two view pointers do not convert to each
    // other.
    pages_->setCurrentWidget(model.doc() ? static_cast<QWidget*>(split_) : emptyState_);
    // Qt replaces [*] with its modified mark when setWindowModified(true) is in force and leaves
    // it out otherwise. The title without a document has no such place, which is why the flag
    // below also requires a document.
    setWindowTitle(model.doc() ? QString::fromStdString(model.doc()->transcript.source) + QStringLiteral("[*]")
                               : QStringLiteral("Vellacord"));
    setWindowModified(model.doc() && model.isDirty());
    const bool recording = model.isRecording();
    recordingPanel_->setVisible(recording);
    if (recording) {
        recordingPanel_->raise();
        recordingPanel_->setFocus();
    }
    refreshToolbar();
}

// An active review window wins, and the others then answer false. If something else is active,
// such as a dialog, the first visible review window in Qt's list answers true. With none visible
// every caller gets true, and the file-level pointers still stop a second sheet.
bool ReviewWindow::presentsSheets() const {
    if (isActiveWindow()) return true;
    if (QApplication::activeWindow() && dynamic_cast<ReviewWindow*>(QApplication::activeWindow())) return false;
    // No review window is active: the first visible one presents.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<ReviewWindow*>(widget); window && window->isVisible()) return window == this;
    return true;
}

// Runs in each window on a change of the flag. Only the window that opened the sheet has
// consentSheet_ set, so only that one closes it.
void ReviewWindow::updateConsentSheet() {
    const bool wanted = signals_.model().showCallConsent();
    if (wanted && !presentedConsentSheet && presentsSheets()) {
        consentSheet_ = new CallConsentSheet(signals_, services_.recording.startCallRecording, this);
        consentSheet_->setAttribute(Qt::WA_DeleteOnClose);
        presentedConsentSheet = consentSheet_;
        // open() is modal to this window and returns at once, so the signal handler that led here
        // is not held up.
        consentSheet_->open();
    } else if (!wanted && consentSheet_) {
        consentSheet_->close();
    }
}

void ReviewWindow::updateRecoverySheet() {
    const auto item = signals_.model().recoveryItem();
    // The entry left the list (recovered, discarded, put off) or a recording started.
    if (recoverySheet_ && (!item || item->id != recoverySheet_->journal().id)) recoverySheet_->closeKeepingList();
    // Giving up here loses nothing in the usual cases: a hidden window asks again after its first
    // show, and a sheet still being deleted leads to another call when it is destroyed.
    if (!item || presentedRecoverySheet || !isVisible() || !presentsSheets()) return;
    recoverySheet_ = new RecoverySheet(signals_, *item, services_.recovery, this);
    recoverySheet_->setAttribute(Qt::WA_DeleteOnClose);
    presentedRecoverySheet = recoverySheet_;
    // The next waiting recording comes up once this sheet has gone.
    connect(recoverySheet_, &QObject::destroyed, this, [this] {
        // destroyed is sent from inside the sheet's destructor. The zero timer puts the next sheet
        // off until control is back in the event loop.
        QTimer::singleShot(0, this, [this] { updateRecoverySheet(); });
    });
    recoverySheet_->open();
}

// Opens or closes the sheet to match the flag. Rejecting works through this window's own pointer,
// so in windows without the sheet a cleared flag does nothing.
void ReviewWindow::updateReplaceAllSheet() {
    AppModel& model = signals_.model();
    if (!model.showReplaceAll()) {
        if (replaceAllSheet_) replaceAllSheet_->reject();
        return;
    }
    if (presentedReplaceAllSheet || !presentsSheets()) return;
    if (!model.doc()) {
        // Clears the request, as otherwise the flag would stay set with no sheet to clear it.
        model.setShowReplaceAll(false);
        return;
    }
    // Reads the find bar's text as it is at this moment and hands over this window's undo manager,
    // so the presenting window matters for both.
    replaceAllSheet_ = new ReplaceAllSheet(signals_, undo_, transcript_->findBar()->field()->text(), this);
    replaceAllSheet_->setAttribute(Qt::WA_DeleteOnClose);
    presentedReplaceAllSheet = replaceAllSheet_;
    replaceAllSheet_->open();
}

void ReviewWindow::updateExportSheet() {
    AppModel& model = signals_.model();
    if (!model.showExport()) {
        if (exportSheet_) exportSheet_->reject();
        return;
    }
    // The choice of window is made here and not in showExport(), so a direct call to that method
    // presents in the window it was called on.
    if (!presentsSheets()) return;
    showExport();
}

void ReviewWindow::updateRetranscribeConfirmation() {
    // This method only presents; a cleared request closes nothing from here.
    if (!signals_.model().pendingRetranscribe() || presentedRetranscribeConfirmation || !presentsSheets()) return;
    retranscribeConfirmation_ = RetranscribeConfirmation::present(signals_, this);
    presentedRetranscribeConfirmation = retranscribeConfirmation_;
}

// The refresh brings up the Export item at once if a document is already open. A later call
// replaces the builder.
void ReviewWindow::connectExport(std::function<QDialog*(QWidget* window)> makeSheet) {
    makeExportSheet_ = std::move(makeSheet);
    refreshToolbar();
}

// Reached from a change of the flag or called directly. Without a builder, or while any window
// shows the sheet, it returns and leaves the flag as it is.
void ReviewWindow::showExport() {
    AppModel& model = signals_.model();
    if (!makeExportSheet_ || presentedExportSheet) return;
    QDialog* sheet = makeExportSheet_(this);
    if (!sheet) {
        // The builder may decline by returning null, and the flag must not stay set without a
        // sheet.
        model.setShowExport(false);
        return;
    }
    exportSheet_ = sheet;
    presentedExportSheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Every way the sheet closes clears the flag.
    connect(sheet, &QDialog::finished, this, [this] {
        // When clearing the flag is what closed the sheet, the flag is already false here and is
        // not written again.
        if (signals_.model().showExport()) signals_.model().setShowExport(false);
    });
    // On a direct call this sets the flag, which can lead back through updateExportSheet().
    // presentedExportSheet is already set by then, so the second pass stops at the guard.
    if (!model.showExport()) model.setShowExport(true);
    sheet->open();
}

void ReviewWindow::connectSummary(QWidget* button, QWidget* inspector) {
    if (button) {
        // Inserted before Export, so the toolbar keeps its order. The item it replaces is the
        // placeholder, or the previous button if this is called again.
        QAction* item = toolbar_->insertWidget(export_, button);
        toolbar_->removeAction(summaryItem_);
        summaryItem_ = item;
    }
    if (inspector) {
        // The inspector sits at the right of the transcript and shows or hides itself.
        split_->addWidget(inspector);
        // The index is looked up because it depends on what the splitter already holds. Factor 0
        // leaves extra width to the transcript.
        split_->setStretchFactor(split_->indexOf(inspector), 0);
    }
    refreshToolbar();
}

void ReviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (appeared_) return;
    // Set before the queued work, so an activation or a model change in between already runs its
    // own language check.
    appeared_ = true;
    // After the window is on screen, as tasks of its content: the engine's languages, the
    // launch work, and the interrupted recordings it may have found.
    QTimer::singleShot(0, this, [this] {
        languageRefresher_->check(signals_.model(), models_.get());
        if (services_.contentAppeared) services_.contentAppeared();
        // Earlier calls returned while the window was hidden, so this one picks up what was
        // already waiting.
        updateRecoverySheet();
    });
}

void ReviewWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // This event also comes when the window loses activation, hence the second test.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // Makes the shared undo and redo act on the window in front. The group belongs to the commands
    // object and may be gone, which the QPointer shows.
    if (undoGroup_) undoGroup_->setActiveStack(&undo_->stack());
    // The speech choice or the installed models may have changed in another window.
    if (appeared_) languageRefresher_->check(signals_.model(), models_.get());
}

void ReviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts anything with URLs, local or not; dropEvent does the sorting.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Keeps the local files only. A drop of two files and one web link passes on two paths, and a drop
// of links alone is left unaccepted.
void ReviewWindow::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    for (const auto& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return;
    event->acceptProposedAction();
    RingService::handlePlainDrop(signals_.model(), files);
}

} // namespace vellacord::app
