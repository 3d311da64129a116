// The shell without windows: the command line, the main queue on the event loop, the launch
// work, the quit path and the signals that lead to it, the window registry and the tray menu.

#include <atomic>
#include <fstream>
#include <csignal>
#include <thread>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/CommandLine.hpp"
#include "VellacordApp/Shell/LaunchWork.hpp"
#include "VellacordApp/Shell/QtPanels.hpp"
#include "VellacordApp/Shell/QuitController.hpp"
#include "VellacordApp/Shell/Tray.hpp"
#include "VellacordApp/Shell/UnixSignals.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"

namespace vellacord::app::testing {
namespace {

// Takes the start and the end of the application apart, from plain functions over argument lists
// up to a whole Application on the test's event loop. Work from other threads, timers and signals
// arrives only while events are processed, so the tests wait with processEventsUntil instead of
// merely sleeping. Where the real program would end itself or stop a recorder, the fixtures pass
// in lambdas that count or hold the call, so a quit can be followed to its end. In the fixture
// tests the shared model carries recording state, status and errors between the parts, and most
// checks read it there.
TEST(CommandLineTest, OnlyTheExactOptionSelectsTheServer) {
    struct Case {
        std::vector<std::string> arguments;
        bool server;
    };
    // The position does not matter, not even the first place, which usually holds the program's
    // name. The text has to match exactly: other case, one dash, an added value or a leading space
    // all fail.
    const std::vector<Case> cases = {
        {{"vellacord", "--mcp"}, true},
        {{"vellacord", "interview.m4a", "--mcp"}, true},
        {{"--mcp"}, true},
        {{"vellacord", "--MCP"}, false},
        {{"vellacord", "-mcp"}, false},
        {{"vellacord", "--mcp=1"}, false},
        {{"vellacord", " --mcp"}, false},
        {{"vellacord"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(wantsServerMode(c.arguments), c.server) << c.arguments.back();
}

// A variable that is not empty wins over the arguments. Otherwise the first argument after the
// program's name that is neither empty nor starts with a dash is taken and resolved against the
// working directory. Options have no values here: with "--lang de a.m4a" the file is "de", giving
// /home/user/work/de. From /home/user/work, "../talks/a.m4a" becomes /home/user/talks/a.m4a.
TEST(CommandLineTest, LaunchFileComesFromTheVariableOrTheFirstPlainArgument) {
    const std::filesystem::path cwd = "/home/user/work";
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        std::optional<std::filesystem::path> expected;
    };
    const std::vector<Case> cases = {
        {{"vellacord", "a.m4a"}, "/tmp/b.json", "/tmp/b.json"},
        {{"vellacord", "--lang", "de", "a.m4a"}, std::nullopt, "/home/user/work/de"},
        {{"vellacord", "-x", "--y"}, std::nullopt, std::nullopt},
        {{"vellacord"}, std::nullopt, std::nullopt},
        {{"vellacord", "../talks/a.m4a", "b.m4a"}, std::nullopt, "/home/user/talks/a.m4a"},
        {{"/usr/bin/vellacord", "/data/x.json"}, std::nullopt, "/data/x.json"},
        // Empty names name nothing.
        {{"vellacord", ""}, "", std::nullopt},
        {{"vellacord", "", "a.m4a"}, "", "/home/user/work/a.m4a"},
    };
    for (const auto& c : cases) EXPECT_EQ(launchFile(c.arguments, c.variable, cwd), c.expected);
}

// The real executable: anything but "--mcp" starts the windowed application, which without a
// display says so and names xvfb-run; "--mcp" serves until input ends and says nothing.
TEST(CommandLineTest, ExecutableChoosesItsModeByTheExactOption) {
    testsupport::ScopedEnvironment environment;
    // The child process inherits this environment. All three have to go, as any one of them could
    // still give Qt a display or a platform to start on.
    environment.unset("DISPLAY").unset("WAYLAND_DISPLAY").unset("QT_QPA_PLATFORM");
    for (const char* option : {"--MCP", "-mcp", "--mcp=1"}) {
        const auto result = testsupport::runCommand({VELLACORD_EXECUTABLE, option});
        EXPECT_EQ(result.exitStatus, 1) << option << ": " << result.summary();
        EXPECT_NE(result.standardError.find("xvfb-run"), std::string::npos) << option;
    }
    // A file name before the option does not bring the windows back: without a display a windowed
    // start would have ended with status 1, as above.
    const auto server = testsupport::runCommand({VELLACORD_EXECUTABLE, "notes.m4a", "--mcp"});
    EXPECT_EQ(server.exitStatus, 0) << server.summary();
    EXPECT_EQ(server.standardError, "");
}

TEST_F(ShellTest, MainQueueRunsPostsInOrderOnTheGuiThread) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            mainQueue->post([&, i] {
                // The flag is atomic because a post on the wrong thread would write it from there.
                // The list needs no lock as long as the rule under test holds, since then only the
                // GUI thread touches it.
                if (!mainQueue->isCurrentThread()) allOnMain = false;
                order.push_back(i);
            });
    });
    // Joined before any event is processed, so all 50 posts are already waiting when the first one
    // runs.
    poster.join();
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(ShellTest, MainQueueDelaysPostsAndDropsThemWithTheQueue) {
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    // The clock starts before the post, so the measured time cannot come out shorter than the
    // delay. The posting thread ends at once, which shows that the delay does not depend on it.
    std::thread([&] { mainQueue->postAfter(std::chrono::milliseconds(60), [&] { ran = true; }); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return ran; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

    // Starts as true and turns false if either post runs, so one flag covers both the immediate
    // and the delayed one.
    bool dropped = true;
    auto queue = std::make_shared<QtMainQueue>();
    queue->post([&] { dropped = false; });
    queue->postAfter(std::chrono::milliseconds(1), [&] { dropped = false; });
    // Releases the only reference before any event has been processed, while both posts are still
    // waiting.
    queue.reset();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(dropped);
}

class LaunchWorkTest : public ShellTest {
protected:
    testsupport::TemporaryDirectory folder{"vellacord-launch"};
    platform::UserDefaults defaults{folder.path() / "settings.json"};

    // Writes an audio file of the given size and returns the matching journal, which the caller
    // still has to save. For "one" the file is "Recording one.wav" in the Recordings folder. The
    // content is only filler: the size alone makes the difference in these tests.
    RecordingJournal journalWith(const std::string& id, std::size_t bytes) {
        RecordingJournal journal;
        journal.id = id;
        journal.kind = RecordingJournal::Kind::microphone;
        journal.folder = (folder.path() / "Recordings").string();
        journal.output = "Recording " + id + ".wav";
        journal.tracks = {journal.output};
        std::filesystem::create_directories(journal.folder);
        std::ofstream(std::filesystem::path(journal.folder) / journal.output) << std::string(bytes, 'x');
        return journal;
    }
};

TEST_F(LaunchWorkTest, OffersRecordingsWithAudioAndOpensTheLaunchFileOncePerProcess) {
    const RecordingJournalStore store(folder.path() / "journal");
    // 4000 bytes count as a recording worth offering and 10 bytes do not. The entry that is too
    // small is also removed from the store.
    store.save(journalWith("one", 4000));
    store.save(journalWith("empty", 10));

    std::vector<bool> detection;
    // Atomic because the housekeeping may run away from the GUI thread; the test waits for it at
    // the end instead of reading it right after a run.
    std::atomic<int> housekeeping{0};
    // Each step notes its name and whether the recovery offer and the launch file were already
    // there, which places the two steps the controller runs itself.
    std::vector<std::string> order;
    // The suffixes show the state of the model at that moment: "calls+recovery" means the recovery
    // offer was already there and the launch file was not yet opened. No entry ends in "+file", so
    // the file comes after all the steps.
    const auto note = [&](const char* step) {
        order.push_back(std::string(step) + (model->interruptedRecordings().empty() ? "" : "+recovery") +
                        (model->errorMessage() ? "+file" : ""));
    };
    LaunchWork::Steps steps;
    steps.startDictation = [&] { note("dictation"); };
    steps.dropRing = [&] { note("ring"); };
    steps.callDetection = [&](bool ask) {
        detection.push_back(ask);
        note("calls");
    };
    steps.watchFolder = [&] { note("watch"); };
    steps.housekeeping = [&] { ++housekeeping; };
    steps.journalRoot = store.root;
    // "--verbose" is passed over as an option and the next argument is the launch file. It does
    // not exist on purpose: the error message it causes is the sign that opening was tried.
    LaunchWork launch({"vellacord", "--verbose", (folder.path() / "missing.json").string()}, std::nullopt, steps);

    launch.run(*model, defaults);
    EXPECT_EQ(order, (std::vector<std::string>{"dictation", "ring", "calls+recovery", "watch+recovery"}))
        << "dictation first, then the ring, recovery, calls and the watched folder; the launch file last";
    ASSERT_EQ(model->interruptedRecordings().size(), 1u);
    EXPECT_EQ(model->interruptedRecordings().front().id, "one");
    EXPECT_EQ(store.load().size(), 1u) << "the entry without audio is gone";
    ASSERT_TRUE(model->errorMessage()) << "the launch file was opened";
    EXPECT_EQ(detection, std::vector<bool>{false}) << "no setting stops call detection";

    // A second review window: detection follows the setting again, the file is not reopened,
    // and a running recording is not offered for recovery.
    model->setErrorMessage(std::nullopt);
    model->setInterruptedRecordings({});
    // The entry "one" is still in the store, so only the running recording keeps it from being
    // offered again.
    model->setIsRecording(true);
    defaults.set("askToRecordCalls", true);
    launch.run(*model, defaults);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(model->interruptedRecordings().empty());
    EXPECT_EQ(detection, (std::vector<bool>{false, true}));
    EXPECT_TRUE(processEventsUntil([&] { return housekeeping == 2; })) << "each run starts the housekeeping";
}

// The quit path with an injected deadline and recorder stop.
class QuitTest : public ShellTest {
protected:
    // Made but never started. The quit tests replace the stop, so the object serves only to show
    // that the right recorder was handed over.
    std::shared_ptr<CallRecorder> recorder() {
        return CallRecorder::make(CallRecorder::Kind::microphone, folder.path(), "Recording", RecordingJournalStore(folder.path()),
                                  nullptr);
    }
    // The stop lambda receives the done callback and may call it now, later or never, so each test
    // decides how the recorder behaves. Ending the program is only counted. The deadline is in
    // seconds.
    QuitController controller(double deadline, std::function<void(std::function<void()>)> stop) {
        QuitController::Options options;
        options.deadline = deadline;
        options.stopRecorder = [this, stop](const std::shared_ptr<CallRecorder>& stopped, std::function<void()> done) {
            stoppedRecorder = stopped;
            stop(std::move(done));
        };
        options.terminate = [this] { ++terminations; };
        return QuitController(*model, mainQueue, options);
    }

    testsupport::TemporaryDirectory folder{"vellacord-quit"};
    int terminations = 0;
    std::shared_ptr<CallRecorder> stoppedRecorder;
};

TEST_F(QuitTest, WithoutRecordingQuitsAtOnceWithoutStatus) {
    // If the controller tried to stop a recorder, the test would fail inside this lambda.
    auto quit = controller(20, [](std::function<void()>) { FAIL() << "nothing to stop"; });
    quit.requestQuit();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(model->status());
    // A second request after the decision must not end the program twice.
    quit.requestQuit();
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitTest, FinishesTheRecordingBeforeQuitting) {
    std::function<void()> finish;
    auto quit = controller(20, [&](std::function<void()> done) { finish = std::move(done); });
    const auto running = recorder();
    model->setCallRecorder(running);
    model->setIsRecording(true);
    model->setIsRecordingPaused(true);

    // The model is already cleared when this returns, although the recorder has not finished:
    // recording, pause and recorder are gone and the status tells the user why the program is
    // still there.
    EXPECT_EQ(quit.applicationShouldTerminate(), QuitController::Reply::terminateLater);
    EXPECT_EQ(stoppedRecorder, running);
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(model->isRecordingPaused());
    EXPECT_FALSE(model->callRecorder());
    EXPECT_EQ(model->status(), "Saving the recording before quitting…");
    EXPECT_FALSE(model->statusIsResult());
    processPendingEvents();
    EXPECT_EQ(terminations, 0) << "waits for the recorder";

    // The recorder may report from a thread of its own, so the callback is run on one. The reply
    // has to come back through the main queue, hence the wait for events.
    std::thread(finish).join();
    ASSERT_TRUE(processEventsUntil([&] { return terminations == 1; }));
}

TEST_F(QuitTest, QuitsAtTheDeadlineWhenTheRecorderNeverFinishes) {
    std::function<void()> never;
    // The callback is kept but not called, so only the deadline of 50 ms can end the wait.
    auto quit = controller(0.05, [&](std::function<void()> done) { never = std::move(done); });
    model->setCallRecorder(recorder());
    model->setIsRecording(true);
    quit.requestQuit();
    ASSERT_TRUE(processEventsUntil([&] { return terminations == 1; }));
    // The recorder finishes after all, once the program has already been told to end. The count
    // must stay at one.
    never();
    processPendingEvents();
    EXPECT_EQ(terminations, 1) << "a late finish does not reply again";
}

TEST_F(QuitTest, RecordingWithoutRecorderQuitsAtOnce) {
    auto quit = controller(20, [](std::function<void()>) { FAIL() << "no recorder to stop"; });
    model->setIsRecording(true);
    // With no recorder there is nothing to wait for, and termination happens inside this very
    // call, before the reply is even returned. No events are processed in between.
    EXPECT_EQ(quit.applicationShouldTerminate(), QuitController::Reply::terminateLater);
    EXPECT_EQ(terminations, 1);
}

TEST_F(ShellTest, TerminationSignalsReachTheEventLoop) {
    std::vector<int> received;
    {
        // The handlers have to be in place before the raise, because by default either signal
        // would end the test program. The block limits the object's life to this test.
        UnixSignals quitSignals([&](int signal) { received.push_back(signal); });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

// A single window is made once and handed out again while it is open; a group makes a new one each
// time. One queue and two review windows make three, and opening the queue again after closing
// makes four.
TEST(WindowRegistryTest, SingleWindowsOpenOnceAndGroupsOpenAnew) {
    WindowRegistry registry;
    int made = 0;
    registry.registerWindow("queue", WindowRegistry::Kind::single, [&] {
        ++made;
        return new QWidget;
    });
    registry.registerWindow("review", WindowRegistry::Kind::group, [&] {
        ++made;
        return new QWidget;
    });
    QWidget* queue = registry.open("queue");
    EXPECT_EQ(registry.open("queue"), queue);
    QWidget* first = registry.open("review");
    QWidget* second = registry.open("review");
    EXPECT_NE(first, second);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(registry.open("ocr"), nullptr);
    EXPECT_FALSE(registry.isRegistered("ocr"));

    queue->close();
    // The widget is deleted only when events are processed, so right after close() the registry
    // could still know it.
    processPendingEvents();
    EXPECT_EQ(registry.openWindow("queue"), nullptr) << "closing deletes it";
    EXPECT_NE(registry.open("queue"), nullptr);
    EXPECT_EQ(made, 4);
    // The registry's windows are plain pointers without a parent here, so the test deletes those
    // that are left.
    delete first;
    delete second;
    delete registry.openWindow("queue");
}

TEST(QtPanelsTest, FiltersCoverTheAllowedTypesInEitherCase) {
    // The three types share one filter, and "All files" follows as the second. A type that is not
    // known adds no pattern, which leaves "All files" alone.
    const QStringList filters = QtPanels::nameFilters({"public.json", "public.audio", "public.movie"});
    ASSERT_EQ(filters.size(), 2);
    // Both cases are listed because file name patterns can be case sensitive on Linux.
    for (const char* pattern : {"*.json", "*.JSON", "*.m4a", "*.M4A", "*.mp4", "*.mkv"})
        EXPECT_TRUE(filters.front().contains(QString::fromLatin1(pattern))) << pattern;
    EXPECT_EQ(filters.back(), "All files (*)");
    EXPECT_EQ(QtPanels::nameFilters({"com.example.unknown"}), QStringList{"All files (*)"});
}

TEST(TrayTest, MenuFollowsTheDictationState) {
    QObject owner;
    Tray tray({}, &owner);
    // Separators become a dash in the list, so the sections of the menu can be compared as well as
    // its items.
    auto titles = [&] {
        std::vector<std::string> result;
        for (QAction* action : tray.menu()->actions())
            result.push_back(action->isSeparator() ? "—" : action->text().toStdString());
        return result;
    };
    Tray::State state;
    state.phase = Tray::Phase::transcribing;
    state.dictationAvailable = true;
    tray.update(state);
    EXPECT_EQ(tray.symbol(), "ellipsis.circle");
    EXPECT_EQ(tray.menu()->actions().front()->text(), "Start dictating");
    // While a dictation is being transcribed the first item already offers the next one, but it
    // cannot be pressed yet.
    EXPECT_FALSE(tray.menu()->actions().front()->isEnabled());
    const auto quiet = titles();
    EXPECT_EQ(quiet[2], "—");
    EXPECT_EQ(quiet[3], "Open Dictation…");

    state.phase = Tray::Phase::recording;
    state.message = "The microphone is busy.";
    tray.update(state);
    EXPECT_EQ(tray.symbol(), "record.circle.fill");
    EXPECT_EQ(tray.menu()->actions().front()->text(), "Stop and type");
    const auto withMessage = titles();
    // A message gets a section of its own between two separators. It takes positions 3 and 4, so
    // "Open Dictation…" moves from position 3 to 5.
    EXPECT_EQ(std::vector<std::string>(withMessage.begin() + 2, withMessage.begin() + 6),
              (std::vector<std::string>{"—", "The microphone is busy.", "—", "Open Dictation…"}));
    EXPECT_FALSE(tray.menu()->actions()[5]->isEnabled()) << "the dictation window comes later";

    state.phase = Tray::Phase::idle;
    tray.update(state);
    EXPECT_EQ(tray.symbol(), "mic");
}

} // namespace
} // namespace vellacord::app::testing

namespace vellacord::app::testing {
namespace {

class ApplicationTest : public ShellTest {
protected:
    // An application without tray and signal handlers, with journals in the temporary folder so
    // that no real recording is offered for recovery. Each run of the launch work calls
    // callDetection once, which makes the counter a count of runs.
    std::unique_ptr<Application> makeApplication() {
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        // Leaves the event loop with 0 instead of ending the process, so a test that runs exec()
        // gets control back and can tell this exit from another.
        options.quit.terminate = [this] {
            ++terminations;
            QCoreApplication::exit(0);
        };
        options.launchSteps.journalRoot = folder.path() / "journal";
        options.launchSteps.callDetection = [this](bool) { ++launches; };
        return std::make_unique<Application>(model, mainQueue, std::move(options));
    }
    testsupport::TemporaryDirectory folder{"vellacord-application"};
    int terminations = 0;
    int launches = 0;
};

TEST_F(ApplicationTest, EveryReviewWindowShowsTheOneControllerAndRunsTheLaunchWork) {
    auto app = makeApplication();
    app->start();
    ReviewWindow* second = app->openReviewWindow();
    // One run for the window opened by start() and one for the second window.
    ASSERT_TRUE(processEventsUntil([&] { return launches == 2; })) << "each window's content runs the launch work";
    model->setErrorMessage("The file could not be read.");
    // The first window was never handed to the test, so both are found among the top-level
    // widgets. The error was set once, on the shared model.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<ReviewWindow*>(widget)) {
            EXPECT_TRUE(window->banner()->errorRow()->isVisible());
        }
    }
    EXPECT_GE(second->minimumSize().width(), 980);
    EXPECT_GE(second->minimumSize().height(), 640);
}

TEST_F(ApplicationTest, PauseRecordingCommandPausesAndResumesTheRecorder) {
    auto app = makeApplication();
    QAction* pause = app->commands().action("Pause Recording");
    model->setIsRecording(true);
    pause->trigger();
    // The command is triggered while the model says recording but has no recorder, and must leave
    // the pause flag alone.
    EXPECT_FALSE(model->isRecordingPaused()) << "no recorder, nothing to pause";
    model->setCallRecorder(CallRecorder::make(CallRecorder::Kind::microphone, folder.path(), "Recording",
                                              RecordingJournalStore(folder.path()), nullptr));
    pause->trigger();
    EXPECT_TRUE(model->isRecordingPaused());
    // The command's text follows the model's state, so the same action reads as the opposite step
    // after each press.
    EXPECT_EQ(pause->text(), "Resume Recording");
    pause->trigger();
    EXPECT_FALSE(model->isRecordingPaused());
    EXPECT_EQ(pause->text(), "Pause Recording");
}

TEST_F(ApplicationTest, ClosingTheLastWindowWithoutATrayTakesTheQuitPath) {
    auto app = makeApplication();
    app->start();
    ReviewWindow* second = app->openReviewWindow();
    // The desktop reports the last window only while the event loop runs.
    int stillOpen = -1;
    // Runs once exec() has started the loop. The inner timer gives the first close a full turn, so
    // a quit caused too early would already show in the count.
    QTimer::singleShot(0, [&] {
        second->close();
        QTimer::singleShot(0, [&] {
            stillOpen = terminations;
            // Only visible windows are closed; the one closed before may still be listed while it
            // waits for deletion.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (dynamic_cast<ReviewWindow*>(widget) && widget->isVisible()) widget->close();
        });
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the loop with 1 after 30 seconds, so a quit that never comes fails the test instead of
    // hanging it.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(stillOpen, 0) << "another window was still open";
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(app->quitController().isQuitting());
}

} // namespace
} // namespace vellacord::app::testing
