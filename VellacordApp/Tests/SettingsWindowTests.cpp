// The Settings window's tabs and the Transcription Queue window offscreen, over services of the
// test's own: enabling rules, notes, what each control stores or calls, and queue rows by state.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <fstream>
#include <future>

#include "AppTestSupport.hpp"
#include "CursorRing/RingSettings.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Screenshots.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/SettingsWindow.hpp"
#include "VellacordApp/Views/TranscriptionQueueView.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/StorageManager.hpp"
#include "VellacordCore/Settings/UpdaterService.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

// Most of these tests open a real Settings window over real model, storage, watch-folder and
// updater services whose outside effects are lambdas that do nothing, record the call or give a
// prepared answer. SetUp makes the services, services() bundles them as raw pointers, open() shows
// the window, and tab() and child() find pages and controls. A click runs through the window into
// a service or a file in the temporary home folder, where the test reads the result. The window
// therefore has to go before the services it points to. The queue tests at the end use their own
// model, whose transcription job behaves according to the file name.
class SettingsWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The override is static and so outlives this fixture until TearDown clears it. It is set
        // before the manager is made, so the manager cannot look at a download folder outside the
        // test.
        ModelStore::setDownloadRootOverride(downloads.path());
        ModelManager::Seams modelSeams;
        // The download does nothing, so pressing a download button cannot reach the network. The
        // offline test needs a real attempt and makes its own manager with default seams.
        modelSeams.download = [](ModelID, const ModelStore::Progress&) {};
        modelSeams.unload = [](ModelID) {};
        models = ModelManager::make(modelSeams, mainQueue);
        StorageManager::Seams storageSeams;
        // All locations lie inside the two temporary folders, so files removed through the storage
        // manager are the test's own.
        storageSeams.locations = [this] {
            return StorageLocations{home.path() / "tmp", {home.path() / "cache"}, downloads.path()};
        };
        // The lambda reads the models member when it runs, so a test that replaces the manager
        // gets the new one refreshed, not the one made above.
        storageSeams.modelsChanged = [this] { models->refresh(); };
        storageSeams.unloadAll = [] {};
        storage = StorageManager::make(storageSeams, mainQueue);
        WatchFolderService::Seams watchSeams;
        // Never busy, so the watch service has no running work to wait for when a test switches it
        // on.
        watchSeams.isProcessing = [] { return false; };
        watchSeams.noteWatchedSources = [](const std::vector<fs::path>&) {};
        watchSeams.enqueue = [](const std::vector<fs::path>&) {};
        // picked is read at the moment of the click. It starts empty, which means no folder was
        // chosen, and a test fills it just before pressing the button.
        watchSeams.chooseFolder = [this](const std::string&) { return picked; };
        watch = WatchFolderService::make(defaults, watchSeams, mainQueue);
        // An empty JSON object names no feed, so the fixture starts as a build without an update
        // channel.
        useUpdater("{}");
    }
    void TearDown() override {
        // The window holds raw pointers to the model and the services, so it is destroyed before
        // the base class takes down its part.
        window.reset();
        ModelStore::setDownloadRootOverride(std::nullopt);
        ShellTest::TearDown();
    }
    // Replaces the updater service. A window that is already open still points to the old one, so
    // it must be reset before this is called a second time.
    void useUpdater(const std::string& infoJson) {
        UpdaterService::Options options;
        options.defaults = &defaults;
        options.mainQueue = mainQueue;
        updates = UpdaterService::make(platform::Bundle(infoJson), std::move(options));
    }
    // Everything in the bundle is a raw pointer or a lambda over this fixture. The pointers are
    // taken at the time of the call, so a service replaced later needs a new bundle and a new
    // window.
    SettingsWindow::Services services() {
        SettingsWindow::Services s;
        s.app = model.get();
        s.models = models.get();
        s.storage = storage.get();
        s.watchFolder = watch.get();
        s.updates = updates.get();
        s.defaults = &defaults;
        s.callDetection = [this](bool ask) { callDetection.push_back(ask); };
        s.notificationsBlocked = [this] { return notificationsBlocked; };
        // The question is kept as "title | message | action", so a test can check its start and
        // end without knowing the part in between. The answer is read on every call, which lets
        // one open window be refused first and allowed later.
        s.confirm = [this](QWidget*, const QString& title, const QString& message, const QString& action) {
            questions.push_back((title + " | " + message + " | " + action).toStdString());
            return answer;
        };
        s.chooseLibraryFolders = [this](QWidget*) { return libraryChoice; };
        s.libraryConfigFile = home.path() / "library.json";
        s.executablePath = "/opt/vellacord/bin/vellacord";
        return s;
    }
    // The new window is built before the assignment destroys the previous one, so during a second
    // call two windows briefly share the services. Processing events afterwards lets showing and
    // layout finish before anything is measured.
    SettingsWindow& open(SettingsWindow::Services s) {
        window = std::make_unique<SettingsWindow>(std::move(s));
        window->show();
        processPendingEvents();
        return *window;
    }
    // Selects the page as well as finding it: Qt hides the pages that are not current, so
    // isVisible() on a control would be false without this step. An unknown label records a
    // failure and gives null.
    QWidget* tab(const QString& label) {
        for (int i = 0; i < window->tabs()->count(); ++i)
            if (window->tabs()->tabText(i) == label) {
                window->tabs()->setCurrentIndex(i);
                processPendingEvents();
                return window->tabs()->widget(i);
            }
        ADD_FAILURE() << "no tab " << label.toStdString();
        return nullptr;
    }
    // Searches the whole tree below the parent by object name and type, so a control of another
    // class under the same name is not found either. The failed expectation does not stop the
    // test.
    template <class T>
    T* child(QWidget* parent, const char* name) {
        T* found = parent->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QStringList comboTexts(QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    }
    // One byte in a file at the model's place is enough for it to count as installed. Writing the
    // file tells nobody, so refresh() makes the manager look again, and the pending events let the
    // open page follow.
    void installParakeet() {
        fs::create_directories(downloads.path() / "Halvenmoor/parakeet-tdt-0.6b-v2/Encoder.mlmodelc");
        std::ofstream(downloads.path() / "Halvenmoor/parakeet-tdt-0.6b-v2/Encoder.mlmodelc/model.onnx") << "x";
        models->refresh();
        processPendingEvents();
    }

    // The order of declaration matters: scopedHome and defaults are built from home's path, so
    // home has to be constructed first and, as members are destroyed in reverse, removed last.
    testsupport::TemporaryDirectory home;
    testsupport::TemporaryDirectory downloads;
    testsupport::ScopedHome scopedHome{home.path().string()};
    platform::UserDefaults defaults{home.path() / "settings.json"};
    std::shared_ptr<ModelManager> models;
    std::shared_ptr<StorageManager> storage;
    std::shared_ptr<WatchFolderService> watch;
    std::shared_ptr<UpdaterService> updates;
    std::unique_ptr<SettingsWindow> window;
    // One entry for each call, in order, so an empty list tells "never called" apart from "called
    // with false".
    std::vector<bool> callDetection;
    bool notificationsBlocked = false;
    std::vector<std::string> questions;
    bool answer = true;
    // The two prepared folder choices: this one for the watched folder, libraryChoice for the AI
    // apps tab.
    std::optional<fs::path> picked;
    std::vector<fs::path> libraryChoice;
};

// The Dictation tab depends only on whether a factory for it was given. The test opens a window
// without one, then a second with one, and expects the tab right after Models.
TEST_F(SettingsWindowTest, TheTabsComeInOrderInAFixedWindow) {
    open(services());
    EXPECT_EQ(window->size(), QSize(600, 560));
    QStringList labels;
    for (int i = 0; i < window->tabs()->count(); ++i) labels << window->tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Models", "AI apps", "Calls", "Watch folder", "Updates"}))
        << "no Dictation tab without the dictation window";
    auto withDictation = services();
    withDictation.dictationTab = [] { return new QLabel(QStringLiteral("dictation")); };
    open(std::move(withDictation));
    EXPECT_EQ(window->tabs()->tabText(1), "Dictation");
    saveScreenshot(window->grab().toImage(), "settings-models.png");
}

// The page works on a RingSettings object, which in turn writes to the shared settings file. The
// test follows a change in both directions: from the controls down to the stored value, and from
// the object back to the controls.
TEST_F(SettingsWindowTest, DragRingTabStoresTheSwitchAndTheKeyAtOnce) {
    cursorring::RingSettings ring(defaults, "cursorRing");
    auto withRing = services();
    // Passing the pointer is what adds the tab, between Watch folder and Updates.
    withRing.dragRing = &ring;
    open(std::move(withRing));
    QStringList labels;
    for (int i = 0; i < window->tabs()->count(); ++i) labels << window->tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Models", "AI apps", "Calls", "Watch folder", "Drag ring", "Updates"}));
    QWidget* page = tab(QStringLiteral("Drag ring"));
    ASSERT_NE(page, nullptr);
    auto* enabled = child<QCheckBox>(page, "dragRingEnabled");
    auto* key = child<QComboBox>(page, "dragRingModifier");
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(comboTexts(key), (QStringList{"Alt", "Control", "Shift"}));
    EXPECT_EQ(key->currentText(), "Alt");
    EXPECT_TRUE(key->isEnabled());
    saveScreenshot(window->grab().toImage(), "settings-drag-ring.png");

    // Index 2 is the third entry, Shift. Setting it in code emits currentIndexChanged but not
    // activated, so this page has to store the value on the change itself.
    key->setCurrentIndex(2);
    EXPECT_EQ(ring.modifier(), cursorring::RingSettings::Modifier::shift);
    EXPECT_EQ(defaults.stringForKey("cursorRing.modifier"), "shift");
    enabled->click();
    EXPECT_FALSE(ring.isEnabled());
    // A second object over the same settings reads the value back, which proves it reached the
    // store and not just the memory of the first object.
    EXPECT_FALSE(cursorring::RingSettings(defaults, "cursorRing").isEnabled()) << "stored as a Bool";
    EXPECT_FALSE(key->isEnabled()) << "switched off, the key cannot change";
    EXPECT_EQ(key->currentText(), "Shift") << "and keeps its value";
    // A change made elsewhere shows at once.
    ring.setEnabled(true);
    // No events are processed between these calls and the checks, so the ring has to notify the
    // page inside the setter.
    ring.setModifier(cursorring::RingSettings::Modifier::control);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(key->isEnabled());
    EXPECT_EQ(key->currentText(), "Control");
}

// Whether a menu command is enabled follows from what the application was given: no settings
// services or no update check means a disabled command, while the queue and dictation commands
// work in both cases.
TEST_F(SettingsWindowTest, TheApplicationOpensSettingsAndTheQueueFromItsMenus) {
    const auto makeApp = [this](bool withSettings, bool withUpdater) {
        Application::Options options;
        // No tray icon and no handling of process signals, which would reach beyond this one test.
        options.tray = false;
        options.unixSignals = false;
        if (withSettings) options.settingsServices = [this] { return services(); };
        if (withUpdater) options.checkForUpdates = [] {};
        return std::make_unique<Application>(model, mainQueue, std::move(options));
    };
    auto bare = makeApp(false, false);
    EXPECT_FALSE(bare->commands().action("Settings…")->isEnabled());
    EXPECT_FALSE(bare->commands().action("Check for Updates…")->isEnabled()) << "no updater in this build";
    EXPECT_TRUE(bare->commands().action("Transcription Queue…")->isEnabled());
    EXPECT_TRUE(bare->commands().action("Dictation…")->isEnabled()) << "the dictation window is registered";
    // Both applications would share one model and one main queue, so the first is gone before the
    // second is made.
    bare.reset();

    auto app = makeApp(true, true);
    EXPECT_TRUE(app->commands().action("Settings…")->isEnabled());
    EXPECT_TRUE(app->commands().action("Check for Updates…")->isEnabled());
    app->commands().action("Settings…")->trigger();
    // The registry hands out plain widgets. The cast proves that the name "settings" leads to the
    // right class, and gives null if no window was opened at all.
    auto* settings = dynamic_cast<SettingsWindow*>(app->windows().openWindow("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tabs()->tabText(settings->tabs()->currentIndex()), "Models");
    app->commands().action("Transcription Queue…")->trigger();
    EXPECT_NE(dynamic_cast<TranscriptionQueueView*>(app->windows().openWindow("queue")), nullptr);
    // Both windows are deleted by hand while the application and the services they use still
    // exist.
    delete app->windows().openWindow("queue");
    delete settings;
}

// One window stays open through three stages: no model installed, Parakeet installed, Parakeet
// deleted. The same combo box and note are read each time, so the page has to follow the manager
// without being reopened.
TEST_F(SettingsWindowTest, ModelsTabOffersInstalledEnginesAndExplainsTheChoice) {
    open(services());
    QWidget* page = tab("Models");
    auto* speech = child<QComboBox>(page, "speechChoice");
    EXPECT_EQ(comboTexts(speech), (QStringList{"Automatic (best installed)", "PocketSphinx (built in, English)"}));
    auto* note = child<QLabel>(page, "choiceNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith("Until you download a model, Vellacord uses PocketSphinx")) << note->text().toStdString();

    // The choice is stored while the model is still missing and the box has no entry for it. Only
    // the installation that follows adds the entry, and the page must then select it from the
    // stored value.
    defaults.set("speechChoice", "parakeet");
    installParakeet();
    EXPECT_EQ(comboTexts(speech).back(), "NVIDIA Parakeet, English");
    EXPECT_EQ(speech->currentText(), "NVIDIA Parakeet, English");
    EXPECT_TRUE(note->text().startsWith("Speaker labels use the standard model until you download Nemotron 3. On five "
                                        "real two-person recordings Nemotron 3 missed 1.9%"))
        << note->text().toStdString();
    auto* speakers = child<QComboBox>(page, "speakerEngine");
    speakers->setCurrentIndex(1);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it by hand to stand for the user's click. This page stores the value on that signal.
    Q_EMIT speakers->activated(1);
    EXPECT_EQ(defaults.stringForKey("speakerEngine"), "standard");
    EXPECT_FALSE(note->isVisible()) << "standard speaker engine: no note";

    auto* count = child<QComboBox>(page, "speakerCount");
    auto* merge = child<QLabel>(page, "mergeNote");
    EXPECT_EQ(count->currentText(), "Auto");
    EXPECT_FALSE(merge->isVisible());
    // The box itself is not moved here, so the page has to use the index the signal carries. Index
    // 2 stores 3: the entry's position is not the count. A fixed count also brings up the merge
    // note, hidden while the box says Auto.
    Q_EMIT count->activated(2);
    EXPECT_EQ(defaults.integerForKey("speakerCount"), 3);
    EXPECT_TRUE(merge->isVisible());

    // Deleting Parakeet asks first, then the speech choice falls back; the speaker count stays.
    QWidget* row = page->findChild<QWidget*>("parakeet-v2");
    ASSERT_NE(row, nullptr);
    QPushButton* remove = nullptr;
    // The row may hold several buttons, so the right one is found by its text.
    for (auto* button : row->findChildren<QPushButton*>())
        if (button->text() == "Delete") remove = button;
    ASSERT_NE(remove, nullptr);
    answer = false;
    remove->click();
    ASSERT_EQ(questions.size(), 1u);
    // Only the start and the end of the question are fixed. The size that would be freed stands
    // between them and is left unchecked.
    EXPECT_TRUE(questions[0].starts_with("Delete this model? | It frees ")) << questions[0];
    EXPECT_TRUE(questions[0].ends_with(" | Delete NVIDIA Parakeet, English")) << questions[0];
    EXPECT_TRUE(ModelStore::isInstalled(ModelID::parakeetV2)) << "cancelled: nothing deleted";
    // The row and its button are looked up again after the refusal instead of being reused, so the
    // test also holds if the page rebuilds its rows.
    row = page->findChild<QWidget*>("parakeet-v2");
    for (auto* button : row->findChildren<QPushButton*>())
        if (button->text() == "Delete") remove = button;
    answer = true;
    remove->click();
    processPendingEvents();
    EXPECT_FALSE(ModelStore::isInstalled(ModelID::parakeetV2));
    EXPECT_EQ(defaults.stringForKey("speechChoice"), "automatic");
    EXPECT_EQ(defaults.integerForKey("speakerCount"), 3);
    // Back to the two entries that were there before the installation.
    EXPECT_EQ(comboTexts(speech).size(), 2);

    // Linux keeps no prepared copies: the row reads zero and Clear stays disabled.
    ASSERT_TRUE(processEventsUntil([&] { return child<QLabel>(page, "cacheBytes")->text() == "Zero KB"; }));
    // With zero bytes in the caches there is nothing to clear, so the button is shown but
    // disabled.
    EXPECT_FALSE(child<QPushButton>(page, "clearCaches")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "removeUnused")->isVisible()) << "no unused model files";
    QWidget* builtIn = page->findChild<QWidget*>("speakers-standard");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->findChildren<QPushButton*>().empty()) << "a built-in model has no buttons";
    bool saysBuiltIn = false;
    // Any one label of the row may carry the text, and the "or" keeps an earlier match when later
    // labels say something else.
    for (auto* label : builtIn->findChildren<QLabel*>()) saysBuiltIn = saysBuiltIn || label->text() == "Built in";
    EXPECT_TRUE(saysBuiltIn);
}

// Download with no network: the row says so under its button, not below the list.
TEST_F(SettingsWindowTest, ADownloadWithoutNetworkSaysSoInItsRow) {
    std::string closed;
    {
        // The server lives only inside this block. It supplies an address on this machine that was
        // valid a moment ago, and once it is gone a connection there fails without leaving the
        // computer.
        testsupport::HttpTestServer gone; // a loopback port nobody listens on
        closed = gone.baseUrl();
    }
    testsupport::ScopedEnvironment environment;
    // Both variables point to the closed address, because with one left alone the download could
    // still try a real host.
    environment.set("REGISTRY_URL", closed);
    environment.set("HF_ENDPOINT", closed);
    // Default seams bring back the real download that the fixture had switched off. This comes
    // before services(), which picks up the pointer to the new manager.
    models = ModelManager::make({}, mainQueue);
    open(services());
    window->resize(760, 560);
    QWidget* page = tab("Models");
    // Looks the row up on each use, because a change of the model's state may replace it and leave
    // an older pointer dangling.
    const auto rowOf = [&] { return page->findChild<QWidget*>("whisper-base-en"); };
    QPushButton* download = nullptr;
    for (auto* button : rowOf()->findChildren<QPushButton*>())
        if (button->text().startsWith("Download, ")) download = button;
    ASSERT_NE(download, nullptr);
    QTest::mouseClick(download, Qt::LeftButton);
    // The row itself may be missing for a moment, so it is checked before it is searched. The two
    // minutes are only an upper limit for a slow machine.
    ASSERT_TRUE(processEventsUntil([&] { return rowOf() && rowOf()->findChild<QLabel*>("rowError"); },
                                   std::chrono::seconds(120)));
    processPendingEvents();
    QLabel* shown = rowOf()->findChild<QLabel*>("rowError");
    EXPECT_EQ(shown->text().toStdString(), std::string("Could not download Whisper base, English: ") +
                                               ModelManager::offlineDescription);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(child<QLabel>(page, "modelError")->isVisible()) << "not a second time below the list";
    // Beside the button: in the same column, right under it.
    QPushButton* again = nullptr;
    for (auto* button : rowOf()->findChildren<QPushButton*>())
        if (button->text().startsWith("Download, ")) again = button;
    ASSERT_NE(again, nullptr);
    // Button and label may sit in different parent widgets, so both are mapped to the page before
    // their positions are compared.
    const QRect button(again->mapTo(page, QPoint(0, 0)), again->size());
    const QRect message(shown->mapTo(page, QPoint(0, 0)), shown->size());
    // QRect::bottom() is top plus height minus one. A button at 100 with height 30 has its bottom
    // at 129, so a message starting anywhere from 129 to 148 passes and one at 149, 20 away,
    // fails.
    EXPECT_GE(message.top(), button.bottom());
    EXPECT_LT(message.top() - button.bottom(), 20);
    EXPECT_GT(message.right(), button.left()) << "on the button's side of the row";
    saveScreenshot(window->grab().toImage(), "settings-download-offline.png");
}

// The update notice quotes the feed's version: escaped where the box is markup (it holds the
// release's link), plain text where it is not. Either way the tag is read, not run.
TEST_F(SettingsWindowTest, TheUpdateNoticeShowsTheFeedsVersionAsText) {
    const HostileMarkup markup;
    // The text with the markup takes the place of the version, the part that comes from the feed.
    // The third field is the link to the notes, and it decides which format the box uses.
    platform::UpdateRelease release{markup.text(), "", "https://example.org/vellacord/1.1"};
    const auto linked = makeUpdateFoundBox(release, "1.0", nullptr);
    EXPECT_EQ(linked->textFormat(), Qt::RichText);
    // A box with a link must be rich text, so the tag may appear only in its escaped form, while
    // the box's own link stays real markup.
    EXPECT_TRUE(linked->text().contains(markup.tag().toHtmlEscaped())) << linked->text().toStdString();
    EXPECT_TRUE(linked->informativeText().contains(
        "<a href=\"https://example.org/vellacord/1.1\">https://example.org/vellacord/1.1</a>"));
    // A second check on the drawn result: a tag taken as an image would make its label tall, while
    // lines of text stay below 150.
    for (QLabel* label : linked->findChildren<QLabel*>())
        EXPECT_LT(label->sizeHint().height(), 150) << "the picture was drawn: " << label->text().toStdString();

    // Without a link the box has no need for markup and switches to plain text, where the same
    // version is shown unescaped.
    release.notesURL.clear();
    const auto plain = makeUpdateFoundBox(release, "1.0", nullptr);
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup.expectShownAsText(plain.get()), 1);
}

TEST_F(SettingsWindowTest, TheCallSwitchActsOnlyWhenItChangesAndWarnsOnlyWhileOn) {
    // Set before the window opens, and yet the warning stays hidden at first: it needs both
    // blocked notifications and a switch that is on.
    notificationsBlocked = true;
    open(services());
    QWidget* page = tab("Calls");
    auto* ask = child<QCheckBox>(page, "askToRecordCalls");
    auto* warning = child<QLabel>(page, "notificationsBlocked");
    EXPECT_FALSE(ask->isChecked());
    // Filling the check box from the stored setting must not look like a click, or merely opening
    // the tab would start or stop call detection.
    EXPECT_TRUE(callDetection.empty()) << "showing the tab starts and stops nothing";
    EXPECT_FALSE(warning->isVisible());
    ask->click();
    EXPECT_EQ(callDetection, (std::vector<bool>{true}));
    EXPECT_TRUE(defaults.boolForKey("askToRecordCalls"));
    EXPECT_TRUE(warning->isVisible());
    ask->click();
    // The whole list is compared, so a click that called the service twice would fail as well.
    EXPECT_EQ(callDetection, (std::vector<bool>{true, false}));
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(SettingsWindowTest, WatchFolderTabFollowsTheService) {
    open(services());
    QWidget* page = tab("Watch folder");
    auto* enabled = child<QCheckBox>(page, "watchEnabled");
    auto* folder = child<QLabel>(page, "watchFolder");
    EXPECT_FALSE(enabled->isEnabled()) << "no folder chosen";
    EXPECT_EQ(folder->text(), "No folder chosen");
    EXPECT_FALSE(child<QPushButton>(page, "watchFolderClear")->isVisible());
    EXPECT_EQ(child<QLabel>(page, "outputFolder")->text(), "No folder chosen. Nothing is exported.");

    const fs::path inbox = home.path() / "Inbox";
    fs::create_directory(inbox);
    // The choice must be in place before the click, because the folder panel's lambda returns it
    // during the click.
    picked = inbox;
    child<QPushButton>(page, "watchFolderChoose")->click();
    EXPECT_EQ(folder->toolTip().toStdString(), inbox.string());
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page, "watchFolderClear")->isVisible());
    enabled->click();
    EXPECT_TRUE(defaults.boolForKey("watchFolderEnabled"));
    // The switch has two effects, checked separately: the stored setting, and the service that
    // really starts watching.
    EXPECT_TRUE(watch->isWatching());
    saveScreenshot(window->grab().toImage(), "settings-watch-folder.png");

    child<QPushButton>(page, "watchFolderClear")->click();
    // Watching needs both a folder and the switch. Without a folder it stops, and the switch,
    // still on, is disabled because it has nothing to act on.
    EXPECT_FALSE(watch->isWatching());
    EXPECT_TRUE(enabled->isChecked()) << "the switch keeps its value";
    EXPECT_FALSE(enabled->isEnabled());
}

TEST_F(SettingsWindowTest, UpdateControlsNeedAnUpdateChannel) {
    open(services());
    QWidget* page = tab("Updates");
    for (const char* name : {"automaticUpdates", "betaUpdates"}) EXPECT_FALSE(child<QCheckBox>(page, name)->isEnabled());
    EXPECT_TRUE(child<QLabel>(page, "noUpdateChannel")->isVisible());
    EXPECT_EQ(child<QLabel>(page, "noUpdateChannel")->text(), "This build has no update channel.");

    // The server is here for its address. No reply is set up, since the test looks only at the
    // controls and the stored settings.
    testsupport::HttpTestServer server;
    window.reset(); // the pages listen to the service they were built with
    // The pieces join to {"VCUpdateFeedURL": "<server>/feed.json"}, the one key that gives this
    // build an update channel.
    useUpdater(R"({"VCUpdateFeedURL": ")" + server.url("/feed.json") + R"("})");
    open(services());
    // The old page went with the old window, so the pointer has to be fetched again before use.
    page = tab("Updates");
    for (const char* name : {"automaticUpdates", "betaUpdates"}) EXPECT_TRUE(child<QCheckBox>(page, name)->isEnabled());
    EXPECT_FALSE(child<QLabel>(page, "noUpdateChannel")->isVisible());
    child<QCheckBox>(page, "betaUpdates")->click();
    EXPECT_TRUE(defaults.boolForKey("getBetaUpdates"));
    child<QCheckBox>(page, "automaticUpdates")->click();
    EXPECT_TRUE(updates->automaticallyChecks());
}

TEST_F(SettingsWindowTest, AIAppsTabEditsTheLibraryConfigurationAtOnce) {
    const fs::path file = home.path() / "library.json";
    open(services());
    QWidget* page = tab("AI apps");
    const fs::path a = home.path() / "A";
    const fs::path b = home.path() / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    // A is chosen twice. The file must list it once, after the default recordings folder that is
    // there from the start, and keep the order of the choice: default, A, B.
    libraryChoice = {a, b, a};
    child<QPushButton>(page, "addLibraryFolder")->click();
    // The file is read again from disk after each change, which proves that every click saves by
    // itself.
    auto config = LibraryConfig::load(file);
    EXPECT_EQ(config.folders, (std::vector<std::string>{LibraryConfig::defaultRecordingsFolder().string(), a.string(),
                                                        b.string()}));
    QPushButton* removeA = nullptr;
    for (auto* button : page->findChildren<QPushButton*>())
        if (button->text() == "Remove" && removeA == nullptr) removeA = button;
    ASSERT_NE(removeA, nullptr);
    removeA->click(); // the first row: the recordings folder
    EXPECT_EQ(LibraryConfig::load(file).folders, (std::vector<std::string>{a.string(), b.string()}));

    auto* note = child<QLabel>(page, "identifierNote");
    EXPECT_TRUE(note->text().startsWith("Claude Desktop sends what it reads"));
    child<QCheckBox>(page, "includeIdentifiers")->click();
    EXPECT_TRUE(LibraryConfig::load(file).includeIdentifiers);
    EXPECT_TRUE(note->text().startsWith("Names and other identifiers are sent exactly as spoken."));

    auto* copy = child<QPushButton>(page, "copySnippet");
    EXPECT_EQ(copy->text(), "Copy");
    copy->click();
    EXPECT_EQ(copy->text(), "Copied");
    const QString snippet = child<QLabel>(page, "mcpSnippet")->text();
    EXPECT_EQ(snippet.toStdString(), MCPConfigSnippet::json("/opt/vellacord/bin/vellacord"));
    // JSON also allows a slash to be written with a backslash before it. Here the path must read
    // exactly as it would be typed.
    EXPECT_TRUE(snippet.contains("\"/opt/vellacord/bin/vellacord\"")) << "slashes as they are";
    EXPECT_EQ(QApplication::clipboard()->text(), snippet);
}

// ----- The queue window -----

class QueueWindowTest : public ShellTest {
protected:
    // Does not call ShellTest::SetUp, because the model takes its seams when it is made and this
    // one needs its own job. Queue, model and signals are therefore all built here, in the order
    // in which each depends on the one before.
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        // The file name chooses the outcome: "fail.wav" throws, a name starting with "slow" waits
        // until it is cancelled, and any other name succeeds at once. So "ok.wav" gives
        // "ok.vellacord.json" in the test's folder, as a path only; no file is written.
        seams.queueJob = [this](const fs::path& audio, const TranscriptionQueue::ProgressReporter&,
                                const platform::CancellationToken& token) -> fs::path {
            const std::string name = audio.filename().string();
            if (name == "fail.wav") throw std::runtime_error("The file holds no sound.");
            if (name.starts_with("slow")) {
                while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The loop ends only after a cancellation. This call then has to leave by an
                // exception, or the job would go on to return a document like a finished one.
                token.checkCancellation();
            }
            return folder.path() / (audio.stem().string() + ".vellacord.json");
        };
        model = AppModel::make(std::move(seams), mainQueue);
        modelSignals = std::make_unique<ModelSignals>(*model);
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        for (auto* label : view->findChildren<QLabel*>("QueueStatus")) texts.push_back(label->text().toStdString());
        return texts;
    }
    // Describes a row in one list: the texts of its buttons, with "progress" put in front if it
    // has a bar. A running row reads {"progress", "Cancel"}. The row must exist, as the index is
    // not checked.
    std::vector<std::string> buttons(int row) const {
        std::vector<std::string> texts;
        auto rows = view->findChildren<QWidget*>("QueueRow");
        for (auto* button : rows[row]->findChildren<QPushButton*>()) texts.push_back(button->text().toStdString());
        if (rows[row]->findChild<QProgressBar*>("QueueProgress")) texts.insert(texts.begin(), "progress");
        return texts;
    }
    // A "slow" job never ends by itself and its lambda uses this fixture, so the queue is
    // cancelled and drained first. The view goes next, while the signals it listens to still
    // exist, and the base class comes last. Deleting a view that was never made is harmless.
    void TearDown() override {
        model->queue().cancelAll();
        processEventsUntil([&] { return !model->queue().isRunning(); });
        delete view;
        ShellTest::TearDown();
    }

    testsupport::TemporaryDirectory folder;
    std::vector<fs::path> opened;
    TranscriptionQueueView* view = nullptr;
};

TEST_F(QueueWindowTest, RowsShowEachStateWithTheButtonsItAllows) {
    view = new TranscriptionQueueView(*modelSignals, {[this](const fs::path& doc) { opened.push_back(doc); }, {}});
    view->show();
    processPendingEvents();
    EXPECT_GE(view->width(), 460);
    EXPECT_FALSE(view->clearFinishedButton()->isEnabled());
    EXPECT_FALSE(view->cancelAllButton()->isEnabled());
    EXPECT_TRUE(view->findChildren<QWidget*>("QueueRow").empty());
    saveScreenshot(view->grab().toImage(), "queue-empty.png");

    const std::string longName = "A very long recording name from the second interview day with the whole team.wav";
    // The order freezes the queue with one row in each state. The first two jobs end by
    // themselves, the slow one holds the queue, and "later.wav" has to wait behind it.
    model->queue().add({folder.path() / "ok.wav", folder.path() / "fail.wav", folder.path() / ("slow " + longName),
                        folder.path() / "later.wav"});
    // Waits for the complete list, because the rows pass through other states on the way and a
    // single row could match too early.
    ASSERT_TRUE(processEventsUntil([&] {
        return statuses() == std::vector<std::string>{"Saved as ok.vellacord.json",
                                                      "Could not transcribe: The file holds no sound.", "Starting…",
                                                      "Waiting"};
    })) << ::testing::PrintToString(statuses());
    EXPECT_EQ(buttons(0), (std::vector<std::string>{"Open"}));
    EXPECT_TRUE(buttons(1).empty());
    EXPECT_EQ(buttons(2), (std::vector<std::string>{"progress", "Cancel"}));
    EXPECT_EQ(buttons(3), (std::vector<std::string>{"Cancel"}));
    EXPECT_TRUE(view->clearFinishedButton()->isEnabled());
    EXPECT_TRUE(view->cancelAllButton()->isEnabled());
    auto* name = view->findChildren<QLabel*>("QueueFileName")[2];
    // The row was just laid out: its name is shortened once it knows its width.
    EXPECT_TRUE(processEventsUntil([&] { return name->text().contains(QStringLiteral("…")); }))
        << "shortened in the middle: " << name->text().toStdString();
    EXPECT_TRUE(name->text().startsWith("slow A very")) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith("team.wav")) << name->text().toStdString();
    saveScreenshot(view->grab().toImage(), "queue-rows.png");

    // Searching without a name gives the first button, and row 0 was just shown to have only Open.
    view->findChildren<QWidget*>("QueueRow")[0]->findChild<QPushButton*>()->click();
    EXPECT_EQ(opened, (std::vector<fs::path>{folder.path() / "ok.vellacord.json"}));

    view->cancelAllButton()->click();
    // The size is checked before the index, so a moment with fewer rows cannot read past the end.
    // The running job stops only when it next looks at its token, hence the wait.
    ASSERT_TRUE(processEventsUntil([&] { return statuses().size() == 4 && statuses()[2] == "Cancelled"; }));
    EXPECT_EQ(statuses()[3], "Cancelled");
    EXPECT_TRUE(buttons(3).empty());
    EXPECT_FALSE(view->cancelAllButton()->isEnabled());
    // Saved, failed and cancelled rows all count as finished, so all four disappear.
    view->clearFinishedButton()->click();
    processPendingEvents();
    EXPECT_TRUE(view->findChildren<QWidget*>("QueueRow").empty());
    EXPECT_FALSE(view->clearFinishedButton()->isEnabled());

    // The message is set on the model, not on the view, and reaches the window through
    // ModelSignals.
    model->setErrorMessage("Wait until the transcription ends.");
    processPendingEvents();
    EXPECT_EQ(view->findChild<QLabel*>("QueueError")->text(), "Wait until the transcription ends.");
}

} // namespace
} // namespace vellacord::app::testing
