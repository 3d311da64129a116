/*
 * Builds the Settings window as a fixed-size set of tabs, along with the form helpers and the
 * Calls and Updates pages. Each page maker gets the same Services struct of pointers and
 * callbacks, and applicationServices() fills one with the shared instances. The Calls page writes
 * its switch to the user defaults and then tells the call detection. The Updates page sends clicks
 * to its service and reads everything back when the service announces a change.
 */
#include "VellacordApp/Views/SettingsWindow.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QListView>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationSettingsTab.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/StorageManager.hpp"
#include "VellacordCore/Settings/UpdaterService.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"

namespace vellacord::app {

namespace settingsui {

// Returns the layout inside the group, which is where the caller adds its rows. The footer goes
// into the outer layout, under the frame.
QVBoxLayout* section(QVBoxLayout* layout, const QString& title, const QString& footer) {
    auto* group = new QGroupBox(title);
    auto* inner = new QVBoxLayout(group);
    inner->setSpacing(8);
    layout->addWidget(group);
    if (!footer.isEmpty()) layout->addWidget(caption(footer));
    layout->addSpacing(10);
    return inner;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = viewstyle::captionLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* pathLabel(QWidget* parent) {
    QLabel* label = viewstyle::plainLabel({}, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored width hint keeps a long path from widening the page; the label takes whatever
    // width the layout gives it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The width is in pixels and is applied once, so the caller must call again when the room changes.
// The tooltip keeps the whole path.
void setElidedPath(QLabel* label, const QString& path, int width) {
    label->setText(QFontMetrics(label->font()).elidedText(path, Qt::ElideMiddle, width));
    label->setToolTip(viewstyle::plainToolTip(path));
}

// The lambdas outlive this call but services is only a reference, so each captures copies of the
// pointers and callbacks it needs. The defaults object itself must outlive the page.
QWidget* makeCallsTab(const SettingsWindow::Services& services) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QVBoxLayout* calls = section(layout, QStringLiteral("Calls"));
    auto* ask = new QCheckBox(QStringLiteral("Ask to record when a call starts"));
    ask->setObjectName(QStringLiteral("askToRecordCalls"));
    platform::UserDefaults* defaults = services.defaults;
    ask->setChecked(defaults->boolForKey("askToRecordCalls"));
    calls->addWidget(ask);
    calls->addWidget(caption(QStringLiteral(
        "While this is on, Vellacord notices when Zoom, Microsoft Teams, Webex or Slack starts using your microphone "
        "and asks if you want to record. Nothing records until you say yes, and you still confirm that everyone "
        "agreed.")));
    auto* blocked = caption(QStringLiteral(
        "Notifications are off for Vellacord. Turn them on in your desktop's notification settings to see the "
        "question."));
    blocked->setObjectName(QStringLiteral("notificationsBlocked"));
    viewstyle::setTextColor(blocked, namedColor(NamedColor::warningOrange));
    calls->addWidget(blocked);
    layout->addStretch();
    const auto notificationsBlocked = services.notificationsBlocked;
    // The warning needs the switch on and a callback that reports a block. Without a callback it
    // stays hidden. It is worked out when the page is built and on each toggle, not while the page
    // just sits open.
    const auto showWarning = [ask, blocked, notificationsBlocked] {
        blocked->setVisible(ask->isChecked() && notificationsBlocked && notificationsBlocked());
    };
    // Called once the label has its place in the page, because setVisible(true) on a widget
    // without a parent would open it as a window of its own.
    showWarning();
    const auto callDetection = services.callDetection;
    // Only a change of the switch starts or stops detection, never showing the tab.
    QObject::connect(ask, &QCheckBox::toggled, page, [defaults, callDetection, showWarning](bool on) {
        // Stored before detection is told, which then gets the value read back from the defaults,
        // so the two agree.
        defaults->set("askToRecordCalls", on);
        if (callDetection) callDetection(defaults->boolForKey("askToRecordCalls"));
        showWarning();
    });
    return page;
}

namespace {

// Keeps no state of its own: the service is the source and refresh() copies it to the controls.
// The service is held by reference and must outlive the page.
class UpdatesPage : public QWidget {
public:
    explicit UpdatesPage(UpdaterService& service) : service_(service) {
        auto* layout = new QVBoxLayout(this);
        QVBoxLayout* updates = section(layout, QStringLiteral("Updates"));
        automatic_ = new QCheckBox(QStringLiteral("Check for updates automatically"));
        automatic_->setObjectName(QStringLiteral("automaticUpdates"));
        beta_ = new QCheckBox(QStringLiteral("Get beta updates"));
        beta_->setObjectName(QStringLiteral("betaUpdates"));
        check_ = new QPushButton(QStringLiteral("Check for updates"));
        noChannel_ = caption(QStringLiteral("This build has no update channel."));
        noChannel_->setObjectName(QStringLiteral("noUpdateChannel"));
        updates->addWidget(automatic_);
        updates->addWidget(beta_);
        updates->addWidget(caption(QStringLiteral("Beta builds arrive before a regular release and may have rough "
                                                  "edges. Turn this off to go back to regular releases from the next "
                                                  "one.")));
        auto* row = new QHBoxLayout;
        row->addWidget(check_);
        row->addStretch();
        updates->addLayout(row);
        updates->addWidget(noChannel_);
        layout->addStretch();
        // clicked comes from the user only, while toggled would also fire for the setChecked()
        // calls in refresh() and write the service's own values back to it.
        QObject::connect(automatic_, &QCheckBox::clicked, this, [this](bool on) { service_.setAutomaticallyChecks(on); });
        QObject::connect(beta_, &QCheckBox::clicked, this, [this](bool on) { service_.setBetaUpdates(on); });
        QObject::connect(check_, &QPushButton::clicked, this, [this] { service_.checkForUpdates(); });
        // The observer captures the page, and links_ removes it when the page is destroyed, so a
        // later change cannot reach a dead page.
        links_.add(service_.observers(), [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        // Without a controller the three controls stay visible but disabled, and the notice
        // explains why. With one, the notice is hidden.
        const bool hasUpdater = service_.controller() != nullptr;
        automatic_->setChecked(service_.automaticallyChecks());
        beta_->setChecked(service_.betaUpdates());
        for (QWidget* control : {static_cast<QWidget*>(automatic_), static_cast<QWidget*>(beta_),
                                 static_cast<QWidget*>(check_)})
            control->setEnabled(hasUpdater);
        noChannel_->setVisible(!hasUpdater);
    }

    UpdaterService& service_;
    QCheckBox* automatic_;
    QCheckBox* beta_;
    QPushButton* check_;
    QLabel* noChannel_;
    ObserverLinks links_;
};

} // namespace

// The updater service is required: the pointer is dereferenced without a test, unlike the optional
// drag ring.
QWidget* makeUpdatesTab(const SettingsWindow::Services& services) { return new UpdatesPage(*services.updates); }

} // namespace settingsui

namespace {

// Wraps the application's style and changes a single measure, the horizontal space around a tab's
// label. A style value of 24 becomes 6; the division drops any remainder. Every other metric
// passes through as it is.
class SettingsTabBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 4 : value;
    }
};

} // namespace

SettingsWindow::SettingsWindow(Services services, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // Seven tabs with their icons fit the window's width with a quarter of the style's space
    // around each label.
    auto* compact = new SettingsTabBarStyle;
    // setStyle() does not take ownership, so the tab widget is made the parent and frees the
    // style.
    compact->setParent(tabs_);
    tabs_->tabBar()->setStyle(compact);
    layout->addWidget(tabs_);
    const auto add = [this](QWidget* page, const char* label, std::string_view symbol) {
        tabs_->addTab(page, symbolIcon(symbol), QString::fromUtf8(label));
    };
    add(settingsui::makeModelsTab(services), "Models", "waveform");
    // Tabs appear in the order of these calls. Dictation and Drag ring are left out when their
    // service is not set, so the window has five to seven tabs.
    if (services.dictationTab) add(services.dictationTab(), "Dictation", "mic");
    add(settingsui::makeAIAppsTab(services), "AI apps", "text.bubble");
    add(settingsui::makeCallsTab(services), "Calls", "phone");
    add(settingsui::makeWatchFolderTab(services), "Watch folder", "folder.badge.gearshape");
    if (services.dragRing) add(settingsui::makeDragRingTab(*services.dragRing), "Drag ring", "circle.circle");
    add(settingsui::makeUpdatesTab(services), "Updates", "arrow.triangle.2.circlepath");
}

SettingsWindow::~SettingsWindow() = default;

// Does not set dragRing, callDetection or notificationsBlocked; these keep their defaults unless
// the caller fills them in.
SettingsWindow::Services SettingsWindow::applicationServices() {
    Services services;
    services.app = &AppModel::shared();
    services.models = &ModelManager::shared();
    services.storage = &StorageManager::shared();
    services.watchFolder = &WatchFolderService::shared();
    services.updates = &UpdaterService::shared();
    services.defaults = &platform::UserDefaults::standard();
    // A callback and not a finished widget, so the tab is only built when a window is, and each
    // window gets its own.
    services.dictationTab = [] {
        return new DictationSettingsTab(DictationPort::application(), platform::UserDefaults::standard());
    };
    // Blocks until the user answers and returns true only for the action button. Cancel, Escape
    // and closing the box all give false.
    services.confirm = [](QWidget* parent, const QString& title, const QString& message, const QString& action) {
        // The title serves as both the window title and the main text, since some desktops do not
        // show the title of a message box. The message goes below it as the informative text.
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        box.setInformativeText(message);
        box.setTextFormat(Qt::PlainText);
        QPushButton* destructive = box.addButton(action, QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == destructive;
    };
    services.chooseLibraryFolders = [](QWidget* parent) {
        // The desktop's own dialog picks one folder only, so several come through Qt's.
        QFileDialog dialog(parent, QStringLiteral("Add transcript folders"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // Also needed for the lines below: the list and tree views can only be found in Qt's own
        // dialog, as a native one has no such child widgets.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
        // Directory mode alone selects a single folder. The dialog has a list view and a detail
        // view, so both are switched to extended selection.
        for (auto* view : dialog.findChildren<QListView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog.findChildren<QTreeView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        std::vector<std::filesystem::path> chosen;
        // Cancelling gives an empty list, so the caller needs no separate sign for it.
        if (dialog.exec() != QDialog::Accepted) return chosen;
        for (const QString& folder : dialog.selectedFiles()) chosen.emplace_back(folder.toStdString());
        return chosen;
    };
    services.libraryConfigFile = LibraryConfig::defaultFileURL();
    // Needs an existing QApplication, which is where Qt gets the path from.
    services.executablePath = QApplication::applicationFilePath().toStdString();
    return services;
}

} // namespace vellacord::app
