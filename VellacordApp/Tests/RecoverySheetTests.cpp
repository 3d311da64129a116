// The recovery sheet in the review window: the queue of interrupted recordings (never while
// recording), Later and Escape, the Trash with its confirmation (a real Trash under the test's own
// data folder, and one that fails), and "Show in File Manager" reaching a file manager on a
// session bus of the test's own.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <fstream>
#include <mutex>

#include "AppTestSupport.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/FileManager.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/RecoverySheet.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

/// A Trash that refuses every file.
struct RefusingTrash : RecordingTrash {
    // The exception text carries the bare file name, not the path. It is what the sheet later
    // appends after "Detail: " in the model's error message.
    void moveToTrash(const fs::path& file) const override {
        throw std::runtime_error("The Trash refused " + file.filename().string() + ".");
    }
};

class RecoverySheetTest : public ShellTest {
protected:
    void SetUp() override {
        // A Trash and a data folder of the test's own.
        environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
        ShellTest::SetUp();
        // The sheet's message holds a formatted date. Fixing the default locale keeps its month
        // names in English on every machine, and the tests' own QLocale() picks up the same
        // default.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The window takes references to both modelSignals and commands, so commands has to exist
        // before it.
        commands = std::make_unique<AppCommands>(*modelSignals, registry, AppCommands::Hooks{}, &owner);
        store.emplace(folder.path() / "journals");
        ReviewWindow::Services services;
        services.recovery.store = store;
        services.recovery.trash = trash;
        // Each request adds one element, so shown.size() counts requests and not files.
        services.recovery.showFiles = [this](const std::vector<fs::path>& files) { shown.push_back(files); };
        window = std::make_unique<ReviewWindow>(*modelSignals, *commands, services);
        window->show();
        window->activateWindow();
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        processPendingEvents();
    }
    void TearDown() override {
        // Reverse order of construction: the window was given *commands, and both were given
        // *modelSignals. Left to the member destructors, they would go only after
        // ShellTest::TearDown() had run.
        window.reset();
        commands.reset();
        ShellTest::TearDown();
    }
    /// A journal whose recording file exists in the controller's Recordings folder.
    RecordingJournal journal(const std::string& id, RecordingJournal::State state = RecordingJournal::State::recording) {
        const fs::path where = AppModel::recordingsFolder();
        fs::create_directories(where);
        // The temporary stream closes at the end of this statement, so the 2000 bytes are on disk
        // before the journal names the file. They are filler and not WAV data; these tests only
        // look at whether the file exists.
        std::ofstream(where / (id + ".wav")) << std::string(2000, 'x');
        // The start time is a fixed number of Unix seconds, so that TextsFollowTheJournalsState
        // can work out the date it expects in the message.
        RecordingJournal made(id, RecordingJournal::Kind::microphone, where, id + ".wav", {id + ".wav"},
                              platform::Date::fromUnixSeconds(1'781'000'000), 16000, 1);
        // Set before save(), so that the stored journal and the returned copy agree on the state.
        made.state = state;
        store->save(made);
        return made;
    }
    std::vector<std::string> waitingIDs() const {
        std::vector<std::string> ids;
        for (const auto& entry : model->interruptedRecordings()) ids.push_back(entry.id);
        return ids;
    }
    /// The sheet on show for `id`, once the event loop has brought it up.
    RecoverySheet* sheetFor(const std::string& id) {
        // The outcome of the wait is dropped on purpose: the sheet is looked up and checked again
        // below, and a timeout reaches the caller as nullptr. Comparing the id matters because the
        // sheet of the previous entry may still be the window's current one.
        processEventsUntil([&] { return window->recoverySheet() && window->recoverySheet()->journal().id == id; },
                           std::chrono::seconds(10));
        RecoverySheet* sheet = window->recoverySheet();
        return sheet && sheet->journal().id == id && sheet->isVisible() ? sheet : nullptr;
    }

    // Declared first and so destroyed last, after the members that were given paths inside it.
    testsupport::TemporaryDirectory folder{"vellacord-recovery-sheet"};
    testsupport::ScopedEnvironment environment;
    QObject owner;
    WindowRegistry registry;
    std::unique_ptr<AppCommands> commands;
    std::optional<RecordingJournalStore> store;
    // The real Trash. With XDG_DATA_HOME pointing into the test's folder, discarded files land in
    // data/Trash/files there and not in the user's own Trash.
    std::shared_ptr<const RecordingTrash> trash = std::make_shared<SystemTrash>();
    std::vector<std::vector<fs::path>> shown;
    std::unique_ptr<ReviewWindow> window;
};

TEST_F(RecoverySheetTest, TextsFollowTheJournalsState) {
    using State = RecordingJournal::State;
    struct Case {
        State state;
        const char* title;
        const char* button;
        const char* opening;
    };
    // A journal left in the recording or the paused state gets the same words, since both mean the
    // recording was cut short. Only a finished one is offered for transcription.
    for (const Case& c : {Case{State::recording, "Recover a recording", "Recover recording", "Vellacord closed while recording “"},
                          Case{State::paused, "Recover a recording", "Recover recording", "Vellacord closed while recording “"},
                          Case{State::finished, "Transcribe a saved recording", "Transcribe",
                               "Vellacord was quit during the recording “"}}) {
        RecordingJournal entry = journal("R", c.state);
        EXPECT_EQ(RecoverySheet::title(entry), c.title);
        EXPECT_EQ(RecoverySheet::mainButtonTitle(entry), c.button);
        const QString message = RecoverySheet::message(entry);
        EXPECT_TRUE(message.startsWith(c.opening)) << message.toStdString();
        EXPECT_TRUE(message.contains("“R.wav” (started ")) << message.toStdString();
        // fromSecsSinceEpoch gives local time, so the message must also state the day in the local
        // time zone.
        EXPECT_TRUE(message.contains(QLocale().toString(QDateTime::fromSecsSinceEpoch(1'781'000'000).date(),
                                                        QStringLiteral("MMM d, yyyy"))))
            << message.toStdString();
    }
    // section(')', 1) keeps what follows the first closing bracket. That cuts off the file name
    // and the start time, as in "“F.wav” (started …)", and the rest can be compared word for word.
    EXPECT_EQ(RecoverySheet::message(journal("F", State::finished)).section(')', 1).toStdString(),
              " and saved it first. It has not been transcribed yet.");
}

TEST_F(RecoverySheetTest, WaitingRecordingsComeOneAfterAnotherNeverWhileRecording) {
    const RecordingJournal first = journal("A");
    const RecordingJournal second = journal("B", RecordingJournal::State::finished);

    // Recording is switched on before the queue is filled, so there is no moment at which the
    // window is idle with entries waiting.
    model->setIsRecording(true);
    model->setInterruptedRecordings({first, second});
    processPendingEvents();
    EXPECT_EQ(window->recoverySheet(), nullptr) << "no sheet while a recording runs";
    model->setIsRecording(false);

    RecoverySheet* sheet = sheetFor("A");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "Recover a recording");
    EXPECT_EQ(sheet->laterButton()->toolTip(), "Ask again the next time Vellacord opens");
    sheet->laterButton()->click();
    // Later takes only the entry on show off the model's list, which lets the next one come up.
    EXPECT_EQ(waitingIDs(), std::vector<std::string>{"B"});

    sheet = sheetFor("B");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->mainButton()->text(), "Transcribe");
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitingIDs().empty()) << "Escape puts it off like Later";
    processPendingEvents();
    EXPECT_EQ(window->recoverySheet(), nullptr);
    // Later and Escape change the waiting list alone; the journals stay in the store.
    EXPECT_EQ(store->load().size(), 2u) << "both are offered again at the next launch";

    // A recording that starts while a sheet shows takes it away; it comes back afterwards.
    model->setInterruptedRecordings({first});
    ASSERT_NE(sheetFor("A"), nullptr);
    model->setIsRecording(true);
    processPendingEvents();
    EXPECT_EQ(window->recoverySheet(), nullptr);
    // Being pushed aside by a recording does not count as Later: the entry keeps its place, which
    // is how the sheet can return.
    EXPECT_EQ(waitingIDs(), std::vector<std::string>{"A"});
    model->setIsRecording(false);
    EXPECT_NE(sheetFor("A"), nullptr);
}

TEST_F(RecoverySheetTest, WhileARecoveryRunsNothingCanBeUsedAndClosingKeepsTheEntry) {
    const RecordingJournal entry = journal("A");
    model->setInterruptedRecordings({entry});
    RecoverySheet* sheet = sheetFor("A");
    ASSERT_NE(sheet, nullptr);
    model->setIsRecovering(true);
    for (QPushButton* button : {sheet->discardButton(), sheet->showFilesButton(), sheet->laterButton(), sheet->mainButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // Escape normally acts as Later and would drop the entry, so during a recovery it has to be
    // ignored just like the disabled buttons.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(waitingIDs(), std::vector<std::string>{"A"});
    model->setIsRecovering(false);
    EXPECT_TRUE(sheet->mainButton()->isEnabled());

    // Show in File Manager hands over the files that exist; none, nothing.
    sheet->showFilesButton()->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), std::vector<fs::path>{AppModel::recordingsFolder() / "A.wav"});
    // With its only file gone the journal has nothing to show, so the second click must leave the
    // count at 1.
    fs::remove(AppModel::recordingsFolder() / "A.wav");
    sheet->showFilesButton()->click();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(RecoverySheetTest, DiscardAsksThenMovesTheFilesToTheTrash) {
    const RecordingJournal entry = journal("A");
    model->setInterruptedRecordings({entry});
    RecoverySheet* sheet = sheetFor("A");
    ASSERT_NE(sheet, nullptr);

    // Cancel changes nothing.
    sheet->discardButton()->click();
    QMessageBox* question = sheet->discardConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Move this recording to the Trash?");
    EXPECT_EQ(question->informativeText(),
              "Its files go to the Trash, where you can still restore them until the Trash is emptied.");
    // Escape answers the question box and not the sheet behind it, so the entry must still be
    // waiting afterwards.
    QTest::keyClick(question, Qt::Key_Escape);
    processPendingEvents();
    EXPECT_TRUE(fs::exists(AppModel::recordingsFolder() / "A.wav"));
    EXPECT_EQ(waitingIDs(), std::vector<std::string>{"A"});
    EXPECT_TRUE(sheet->isVisible());

    sheet->discardButton()->click();
    // Fetched again, because the second click asks anew and the earlier pointer belongs to the
    // dismissed box.
    question = sheet->discardConfirmation();
    ASSERT_NE(question, nullptr);
    for (QAbstractButton* button : question->buttons())
        if (button->text() == "Move to Trash") button->click();
    // Checked with no event processing in between: the move, the journal's removal and the change
    // to the waiting list all happen within the click. Only the closing of the sheet is left to
    // the event loop.
    EXPECT_FALSE(fs::exists(AppModel::recordingsFolder() / "A.wav"));
    EXPECT_TRUE(fs::exists(folder.path() / "data" / "Trash" / "files" / "A.wav"));
    EXPECT_TRUE(store->load().empty()) << "not offered at the next launch";
    EXPECT_TRUE(waitingIDs().empty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    processPendingEvents();
    EXPECT_EQ(window->recoverySheet(), nullptr);
}

TEST_F(RecoverySheetTest, AFailingTrashLeavesEverythingAndSaysWhy) {
    const RecordingJournal entry = journal("A");
    RecoverySheet::Services services;
    services.store = store;
    services.trash = std::make_shared<RefusingTrash>();
    // Built directly and not through the window, whose services were fixed in SetUp with the real
    // Trash.
    RecoverySheet sheet(*modelSignals, entry, services);
    model->setInterruptedRecordings({entry});
    sheet.show();
    sheet.discardButton()->click();
    ASSERT_NE(sheet.discardConfirmation(), nullptr);
    for (QAbstractButton* button : sheet.discardConfirmation()->buttons())
        if (button->text() == "Move to Trash") button->click();
    // The fixed sentences come from the sheet and the end from the exception's text. The journal,
    // the waiting entry and the file must all survive, so that the user can try again.
    EXPECT_EQ(model->errorMessage(),
              "Could not move the recording to the Trash. Its files were left as they are. Detail: The Trash refused "
              "A.wav.");
    EXPECT_EQ(waitingIDs(), std::vector<std::string>{"A"});
    EXPECT_EQ(store->load().size(), 1u);
    EXPECT_TRUE(fs::exists(AppModel::recordingsFolder() / "A.wav"));
    EXPECT_TRUE(sheet.isVisible());
}

/// org.freedesktop.FileManager1 on a bus: notes the ShowItems calls and answers them.
class FileManagerReceiver : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false tells QtDBus that the message was not handled here.
        if (message.member() != QLatin1String("ShowItems")) return false;
        {
            std::lock_guard guard(lock);
            // Noted before the reply goes out, so a caller that has its answer can rely on the
            // call being in the list. The lock is released before sending.
            calls.push_back(message.arguments());
        }
        connection.send(message.createReply());
        return true;
    }
    // Pure virtual in QDBusVirtualObject, so it needs a body, though the test never introspects.
    QString introspect(const QString&) const override { return {}; }

    // Guards calls, which the receiver's thread fills and the test's thread reads.
    std::mutex lock;
    std::vector<QList<QVariant>> calls;
};

TEST(FileManagerTest, ShowItemsReachesTheFileManagerWithEveryFile) {
    if (!testsupport::SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    testsupport::TemporaryDirectory folder("vellacord-file-manager");
    testsupport::SessionBus bus(folder.path() / "bus");
    const QString address = QString::fromStdString(bus.address());

    // The receiver answers from a thread of its own while the caller waits for the reply.
    QThread receiverThread;
    receiverThread.start();
    FileManagerReceiver receiver;
    // Moved before it is registered, so that every call is handled on the receiver's thread. On
    // the test's thread, which is blocked waiting for the reply, the call could not be answered.
    receiver.moveToThread(&receiverThread);
    QDBusConnection serving = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
    ASSERT_TRUE(serving.isConnected());
    // The object is registered before the service name, so whoever finds the name also finds an
    // object behind it.
    ASSERT_TRUE(serving.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &receiver));
    ASSERT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // A second connection under its own name, so that the request really crosses the bus from one
    // client to another.
    QDBusConnection calling = QDBusConnection::connectToBus(address, QStringLiteral("vellacord"));
    const std::vector<fs::path> files = {"/tmp/Recordings/Call 1 (you).wav", "/tmp/Recordings/Call 1.wav"};
    EXPECT_TRUE(showInFileManager(files, calling));
    {
        std::lock_guard guard(receiver.lock);
        ASSERT_EQ(receiver.calls.size(), 1u) << "one request for all the files";
        const QList<QVariant>& arguments = receiver.calls.front();
        ASSERT_EQ(arguments.size(), 2);
        // The paths must arrive as file URIs in the order given, with each space written as %20
        // and the brackets left alone.
        EXPECT_EQ(arguments[0].toStringList(),
                  QStringList({"file:///tmp/Recordings/Call%201%20(you).wav", "file:///tmp/Recordings/Call%201.wav"}));
        EXPECT_EQ(arguments[1].toString(), "");
    }
    EXPECT_FALSE(showInFileManager({}, calling)) << "no files, no request";
    EXPECT_EQ(receiver.calls.size(), 1u);

    // The object is taken off the bus before its thread stops, so no further call is directed at
    // it.
    serving.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vellacord"));
    receiverThread.quit();
    // quit() only asks the event loop to end. Destroying a QThread that is still running aborts
    // the program, so the thread must have finished before the locals go out of scope.
    receiverThread.wait();
}

} // namespace
} // namespace vellacord::app::testing
