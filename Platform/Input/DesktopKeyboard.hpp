#pragma once
// Typing into the window in front on X11: which window has the keyboard focus (the window
// manager's active window, else the input focus) and its class, process and title; whether
// synthetic key presses can be sent (the XTest extension); and the paste keys for a kind of window,
// sent once the user's own modifier keys are up. Used on one thread at a time (the main queue).
// Without an X11 display open() gives nothing.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace platform {

struct FocusedWindow {
    /// The X11 window id of the top-level window.
    unsigned long window = 0;
    /// WM_CLASS: the class ("XTerm") and the instance ("xterm").
    std::string windowClass;
    std::string instance;
    /// _NET_WM_PID when the window states it.
    std::optional<pid_t> pid;
};

enum class PasteKeys {
    /// Most applications.
    controlV,
    /// Terminals, where Ctrl+V is a key of the program inside.
    controlShiftV,
    /// xterm and rxvt: pastes the primary selection.
    shiftInsert,
};

class DesktopKeyboard {
public:
    /// The display named by DISPLAY; none when it cannot be opened.
    static std::unique_ptr<DesktopKeyboard> open();
    /// The keys that paste the clipboard in windows of this class (compared without letter case).
    static PasteKeys pasteKeysFor(const std::string& windowClass);

    ~DesktopKeyboard();
    DesktopKeyboard(const DesktopKeyboard&) = delete;
    DesktopKeyboard& operator=(const DesktopKeyboard&) = delete;

    /// Whether the server has the XTest extension.
    bool canSendKeys() const { return xtest_; }
    /// The top-level window with the focus; none when no window has it (or it is the root).
    std::optional<FocusedWindow> focusedWindow();
    /// Waits up to `modifierWait` for Shift, Ctrl, Alt and Super to be up, then presses and
    /// releases the keys. False when the keys could not be sent.
    bool sendPaste(PasteKeys keys, std::chrono::milliseconds modifierWait = std::chrono::milliseconds(1000));

private:
    struct Connection;
    explicit DesktopKeyboard(std::unique_ptr<Connection> connection);
    bool modifiersDown();

    std::unique_ptr<Connection> connection_;
    bool xtest_ = false;
};

/// Counts the changes of owner of an X11 selection (CLIPBOARD by default) with XFixes: every
/// copy, in any client, this one included. Used on one thread at a time.
class SelectionOwnerWatch {
public:
    /// None without an X11 display or the XFixes extension.
    static std::unique_ptr<SelectionOwnerWatch> open(const std::string& selection = "CLIPBOARD");
    ~SelectionOwnerWatch();
    SelectionOwnerWatch(const SelectionOwnerWatch&) = delete;
    SelectionOwnerWatch& operator=(const SelectionOwnerWatch&) = delete;

    /// Owner changes seen so far, up to every change the server made before this call.
    std::int64_t changeCount();

private:
    struct Connection;
    explicit SelectionOwnerWatch(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
    std::int64_t count_ = 0;
};

} // namespace platform
