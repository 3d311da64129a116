/*
 * Finds the focused window, picks a paste shortcut for its class and types it through XTest;
 * separately, counts the owner changes of a selection through XFixes. Each class owns its X
 * connection, opened by a factory that gives null on failure, so the methods use the display
 * unchecked. The class that focusedWindow reports is what pasteKeysFor takes, and its answer is
 * what sendPaste takes. Windows of other programs can vanish between requests, so the focus lookup
 * runs under an error trap.
 */
#include "Platform/Input/DesktopKeyboard.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "Platform/Input/X11Support.hpp"

namespace platform {
namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// A window-valued property of `window`; none when absent.
std::optional<Window> windowProperty(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    std::optional<Window> result;
    // Asks for one 32-bit unit. Xlib hands format 32 data back as an array of longs, even where a
    // long has 64 bits, hence the cast to Window. Type, format and count are checked first, since
    // the property may hold something else.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        result = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return result;
}

std::optional<pid_t> windowPid(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    std::optional<pid_t> result;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        result = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return result;
}

/// The parent of `window`; none at the root or when the window is gone.
std::optional<Window> parentWindow(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == 0 || window == root) return std::nullopt;
    return parent;
}

} // namespace

struct DesktopKeyboard::Connection {
    x11::DisplayPointer display;
};

std::unique_ptr<DesktopKeyboard> DesktopKeyboard::open() {
    auto connection = std::make_unique<Connection>();
    connection->display = x11::openDisplay();
    if (!connection->display) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<DesktopKeyboard>(new DesktopKeyboard(std::move(connection)));
}

DesktopKeyboard::DesktopKeyboard(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(connection_->display.get(), &event, &error, &major, &minor);
}

DesktopKeyboard::~DesktopKeyboard() = default;

PasteKeys DesktopKeyboard::pasteKeysFor(const std::string& windowClass) {
    // Names are compared whole after lowering: "XTerm" becomes "xterm" and gets Shift+Insert,
    // while "st" does not match "st-256color", so both are listed. A class in neither list, an
    // empty one included, gets Ctrl+V.
    const std::string name = lowerCased(windowClass);
    static const std::array<const char*, 4> selectionPasters{"xterm", "uxterm", "urxvt", "rxvt"};
    for (const char* known : selectionPasters)
        if (name == known) return PasteKeys::shiftInsert;
    static const std::array<const char*, 24> terminals{
        "gnome-terminal-server", "gnome-terminal", "konsole",  "xfce4-terminal", "terminator", "tilix",
        "alacritty",             "kitty",          "wezterm",  "org.wezfurlong.wezterm", "st-256color", "st",
        "lxterminal",            "mate-terminal",  "qterminal", "terminology",   "sakura",      "guake",
        "yakuake",               "foot",           "kgx",       "ptyxis",        "deepin-terminal", "io.elementary.terminal"};
    for (const char* known : terminals)
        if (name == known) return PasteKeys::controlShiftV;
    return PasteKeys::controlV;
}

std::optional<FocusedWindow> DesktopKeyboard::focusedWindow() {
    Display* display = connection_->display.get();
    // Set before the first request about another program's window: Xlib's default handler ends the
    // process on an error such as BadWindow.
    x11::ErrorTrap trap;
    const Window root = DefaultRootWindow(display);
    Window window = 0;
    if (const auto active = windowProperty(display, root, "_NET_ACTIVE_WINDOW"); active && *active != 0) {
        window = *active;
    } else {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
    }
    // None and PointerRoot: no window has the focus.
    if (window == None || window == PointerRoot || window == root) return std::nullopt;
    // The focus may sit on a child: the top-level window is the nearest one with a class.
    for (int depth = 0; depth < 64; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            FocusedWindow focused;
            focused.window = window;
            focused.instance = hint.res_name ? hint.res_name : "";
            focused.windowClass = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            focused.pid = windowPid(display, window);
            // An error during the lookup, such as the window closing before its process id was
            // read, discards the half-filled result.
            if (trap.sync(display) != 0) return std::nullopt;
            return focused;
        }
        // A window without a class passes the search to its parent. Reaching the root without
        // finding one gives none, and the 64 steps bound the climb.
        const auto parent = parentWindow(display, window);
        if (!parent || *parent == root) break;
        window = *parent;
    }
    return std::nullopt;
}

bool DesktopKeyboard::modifiersDown() {
    Display* display = connection_->display.get();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym symbol : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Super_L,
                          XK_Super_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        // The key map has one bit per keycode, 256 in 32 bytes: keycode 50 is bit 2 of byte 6.
        // Code 0 means the keyboard has no key for the symbol, so it is skipped.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
    }
    return false;
}

bool DesktopKeyboard::sendPaste(PasteKeys keys, std::chrono::milliseconds modifierWait) {
    if (!xtest_) return false;
    Display* display = connection_->display.get();
    const auto deadline = std::chrono::steady_clock::now() + modifierWait;
    // Modifiers the user still holds would join the synthetic keys and make another shortcut of
    // them. The state is polled every 10 ms until the deadline, after which the keys are sent
    // anyway.
    while (modifiersDown() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<KeySym> held;
    KeySym key = XK_v;
    switch (keys) {
    case PasteKeys::controlV: held = {XK_Control_L}; break;
    case PasteKeys::controlShiftV: held = {XK_Control_L, XK_Shift_L}; break;
    case PasteKeys::shiftInsert:
        held = {XK_Shift_L};
        key = XK_Insert;
        break;
    }
    std::vector<KeyCode> codes;
    for (KeySym symbol : held) codes.push_back(XKeysymToKeycode(display, symbol));
    const KeyCode keyCode = XKeysymToKeycode(display, key);
    // Checked before anything is pressed, so a missing key cannot leave a modifier held down.
    if (keyCode == 0 || std::find(codes.begin(), codes.end(), 0) != codes.end()) return false;

    x11::ErrorTrap trap;
    bool sent = true;
    // The call stands before "&& sent" so that it runs even after a failure; the other way round,
    // a failed press would skip the releases and leave keys down. Ctrl+Shift+V goes out as Ctrl,
    // Shift and V down, then V, Shift and Ctrl up.
    for (KeyCode code : codes) sent = XTestFakeKeyEvent(display, code, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(display, keyCode, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(display, keyCode, False, CurrentTime) && sent;
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        sent = XTestFakeKeyEvent(display, *code, False, CurrentTime) && sent;
    return trap.sync(display) == 0 && sent;
}

struct SelectionOwnerWatch::Connection {
    x11::DisplayPointer display;
    // The server assigns extension event numbers at run time, so selection events are recognised
    // relative to this base.
    int eventBase = 0;
};

std::unique_ptr<SelectionOwnerWatch> SelectionOwnerWatch::open(const std::string& selection) {
    auto connection = std::make_unique<Connection>();
    connection->display = x11::openDisplay();
    if (!connection->display) return nullptr;
    Display* display = connection->display.get();
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &connection->eventBase, &errorBase)) return nullptr;
    int major = 0, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    // A selection losing its owner, because the owning window or client went away, is reported as
    // well and counts as a change just like a new copy.
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, selection.c_str(), False),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Waits until the server has handled the subscription, so changes made after open() returns
    // are counted.
    XSync(display, False);
    return std::unique_ptr<SelectionOwnerWatch>(new SelectionOwnerWatch(std::move(connection)));
}

SelectionOwnerWatch::SelectionOwnerWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

SelectionOwnerWatch::~SelectionOwnerWatch() = default;

std::int64_t SelectionOwnerWatch::changeCount() {
    Display* display = connection_->display.get();
    // The round trip brings every event the server made before it.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The count is kept across calls and never reset, so a caller finds new changes by
        // comparing two results.
        if (event.type == connection_->eventBase + XFixesSelectionNotify) ++count_;
    }
    return count_;
}

} // namespace platform
