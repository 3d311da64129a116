// The X11 keyboard layer against a real X server of the test's own (Xvfb): the global shortcut
// pressed through XTest, a combination another client holds, the focused window and its class,
// paste keys arriving in a real window, and the clipboard owner's changes.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Input/DesktopKeyboard.hpp"
#include "Platform/Input/GlobalHotKey.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/XvfbServer.hpp"

namespace {

using platform::DesktopKeyboard;
using platform::GlobalHotKey;
using platform::PasteKeys;

// Runs the tests against one X server shared by the whole suite. Each test gets a connection of
// its own, which plays the part of the other clients: it owns windows, moves the focus and fakes
// key events.
class InputX11Test : public ::testing::Test {
protected:
    static inline testsupport::TemporaryDirectory* folder = nullptr;
    // Stays null when Xvfb is missing, which is how SetUp knows to skip.
    static inline testsupport::XvfbServer* server = nullptr;

    static void SetUpTestSuite() {
        if (!testsupport::XvfbServer::available()) return;
        folder = new testsupport::TemporaryDirectory("input-x11");
        server = new testsupport::XvfbServer(folder->path());
    }
    static void TearDownTestSuite() {
        // The server was given the folder's path, so it goes first and the folder after it.
        delete server;
        delete folder;
        server = nullptr;
        folder = nullptr;
    }

    void SetUp() override {
        if (!server) GTEST_SKIP() << "Xvfb is not installed";
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when no connection was opened.
        if (display) XCloseDisplay(display);
    }

    /// A client's top-level window with a class and optionally a process id, mapped.
    Window makeWindow(const char* instance, const char* windowClass, std::optional<long> pid = std::nullopt) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        // The Xlib struct has non-const members, but setting the hint only reads the strings.
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
        XSetClassHint(display, window, &hint);
        if (pid) {
            // Xlib takes 32-bit properties as an array of long, even where long has 64 bits, so
            // the value must be an unsigned long and not a 32-bit integer.
            const unsigned long value = static_cast<unsigned long>(*pid);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        }
        // Selected before the window is mapped; otherwise the MapNotify awaited below would not be
        // sent to this client.
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask);
        XMapWindow(display, window);
        XEvent event;
        // The server refuses the input focus to a window that is not viewable, so the window is
        // returned only once it is mapped. Other events met on the way are dropped.
        do XNextEvent(display, &event);
        while (event.type != MapNotify);
        return window;
    }

    void focus(Window window) {
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        // The code under test talks to the server over another connection, so the focus must have
        // taken effect before that connection asks about it.
        XSync(display, False);
    }

    void press(KeySym symbol, bool down) {
        // XTest feeds the event in as if it came from the keyboard, so key grabs apply to it; an
        // event sent straight to a window would bypass them.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
};

// Covers the life of a registration: consecutive ids, one call for a held key, near misses and Num
// Lock, then release and registering the same combination again.
TEST_F(InputX11Test, TheShortcutFiresOncePerPressWhereverTheFocusIs) {
    auto queue = std::make_shared<platform::ManualMainQueue>();
    int presses = 0;
    auto key = GlobalHotKey::make(GlobalHotKey::spaceKey, GlobalHotKey::controlMask | GlobalHotKey::altMask,
                                  [&] { ++presses; }, queue);
    ASSERT_TRUE(key);
    const std::uint32_t first = key->id();
    // A second registration takes the next id.
    int otherPresses = 0;
    auto other = GlobalHotKey::make(XK_F9, GlobalHotKey::controlMask, [&] { ++otherPresses; }, queue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->id(), first + 1);

    // The focus goes to an ordinary window of another client, so a press can reach the shortcut
    // only through the grab on the root window.
    focus(makeWindow("editor", "Editor"));
    const auto pressShortcut = [&](int repeats) {
        // The modifiers go down before the space and come up after it, so the space event carries
        // Ctrl+Alt, 4 + 8 = 12.
        press(XK_Control_L, true);
        press(XK_Alt_L, true);
        for (int i = 0; i < repeats; ++i) press(XK_space, true); // a held key repeats its press
        press(XK_space, false);
        press(XK_Alt_L, false);
        press(XK_Control_L, false);
    };
    // Three presses with a single release after them must move the counter from 0 to 1.
    pressShortcut(3);
    ASSERT_TRUE(queue->runUntil([&] { return presses == 1; }, std::chrono::seconds(30)));
    // Space alone, or with Ctrl only, is not the shortcut; Num Lock on still is.
    press(XK_space, true);
    press(XK_space, false);
    press(XK_Control_L, true);
    press(XK_space, true);
    press(XK_space, false);
    press(XK_Control_L, false);
    // A press and release toggles the lock, so it is on for the next shortcut; the same pair
    // afterwards turns it off again.
    press(XK_Num_Lock, true);
    press(XK_Num_Lock, false);
    pressShortcut(1);
    press(XK_Num_Lock, true);
    press(XK_Num_Lock, false);
    ASSERT_TRUE(queue->runUntil([&] { return presses == 2; }, std::chrono::seconds(30)));
    // Ctrl+F9 was never pressed, so the second registration must not have picked up events meant
    // for the first.
    EXPECT_EQ(otherPresses, 0);

    // Once released, the key no longer reaches the handler, and another client can have it.
    key.reset();
    pressShortcut(1);
    XSync(display, False);
    // The condition is never true, so the queue runs for the full 300 ms and a press posted by
    // mistake has time to show up.
    queue->runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 2);
    // A grab left behind by the first registration would belong to another connection and make
    // this one fail.
    auto again = GlobalHotKey::make(GlobalHotKey::spaceKey, GlobalHotKey::controlMask | GlobalHotKey::altMask, [] {}, queue);
    EXPECT_TRUE(again);
}

// Covers the two ways to get no shortcut: a combination already held elsewhere, and no display to
// register on. Both must give null instead of ending the process through an X error.
TEST_F(InputX11Test, ACombinationAnotherClientHoldsCannotBeRegistered) {
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    // Only the variant without lock keys is held here. That is enough: make() tries four variants
    // at most and gives up when one of them is refused.
    XGrabKey(display, space, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    // Makes sure the grab is in place before make() sends its own requests over a different
    // connection.
    XSync(display, False);
    const std::uint32_t before = GlobalHotKey::nextID();
    auto taken = GlobalHotKey::make(GlobalHotKey::spaceKey, GlobalHotKey::controlMask | GlobalHotKey::altMask, [] {},
                                    std::make_shared<platform::ManualMainQueue>());
    EXPECT_FALSE(taken);
    EXPECT_EQ(GlobalHotKey::nextID(), before + 1) << "the id is used up all the same";
    XUngrabKey(display, space, ControlMask | Mod1Mask, DefaultRootWindow(display));
    XSync(display, False);

    // Unset only now, because the first half needs the display. openDisplay() returns empty for a
    // missing variable, so make() stops before it looks up a key code.
    testsupport::ScopedEnvironment noDisplay;
    noDisplay.unset("DISPLAY");
    EXPECT_FALSE(GlobalHotKey::make(GlobalHotKey::spaceKey, 0, [] {}, std::make_shared<platform::ManualMainQueue>()));
    EXPECT_FALSE(DesktopKeyboard::open()) << "Wayland without X11: nothing to type with";
    EXPECT_FALSE(platform::SelectionOwnerWatch::open());
}

// Goes through the sources of the answer in turn: no focus window, a top-level window, a child of
// it, and the active window named on the root window.
TEST_F(InputX11Test, TheFocusedWindowIsFoundWithItsClassAndProcess) {
    auto keyboard = DesktopKeyboard::open();
    ASSERT_TRUE(keyboard);
    EXPECT_TRUE(keyboard->canSendKeys());

    // PointerRoot is a special focus value and not a window, so there is nothing to report.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(keyboard->focusedWindow()) << "no window has the focus";

    const Window editor = makeWindow("gedit", "Gedit", 4242);
    focus(editor);
    auto focused = keyboard->focusedWindow();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->window, editor);
    EXPECT_EQ(focused->windowClass, "Gedit");
    EXPECT_EQ(focused->instance, "gedit");
    EXPECT_EQ(focused->pid, 4242);

    // The focus on a child window belongs to its top-level window.
    const Window child = XCreateSimpleWindow(display, editor, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, child);
    XSync(display, False);
    focus(child);
    focused = keyboard->focusedWindow();
    ASSERT_TRUE(focused);
    // The child has no class or process id of its own, so these values can only come from its
    // parent.
    EXPECT_EQ(focused->window, editor);
    EXPECT_EQ(focused->pid, 4242);

    // A window manager's active window wins over the input focus.
    const Window terminal = makeWindow("xterm", "XTerm");
    // The input focus still rests on the editor's child, so the two sources disagree and the
    // result shows which one counts. A Window is an unsigned long, the form Xlib expects for a
    // 32-bit property.
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&terminal), 1);
    XSync(display, False);
    focused = keyboard->focusedWindow();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->windowClass, "XTerm");
    // This window was made without a process id, so the field must be empty and not keep the
    // editor's 4242.
    EXPECT_FALSE(focused->pid);
    // The root window belongs to the server all tests share; left in place, the property would
    // still name this window in a later test.
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
    XSync(display, False);
}

// For each window class, checks the choice of paste keys and then the key event a real window
// receives, while the modifiers of the shortcut are still held down at the start.
TEST_F(InputX11Test, PasteKeysArriveInTheFocusedWindow) {
    struct Case {
        const char* windowClass;
        PasteKeys keys;
        KeySym key;
        // The modifiers the key must arrive with, among Ctrl, Shift and Alt: 4 for Ctrl+V, 5 for
        // Ctrl+Shift+V, 1 for Shift+Insert.
        unsigned state;
    };
    const std::vector<Case> cases{
        {"Gedit", PasteKeys::controlV, XK_v, ControlMask},
        {"Gnome-terminal", PasteKeys::controlShiftV, XK_v, ControlMask | ShiftMask},
        {"kitty", PasteKeys::controlShiftV, XK_v, ControlMask | ShiftMask},
        {"XTerm", PasteKeys::shiftInsert, XK_Insert, ShiftMask},
        {"URxvt", PasteKeys::shiftInsert, XK_Insert, ShiftMask},
    };
    auto keyboard = DesktopKeyboard::open();
    ASSERT_TRUE(keyboard);
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopKeyboard::pasteKeysFor(c.windowClass), c.keys) << c.windowClass;
        const Window window = makeWindow("target", c.windowClass);
        focus(window);
        // The user still holds Ctrl+Alt from the shortcut: the paste waits until they are up.
        press(XK_Control_L, true);
        press(XK_Alt_L, true);
        // sendPaste blocks this thread, so another one lets the keys go 100 ms later. It opens its
        // own connection, which keeps the fixture's in the hands of a single thread.
        std::thread release([] {
            Display* other = XOpenDisplay(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_Alt_L), False, CurrentTime);
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_Control_L), False, CurrentTime);
            XSync(other, False);
            XCloseDisplay(other);
        });
        const bool sent = keyboard->sendPaste(DesktopKeyboard::pasteKeysFor(c.windowClass), std::chrono::seconds(30));
        // Joined before the checks, because destroying a thread that is still joinable would end
        // the process.
        release.join();
        EXPECT_TRUE(sent) << c.windowClass;

        std::vector<std::pair<KeySym, unsigned>> pressed;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto arrived = [&] {
            for (const auto& [key, state] : pressed)
                if (key == c.key) return true;
            return false;
        };
        // Events travel through the server, so they are polled for every 5 ms for up to 30
        // seconds. The modifiers' own presses are collected too and do not end the wait.
        while (!arrived() && std::chrono::steady_clock::now() < deadline) {
            XSync(display, False);
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                // Index 0 looks up the unshifted symbol, so V pressed with Shift is still found as
                // XK_v. The lock keys are masked out of the state.
                if (event.type == KeyPress && event.xkey.window == window)
                    pressed.emplace_back(XLookupKeysym(&event.xkey, 0), event.xkey.state & (ControlMask | ShiftMask | Mod1Mask));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(pressed.empty()) << c.windowClass;
        // The paste key is pressed after its modifiers, so it is the last press. The exact
        // comparison fails if Alt from the shortcut is still down.
        EXPECT_EQ(pressed.back(), std::make_pair(c.key, c.state)) << c.windowClass << ": no Alt left over";
        XDestroyWindow(display, window);
    }
}

// Checks that the count follows ownership changes of the clipboard alone, measured from wherever
// the count stood when the watch opened.
TEST_F(InputX11Test, ClipboardOwnerChangesAreCounted) {
    auto watch = platform::SelectionOwnerWatch::open();
    ASSERT_TRUE(watch);
    const std::int64_t start = watch->changeCount();
    // Never mapped: a selection needs a window as its owner, but not a visible one.
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, owner, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(watch->changeCount(), start + 1);
    EXPECT_EQ(watch->changeCount(), start + 1) << "asking again counts nothing new";
    XSetSelectionOwner(display, XA_PRIMARY, owner, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(watch->changeCount(), start + 1) << "the primary selection is another selection";
    // Taking the selection again with the same window and then giving it up are two changes, so
    // the count goes from start + 1 to start + 3.
    XSetSelectionOwner(display, clipboard, owner, CurrentTime);
    XSetSelectionOwner(display, clipboard, None, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(watch->changeCount(), start + 3);
}

} // namespace
