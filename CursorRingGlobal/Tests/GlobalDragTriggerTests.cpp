// The global drag trigger on a real X server: a virtual display the test starts, a helper program
// that drags a file out of its window as a file manager would, and the pointer, button and key
// driven through XTest. The ring must open at the pointer with the key held, and a drop on its
// segment must run the action with the dragged file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "CursorRing/RingController.hpp"
#include "CursorRing/RingScreens.hpp"
#include "CursorRingGlobal/GlobalDragTrigger.hpp"
#include "CursorRingGlobal/X11DragSession.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/BackgroundProcess.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace cursorring {
namespace {

namespace fs = std::filesystem;

/// A virtual X display of 1280 × 800 for the whole test program, with the Qt application on it.
class VirtualDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id spreads test programs that run side by side over different numbers: id
        // 1234 gives 90 + 34 = 124. From there the loop climbs until it finds a number without a
        // lock file.
        for (int number = 90 + static_cast<int>(::getpid() % 400);; ++number) {
            if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                display_ = ":" + std::to_string(number);
                socket_ = "/tmp/.X11-unix/X" + std::to_string(number);
                break;
            }
        }
        testsupport::BackgroundProcess::Options options;
        options.standardError = folder_ / "xvfb.log";
        try {
            server_ = std::make_unique<testsupport::BackgroundProcess>(
                std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, options);
            // The server accepts connections through this socket, so its file appearing is the
            // sign that clients may connect.
            server_->waitUntilReady([this] { return fs::exists(socket_); }, folder_ / "xvfb.log");
        } catch (const std::exception& error) {
            // A machine without Xvfb does not fail the tests: each one looks at this text first
            // and skips with it as the reason.
            unavailable = std::string("no virtual display: ") + error.what();
            return;
        }
        // Both variables have to be set before the QApplication exists, since Qt picks its
        // platform and display while it is constructed. X11DragSession::open(), FakeInput and the
        // drag source started later find the same server through DISPLAY.
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        // Qt's connection has to close before its server goes away. After a failed SetUp() there
        // is no application, and the reset does nothing.
        application_.reset();
        if (server_) server_->stop();
    }

    static inline std::string unavailable;

private:
    testsupport::TemporaryDirectory folder_;
    std::string display_;
    std::string socket_;
    std::unique_ptr<testsupport::BackgroundProcess> server_;
    // QApplication keeps a reference to argc and the argv pointer, so both are members, declared
    // before application_ in order to outlive it.
    int argc_ = 1;
    char name_[26] = "cursor_ring_global_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// GoogleTest takes ownership of the environment. Registering it from a static initializer gets
// SetUp() run before the first test without a main() here.
[[maybe_unused]] ::testing::Environment* const virtualDisplay = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

/// Processes Qt's events until `done` holds or a generous limit passes.
bool eventually(const std::function<bool()>& done, int seconds = 30) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once. In
    // between, qWait() runs the event loop, without which neither the session's notifier nor the
    // ring would get its events.
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QTest::qWait(10);
    }
    return true;
}

/// Fake input through XTest, on a connection of its own.
class FakeInput {
public:
    FakeInput() : display_(XOpenDisplay(nullptr)) {}
    ~FakeInput() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
        XFlush(display_);
        // The pause runs Qt's event loop, so the session and the ring can handle this step before
        // the next one is sent.
        QTest::qWait(15);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down, CurrentTime);
        XFlush(display_);
        QTest::qWait(15);
    }
    void alt(bool down) {
        // XTest wants a keycode, which depends on the server's keyboard map, so the keysym is
        // looked up on each call.
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Alt_L), down, CurrentTime);
        XFlush(display_);
        QTest::qWait(15);
    }

private:
    Display* display_;
};

// A trigger wired to a real session and controller, with the performed actions recorded. The order
// of the members matters: they are destroyed from the bottom up, so the trigger, whose destructor
// calls stop() on the session, goes first, and the session outlives the controller whose callbacks
// point to it.
struct GlobalRig {
    testsupport::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder / "settings.json"};
    RingSettings settings{defaults, "cursorRing"};
    std::unique_ptr<X11DragSession> session = X11DragSession::open();
    std::vector<std::pair<std::string, QList<QUrl>>> performed;
    std::unique_ptr<RingController> controller;
    std::unique_ptr<GlobalDragTrigger> trigger;

    GlobalRig() {
        // Without a session the controller and trigger stay null, so a test has to assert the
        // session before it touches them.
        if (!session) return;
        RingEnvironment environment;
        X11DragSession* x = session.get();
        environment.dragIdentity = [x] { return x->dragIdentity(); };
        environment.leftButtonDown = [x] { return x->leftButtonDown(); };
        controller = std::make_unique<RingController>(
            settings, RingGeometry{34, 112, 24},
            [] {
                return std::vector<RingAction>{{"addToBatchOCR", "Add to Batch OCR", "doc.text.viewfinder",
                                                RingAction::Accepts::filesOrFolders({"public.image", "com.adobe.pdf"}, {})}};
            },
            [this](const RingAction& action, const QList<QUrl>& urls) { performed.emplace_back(action.id, urls); },
            std::move(environment));
        controller->panelStyle.reduceMotion = true;
        controller->panelStyle.translucent = session->compositorRuns();
        trigger = std::make_unique<GlobalDragTrigger>(*controller, *session);
    }
};

// Plays one drag from start to end: first without the key, then with Alt pressed midway, then onto
// the segment and released there. The helper is a separate process, so the files reach the trigger
// through the X selection and not through Qt's own drag state.
TEST(GlobalDragTriggerTest, AFileDraggedInAnotherProgramWithAltHeldOpensTheRingAndDropsOnIt) {
    if (!VirtualDisplay::unavailable.empty()) GTEST_SKIP() << VirtualDisplay::unavailable;
    GlobalRig rig;
    ASSERT_TRUE(rig.session);
    FakeInput input;
    ASSERT_TRUE(input.ok());
    const fs::path scan = rig.folder.write("scan one.pdf", "%PDF-1.4\n");
    rig.trigger->start();
    // The second call returns at the running_ test and must leave the first one's callbacks in
    // place.
    rig.trigger->start();
    EXPECT_TRUE(rig.trigger->isRunning());

    testsupport::BackgroundProcess::Options options;
    options.standardOutput = rig.folder / "source.out";
    options.standardError = rig.folder / "source.err";
    testsupport::BackgroundProcess source({RING_DRAG_SOURCE, "100", "100", scan.string()}, options);
    // A press sent before the helper's window is on screen would miss it, and no drag would start.
    source.waitUntilReady(
        [&] {
            std::ifstream out(rig.folder / "source.out");
            std::string word;
            return static_cast<bool>(out >> word) && word == "ready";
        },
        rig.folder / "source.err");

    // Without the key a drag of files opens nothing.
    const long long before = rig.session->dragIdentity();
    input.moveTo(200, 200);
    input.button(true);
    // The last step is (240, 220), which is 40 + 20 = 60 from the press in the Manhattan measure
    // the helper compares with Qt's start distance.
    for (int step = 1; step <= 20; ++step) input.moveTo(200 + step * 2, 200 + step);
    // Once the counter has moved, a real drag is running, so the missing ring below is down to the
    // key and not to a drag that never began.
    ASSERT_TRUE(eventually([&] { return rig.session->dragIdentity() != before; })) << "the drag never started";
    for (int step = 0; step < 10; ++step) input.moveTo(240 + step, 220);
    EXPECT_FALSE(rig.controller->isPresented());
    // The key is tested before the counter goes up, so not even a read may have been tried.
    EXPECT_EQ(rig.trigger->readsThisDrag(), 0);

    // Pressing Alt mid-drag opens the ring at the pointer on the next movement.
    input.alt(true);
    int x = 250;
    ASSERT_TRUE(eventually([&] {
        // The position alternates between 250 and 251, because the trigger runs on motion only and
        // a pointer that stays put would produce none.
        input.moveTo(x++ % 2 ? 251 : 250, 222);
        return rig.controller->isPresented();
    })) << "the ring never opened; reads " << rig.trigger->readsThisDrag() << ", done " << rig.trigger->doneThisDrag()
         << ", modifiers " << rig.session->modifiers().toInt() << ", button " << rig.session->leftButtonDown();
    // x was already incremented after the last move, so the parity is reversed here: an odd x
    // means the pointer was last sent to 250, an even one to 251.
    const QPointF pointer = RingCoordinates::fromQt(QPointF(x % 2 ? 250 : 251, 222));
    EXPECT_LE(std::abs(rig.controller->centre().x() - pointer.x()), 2);
    EXPECT_LE(std::abs(rig.controller->centre().y() - pointer.y()), 2);
    EXPECT_TRUE(rig.trigger->doneThisDrag());

    // Over the segment and drop.
    const QPointF target = RingCoordinates::toQt(rig.controller->centre() + QPointF(0, 70));
    // Moves down or up in tenths, as a hand would. Were target.y() 152, step 5 would be at 222 -
    // 35 = 187 and step 10 at 152.
    for (int step = 1; step <= 10; ++step)
        input.moveTo(251, static_cast<int>(222 + (target.y() - 222) * step / 10));
    ASSERT_TRUE(eventually([&] {
        input.moveTo(252, static_cast<int>(target.y()));
        input.moveTo(251, static_cast<int>(target.y()));
        return rig.controller->model().highlighted() == 0;
    })) << "the segment never lit up";
    // The button goes up before Alt, so the key is still held at the moment of the drop.
    input.button(false);
    input.alt(false);
    ASSERT_TRUE(eventually([&] { return !rig.performed.empty(); })) << "the drop never arrived";
    EXPECT_EQ(rig.performed[0].first, "addToBatchOCR");
    // The space in the file's name travels percent-encoded in the URI list, so equality also shows
    // that it was decoded properly.
    EXPECT_EQ(rig.performed[0].second, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(scan.string()))});
    EXPECT_FALSE(rig.controller->isPresented());
    source.stop();
    rig.trigger->stop();
    EXPECT_FALSE(rig.trigger->isRunning());
}

// Calls the handlers directly on a trigger that was never started, so no pointer events are
// needed, and then checks the URI list parser by itself.
TEST(GlobalDragTriggerTest, ThePressBeforeADragDecidesAndDragsWithoutFilesAreGivenUp) {
    if (!VirtualDisplay::unavailable.empty()) GTEST_SKIP() << VirtualDisplay::unavailable;
    GlobalRig rig;
    ASSERT_TRUE(rig.session);
    // Never started: stopping does nothing.
    rig.trigger->stop();
    EXPECT_FALSE(rig.trigger->isRunning());
    // A plain drag (nothing new on the drag selection since the press) reads nothing.
    rig.trigger->leftMouseDown();
    rig.trigger->leftMouseDragged();
    EXPECT_EQ(rig.trigger->readsThisDrag(), 0);
    // Switched off: nothing is read either.
    rig.settings.setEnabled(false);
    rig.trigger->leftMouseDragged();
    EXPECT_EQ(rig.trigger->readsThisDrag(), 0);
    // The comment, the blank line and the https address drop out, %20 becomes a space, and the
    // folder keeps its trailing slash.
    EXPECT_EQ(ringParseUriList("# comment\r\nfile:///tmp/a%20b.pdf\r\nhttps://example.org/x\r\n\r\nfile:///tmp/c/\r\n"),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf")), QUrl::fromLocalFile(QStringLiteral("/tmp/c/"))}));
}

} // namespace
} // namespace cursorring
