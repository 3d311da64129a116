/*
 * Puts the desktop application together, runs it and takes it down. runApplication configures the
 * shared services first, as the controller, dictation and settings reach one another through them,
 * then builds an Application and enters the event loop. Application registers factories by window
 * name; a window is built when its name is opened, with callbacks into the shared controller.
 * Requests to quit from the menu, the tray, the last window, the session and signals meet in one
 * QuitController. Teardown runs backwards: background work ends, then windows go, then the shared
 * main queue is cleared.
 */
#include "VellacordApp/Shell/Application.hpp"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordApp/Media/QtMediaPlayer.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/DesktopDictation.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/PanelPlugIns.hpp"
#include "VellacordApp/Shell/QtMainQueue.hpp"
#include "VellacordApp/Shell/QtPanels.hpp"
#include "VellacordApp/Shell/RingHost.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Shell/Tray.hpp"
#include "VellacordApp/Shell/UnixSignals.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Shell/FileManager.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationView.hpp"
#include "VellacordApp/Views/LibraryView.hpp"
#include "VellacordApp/Views/OCR/OCRSidebar.hpp"
#include "VellacordApp/Views/OCR/OCRWindow.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/TranscriptionQueueView.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/AppModel/BackgroundWork.hpp"
#include "VellacordCore/Dictation/DictationService.hpp"
#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/Recording/Capture/CallDetectionService.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/StorageManager.hpp"
#include "VellacordCore/Settings/UpdaterService.hpp"
#include "VellacordCore/Summary/SummaryController.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"

namespace vellacord::app {
namespace {

const platform::Logger& applicationLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "Application");
    return log;
}

// The review window in front, else the newest one.
QWidget* frontReviewWindow() {
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow())) return active;
    // Stays null when no review window is visible. The dialogs then open without a parent, and the
    // ring service's callback opens a new window instead.
    QWidget* newest = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<ReviewWindow*>(widget) && widget->isVisible()) newest = widget;
    return newest;
}

/// The folder picker of the watched folder and its Markdown output, with the confirm button's text.
std::optional<std::filesystem::path> chooseFolderWithPrompt(const std::string& prompt) {
    // exec runs its own event loop, so the call returns once the user has decided. Cancel and an
    // empty selection both give nullopt; the emptiness test also keeps front() off an empty list.
    QFileDialog dialog(frontReviewWindow(), QStringLiteral("Choose a folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

/// A window that keeps the application open: a visible top-level window of its own (not a
/// sheet, dialog, menu or tooltip of another), as the desktop counts them for the last window.
bool keepsApplicationOpen(const QWidget* widget) {
    // A sheet or dialog has a parent widget and drops out here, even though Qt treats it as a
    // window too.
    if (!widget->isWindow() || !widget->isVisible() || widget->parentWidget()) return false;
    if (!widget->testAttribute(Qt::WA_QuitOnClose)) return false;
    const Qt::WindowType type = widget->windowType();
    // Menus and tooltips can be top-level without a parent, so they are told apart by window type.
    return type != Qt::ToolTip && type != Qt::Popup && type != Qt::Desktop && type != Qt::SplashScreen;
}

/// Closing the last window (without a tray item to reach the application by) is a quit: the
/// question about unsaved changes comes while the window still shows, and the window stays, on a
/// Cancel as while a recording is finished before the end.
class LastWindowGuard final : public QObject {
public:
    LastWindowGuard(QuitController& quit, std::function<bool()> trayShows)
        : quit_(quit), trayShows_(std::move(trayShows)) {}

    // Installed on the application object, so it sees events before the widgets they are meant
    // for. Returning false lets the event go on to its widget as usual; returning true keeps the
    // close from reaching the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget test makes the static_cast below valid.
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* closing = static_cast<QWidget*>(watched);
        // The tray is asked at each close, because whether it shows is known only after start()
        // has run.
        if (!keepsApplicationOpen(closing) || trayShows_()) return false;
        // With two review windows open, closing the first finds the second here and goes through;
        // closing the second finds none and becomes a request to quit.
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != closing && keepsApplicationOpen(other)) return false;
        quit_.requestQuit();
        // The window stays open whatever the answer was. If the quit goes ahead, the controller
        // ends the application rather than this close.
        event->ignore();
        return true;
    }

private:
    QuitController& quit_;
    std::function<bool()> trayShows_;
};

/// Tells the user what a check found, with the release's page as a link.
class QtUpdateDriver : public platform::UpdateUserDriver {
public:
    void showUpdateFound(const platform::UpdateRelease& release, const std::string& currentVersion) override {
        // The temporary pointer keeps the box alive until exec returns and then deletes it.
        makeUpdateFoundBox(release, currentVersion, frontReviewWindow())->exec();
    }
    void showUpToDate(const std::string& currentVersion) override {
        QMessageBox::information(frontReviewWindow(), QStringLiteral("Vellacord"),
                                 QStringLiteral("You're up to date. Vellacord %1 is the newest version.")
                                     .arg(QString::fromStdString(currentVersion)));
    }
    void showCheckFailed(const std::string& message) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Vellacord"), QString::fromStdString(message), QMessageBox::Ok,
                        frontReviewWindow());
        // With Qt's default format a message that looks like markup would be rendered as such;
        // plain text shows it character for character.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

} // namespace

// The order matters. The commands hold references to the signals and the registry and a pointer to
// the quit controller, so those come first, and "ocr" is registered early enough for the commands'
// first refresh. The window factories run later, when a name is opened, and capture `this`, so the
// object must stay where it is.
Application::Application(std::shared_ptr<AppModel> model, std::shared_ptr<platform::MainQueue> mainQueue,
                         Options options)
    : model_(std::move(model)), mainQueue_(std::move(mainQueue)), options_(std::move(options)) {
    signals_ = std::make_unique<ModelSignals>(*model_);
    ring_ = std::make_unique<RingHost>(*model_, platform::UserDefaults::standard());
    windows_ = std::make_unique<WindowRegistry>();
    registerOCRWindow();
    quit_ = std::make_unique<QuitController>(*model_, mainQueue_, options_.quit);
    launch_ = std::make_unique<LaunchWork>(options_.arguments, options_.openVariable, options_.launchSteps);
    AppModel* model_ptr = model_.get();
    QuitController* quit = quit_.get();
    commands_ = std::make_unique<AppCommands>(
        *signals_, *windows_,
        AppCommands::Hooks{[model_ptr] { toggleRecordingPause(*model_ptr); }, [quit] { quit->requestQuit(); },
                           options_.checkForUpdates, [this] { openSettings(); }},
        &owner_);
    windows_->registerWindow("queue", WindowRegistry::Kind::single, [this]() -> QWidget* {
        auto* queue = new TranscriptionQueueView(*signals_, TranscriptionQueueView::applicationActions());
        ring_->applyTo(queue);
        return queue;
    });
    // Without settings services the name stays unregistered; the menu command is then disabled,
    // and the banner and the tray get no settings action.
    if (options_.settingsServices)
        windows_->registerWindow("settings", WindowRegistry::Kind::single, [this]() -> QWidget* {
            SettingsWindow::Services services = options_.settingsServices();
            // Settings services that bring no ring settings of their own get those of the ring
            // host, so the settings window edits the values the ring uses.
            if (!services.dragRing) services.dragRing = &ring_->settings();
            return new SettingsWindow(std::move(services));
        });
    // The registry does not tell the commands about new names, so "queue" and "settings" take
    // effect in the menus through this call.
    commands_->refresh();
    windows_->registerWindow("review", WindowRegistry::Kind::group, [this]() -> QWidget* {
        ReviewWindow::Services services;
        services.recording = controllerRecordingActions(*model_);
        services.banner.stopProcessing = [this] { model_->stopProcessing(); };
        services.togglePause = [this] { toggleRecordingPause(*model_); };
        services.discard = [this] { discardRecording(*model_, std::make_shared<SystemTrash>(), mainQueue_); };
        // Decided anew for each review window, when it is built.
        if (windows_->isRegistered("settings")) services.banner.openModelSettings = [this] { openSettings(); };
        // The launch steps wait for a review window's content to appear, because some of them can
        // ask the user something or need the ring to be reachable. start() runs none of them
        // itself.
        services.contentAppeared = [this] { launch_->run(*model_, platform::UserDefaults::standard()); };
        auto* window = new ReviewWindow(*signals_, *commands_, std::move(services));
        ring_->applyTo(window);
        // Plug-ins run in the order they were added, on a finished window that has not yet been
        // handed to the registry.
        for (const auto& plugIn : reviewWindowPlugIns_) plugIn(*window);
        return window;
    });
    // Registering the name is what lets refresh enable "Find and Replace All…".
    windows_->registerSheet("replaceAll");
    // The dictation window finds the shared dictation service itself.
    windows_->registerWindow("dictation", WindowRegistry::Kind::single, []() -> QWidget* {
        return new DictationView(DictationPort::application(), DictationView::applicationServices());
    });
    windows_->registerWindow("library", WindowRegistry::Kind::single, [this]() -> QWidget* {
        LibraryView::Services services;
        services.mainQueue = mainQueue_;
        services.openReviewWindow = [this] { openReviewWindow(); };
        return new LibraryView(*model_, std::move(services));
    });
    // Picks up "replaceAll", "dictation" and "library", registered since the last refresh. Without
    // it their commands would stay grey until the model next changed.
    commands_->refresh();
    // Qt's own quit on the last window would skip the question about unsaved changes, so the guard
    // and the handler below take over that decision.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    lastWindowGuard_ = std::make_unique<LastWindowGuard>(*quit_, [this] { return trayShows_; });
    qApp->installEventFilter(lastWindowGuard_.get());
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &owner_, [this] {
        // A last window that went without a close event: without a tray item nothing would be
        // left to reach the application by, so a Cancel brings a review window back.
        if (trayShows_) return;
        quit_->requestQuit();
        if (!quit_->isQuitting()) openReviewWindow();
    });
    // Nobody can be asked while the session ends or a signal arrives.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &owner_, [this] { quit_->requestQuitWithoutAsking(); });
    // The signal number is ignored, so the signals this object watches are handled alike.
    if (options_.unixSignals)
        signalsPipe_ = std::make_unique<UnixSignals>([this](int) { quit_->requestQuitWithoutAsking(); });
}

// The controller cancels its work first, so that the threads joined by the shutdown have already
// been told to end. The background object is optional.
void Application::stopBackgroundWork() {
    model_->cancelWorkForQuit();
    if (options_.background) options_.background->shutDown();
}

// Runs from the constructor before the commands exist. It also sets a callback on the shared ring
// service that captures `this`; the destructor has to take it back.
void Application::registerOCRWindow() {
    windows_->registerWindow("ocr", WindowRegistry::Kind::single, [this]() -> QWidget* {
        OCRWindow::Services services;
        AppModel* model = model_.get();
        services.plainDrop = [model](const std::vector<std::filesystem::path>& files) { RingService::handlePlainDrop(*model, files); };
        auto* window = new OCRWindow(OCRModel::shared(), std::move(services));
        ring_->applyTo(window->sidebar()->inputArea());
        return window;
    });
    // The ring service brings the windows that dropped files go to to the front.
    RingService::shared().openWindow = [this](const std::string& id) {
        // A review window already in front is reused, so dropped files do not open another one
        // each time.
        if (id == "review") {
            QWidget* window = frontReviewWindow();
            if (!window) window = openReviewWindow();
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
        // The registry can return no window, in which case nothing is activated.
        if (QWidget* window = windows_->open(id)) window->activateWindow();
    };
}

// The members are still alive while this body runs, so the windows deleted here can use the
// signals, the commands and the controller to the end.
Application::~Application() {
    // Nothing the controller started outlives the application.
    stopBackgroundWork();
    if (lastWindowGuard_) qApp->removeEventFilter(lastWindowGuard_.get());
    // The observer captures `this`. It is set only when start() found a dictation service, so the
    // pointer used here is not null.
    if (dictationObserver_) options_.dictation->removeChangeObserver(*dictationObserver_);
    // The ring service is shared and outlives this object, so its callback must not stay behind.
    RingService::shared().openWindow = nullptr;
    // Deleting a window deletes its sheets, which are top-level widgets too.
    std::vector<QPointer<QWidget>> windows;
    // The windows are collected first and deleted afterwards. If one deletion takes another window
    // in the list with it, that QPointer becomes null, and deleting null does nothing.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<ReviewWindow*>(widget) || dynamic_cast<OCRWindow*>(widget)) windows.emplace_back(widget);
    for (const auto& window : windows) delete window.data();
    // The ring host goes after the review and OCR windows it was applied to.
    ring_.reset();
}

// Opens the first review window and then sets up the tray. Windows registered and plug-ins added
// before this call are taken into account; a tray action for a name registered later would be
// missing.
void Application::start() {
    openReviewWindow();
    if (options_.tray) {
        Tray::Actions actions;
        actions.openReviewWindow = [this] { openReviewWindow(); };
        actions.quit = [this] { quit_->requestQuit(); };
        if (windows_->isRegistered("settings")) actions.openSettings = [this] { openSettings(); };
        // The lambdas copy the shared pointer, so the service lives at least as long as the tray's
        // actions.
        if (const auto dictation = options_.dictation) {
            // The menu starts a dictation when idle and stops it when recording.
            actions.toggleDictation = [dictation] { dictation->toggle(); };
            actions.selectStyle = [dictation](const std::string& id) { dictation->setStyleID(id); };
        }
        if (windows_->isRegistered("dictation")) actions.openDictation = [this] {
            if (QWidget* window = windows_->open("dictation")) window->activateWindow();
        };
        tray_ = std::make_unique<Tray>(std::move(actions), &owner_);
        // Until this returns true the application counts as having no tray item, and closing the
        // last window asks to quit.
        trayShows_ = tray_->show();
        if (options_.dictation) {
            // The observer reports later changes, so the present state is shown once by hand.
            updateTray();
            dictationObserver_ = options_.dictation->addChangeObserver([this](DictationService::Field field) {
                // The input level is not part of the tray's state, so its changes need no rebuild.
                if (field != DictationService::Field::level) updateTray();
            });
        }
    }
}

// Needs both the tray and the dictation service; start() calls it, directly and through the
// observer, only when both exist. The state is built afresh each time, so nothing from an earlier
// phase or message is left over.
void Application::updateTray() {
    const DictationService& dictation = *options_.dictation;
    Tray::State state;
    switch (dictation.phase()) {
    case DictationService::Phase::idle: state.phase = Tray::Phase::idle; break;
    case DictationService::Phase::recording: state.phase = Tray::Phase::recording; break;
    case DictationService::Phase::transcribing: state.phase = Tray::Phase::transcribing; break;
    }
    state.message = dictation.message().value_or("");
    const auto styles = dictation.library().allStyles();
    const DictationStyle chosen = dictation.library().style(dictation.styleID());
    for (const auto& style : styles) {
        // Names and ids are filled in parallel: the same index in both lists means the same style,
        // which is how a chosen menu entry finds its id.
        state.styles.push_back(style.displayName());
        state.styleIDs.push_back(style.id);
    }
    state.selectedStyle = chosen.displayName();
    state.dictationAvailable = true;
    tray_->update(state);
}

// Affects windows built after this call; review windows already open are not visited. Add plug-ins
// before start(), which opens the first window.
void Application::addReviewWindowPlugIn(std::function<void(ReviewWindow&)> plugIn) {
    reviewWindowPlugIns_.push_back(std::move(plugIn));
}

// The cast holds because the factory registered under "review" makes a ReviewWindow.
ReviewWindow* Application::openReviewWindow() { return static_cast<ReviewWindow*>(windows_->open("review")); }

SettingsWindow* Application::openSettings() {
    auto* settings = static_cast<SettingsWindow*>(windows_->open("settings"));
    // The window comes up on its first tab, even if it was left on another one.
    if (settings) settings->tabs()->setCurrentIndex(0);
    return settings;
}

// Only builds the box; the caller shows it. With a notes address the text is rich text with a
// link, otherwise it is plain text.
std::unique_ptr<QMessageBox> makeUpdateFoundBox(const platform::UpdateRelease& release, const std::string& currentVersion,
                                                QWidget* parent) {
    // The version comes from the feed: in markup it is escaped.
    const bool link = !release.notesURL.empty();
    // Escaping is for rich text only. A version "1<2" would lose characters there unless escaped,
    // while in plain text the escape codes themselves would be shown.
    const auto shown = [link](const std::string& text) {
        const QString value = QString::fromStdString(text);
        return link ? value.toHtmlEscaped() : value;
    };
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Vellacord"),
                                             QStringLiteral("Vellacord %1 is available").arg(shown(release.version)),
                                             QMessageBox::Ok, parent);
    QString text = QStringLiteral("You have version %1.").arg(shown(currentVersion));
    // Both places in the link get the same escaped address, so a quote mark in it cannot end the
    // attribute early.
    if (link)
        text += QStringLiteral(" See what is new and how to get it: <a href=\"%1\">%1</a>").arg(shown(release.notesURL));
    box->setInformativeText(text);
    // Follows the same flag as the escaping above; the two have to change together.
    box->setTextFormat(link ? Qt::RichText : Qt::PlainText);
    return box;
}

// The shared services are configured before their first use, and each set of seams is complete
// before it is moved into its service. The return value is the process's exit status.
int runApplication(int argc, char** argv) {
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Checked before QApplication is made, since Qt ends the process itself when it finds no
    // display. An empty variable counts as unset. QT_QPA_PLATFORM=offscreen passes without
    // DISPLAY, as the user has then named a platform.
    if ((!platformName || !*platformName) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "Vellacord needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are not "
                     "set). Start it from a desktop session, or without one under a virtual display: "
                     "xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "vellacord");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellacord"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vellacord"));
    // The installed desktop entry is named after the application's identifier.
    QApplication::setDesktopFileName(QStringLiteral("llc.kestravine.vellacord"));
    QApplication::setWindowIcon(applicationIcon());

    auto mainQueue = std::make_shared<QtMainQueue>();
    // The same queue is handed to Application below, so work posted through either route arrives
    // in one place.
    platform::MainQueue::setShared(mainQueue);

    AppModelSeams seams;
    seams.panels = std::make_shared<QtPanels>();
    // The controller's transcriptions, recorder starts and recoveries: joined at quit.
    const auto background = std::make_shared<BackgroundWork>();
    // The same object goes into the Application's options: the controller starts work on it, and
    // stopBackgroundWork shuts it down.
    seams.background = background;
    // Recordings and dictation go through the sound server (PulseAudio, or PipeWire's PulseAudio
    // service).
    const auto captureBackend = platform::makePulseCaptureBackend();
    // Recorder and dictation share this one capture backend.
    seams.makeRecorder = CallRecorder::factory(captureBackend);
    DictationSeams dictationSeams;
    dictationSeams.desktop = std::make_shared<DesktopDictation>(captureBackend);
    DictationService::configureShared(std::move(dictationSeams));
    // Caches are not cleared under a dictation that may be loading a model.
    StorageManager::Seams storageSeams;
    storageSeams.dictationRunning = [] { return DictationService::shared().phase() != DictationService::Phase::idle; };
    StorageManager::configureShared(std::move(storageSeams));
    // While it runs, the dictation service owns the personal dictionary.
    seams.addToWordList = [](const std::string& heard, const std::string& written) {
        return DictationService::shared().addToWordList(heard, written);
    };
    // Making the factory also picks the media backend and installs the message filter right away,
    // before any player exists.
    seams.makePlayer = QtMediaPlayer::applicationFactory();
    seams.watchedFolderExport = [](const ReviewDocument& document, const std::filesystem::path& source,
                                   platform::Date finishedAt) {
        WatchFolderService::shared().exportMarkdown(document, source, finishedAt);
    };
    // The seams are moved away here, so whatever the controller needs has to be set above this
    // line.
    AppModel::configureShared(std::move(seams));
    WatchFolderService::Seams watchSeams;
    watchSeams.chooseFolder = [](const std::string& prompt) { return chooseFolderWithPrompt(prompt); };
    WatchFolderService::configureShared(std::move(watchSeams));
    UpdaterService::configureShared(std::make_shared<QtUpdateDriver>());
    AppModel& model = AppModel::shared();
    OCRModelSeams ocrSeams;
    ocrSeams.panels = std::make_shared<QtPanels>();
    ocrSeams.reveal = [](const std::filesystem::path& folder) { showInFileManager({folder}); };
    OCRModel::configureShared(std::move(ocrSeams));

    Application::Options options;
    options.background = background;
    // Includes the program's own name at index 0.
    for (int i = 0; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    if (const char* open = std::getenv("VELLACORD_OPEN")) options.openVariable = std::string(open);
    // Empty until call detection is first switched on. The lambdas below hold it by reference,
    // which works because the Application that keeps them is destroyed in the inner block, before
    // this variable.
    std::shared_ptr<CallDetectionService> detector;
    auto* modelPtr = &model;
    // The first call with true creates the detector, binds its hooks and starts it; false then
    // stops it, and a later true starts the same one without binding again. False before any true
    // returns at once and creates nothing.
    options.launchSteps.callDetection = [&detector, modelPtr](bool ask) {
        if (!ask && !detector) return;
        if (!detector) {
            try {
                // If this throws, `detector` stays empty, so the next call with true tries again.
                detector = CallDetectionService::shared();
            } catch (const std::exception& error) {
                applicationLog().error("Call detection is not available: %s", error.what());
                return;
            }
            CallDetectionService::Hooks hooks;
            hooks.isRecording = [modelPtr] { return modelPtr->isRecording(); };
            // Only the recording phase counts as dictating here, while the cache check above
            // treats each phase other than idle as running.
            hooks.isDictating = [] { return DictationService::shared().phase() == DictationService::Phase::recording; };
            hooks.presentCallConsent = [modelPtr] { modelPtr->requestCallRecording(); };
            hooks.activateApplication = [] {
                if (QWidget* window = frontReviewWindow()) {
                    window->show();
                    window->raise();
                    window->activateWindow();
                }
            };
            detector->bind(std::move(hooks));
        }
        if (ask)
            detector->start();
        else
            detector->stop();
    };
    // The options are built before the Application that the ring step needs. The step holds this
    // pointer by reference and sees it once it is set; before and after that time it does nothing.
    Application* running = nullptr;
    options.launchSteps.dropRing = [&running] {
        if (running) running->ring().start();
    };
    options.launchSteps.housekeeping = [] { LaunchWork::runHousekeeping(); };
    options.launchSteps.startDictation = [] { DictationService::shared().start(); };
    options.dictation = DictationService::shared().shared_from_this();
    // A folder that is already being watched is left alone rather than restarted.
    options.launchSteps.watchFolder = [] {
        if (!WatchFolderService::shared().isWatching()) WatchFolderService::shared().restart();
    };
    // Copied before the options are moved away. Both copies refer to the same detector, so the
    // settings switch and the launch step control one object.
    auto callDetection = options.launchSteps.callDetection;
    options.settingsServices = [callDetection, &detector] {
        SettingsWindow::Services services = SettingsWindow::applicationServices();
        services.callDetection = callDetection;
        // Reports false as long as no detector exists.
        services.notificationsBlocked = [&detector] { return detector && detector->notificationsBlocked(); };
        services.ocrRunning = [] { return OCRModel::shared().running(); };
        return services;
    };
    // Without an updater the hook stays empty, and refresh keeps "Check for Updates…" disabled.
    if (UpdaterService::shared().controller())
        options.checkForUpdates = [] { UpdaterService::shared().checkForUpdates(); };

    int status = 0;
    {
        // The inner block ends the Application while the QApplication, the detector variable and
        // the shared queue still exist.
        Application app(model.shared_from_this(), mainQueue, std::move(options));
        running = &app;
        // The engine's languages follow the models installed from the settings.
        app.addReviewWindowPlugIn([](ReviewWindow& window) { window.observeModels(ModelManager::shared().shared_from_this()); });
        // Comes before start(), so that the first review window is built with what is added here.
        installExportAndSummary(app, SummaryController::shared());
        app.start();
        // A workflow named at launch is read at once, in its window.
        if (std::getenv("VELLACORD_OCR_WORKFLOW")) app.windows().open("ocr");
        status = QApplication::exec();
        // Detection stops while the windows its hooks bring forward are still there.
        if (detector) detector->stop();
        running = nullptr;
        // A recording in progress is abandoned, its file deleted.
        DictationService::shared().cancel();
    }
    // Cleared only after the Application's destructor has cancelled and joined its work.
    platform::MainQueue::setShared(nullptr);
    return status;
}

} // namespace vellacord::app
