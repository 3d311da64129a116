#pragma once
// A keyboard shortcut for the whole desktop: the key with its modifiers is grabbed on the X11
// root window (also with Num Lock and Caps Lock on), so its presses come here whichever window
// has the focus. A reader thread of its own watches the connection and posts each press to the
// main queue; a key held down counts once. Ids are handed out process-wide from 1 and never
// reused, also by a registration that fails. Without an X11 display (a plain Wayland session)
// nothing can be registered.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class MainQueue;

class GlobalHotKey {
public:
    /// X11 modifier masks.
    static constexpr unsigned shiftMask = 1u << 0;
    static constexpr unsigned controlMask = 1u << 2;
    /// Alt on the usual keymaps.
    static constexpr unsigned altMask = 1u << 3;
    /// The X11 key symbol of the space bar.
    static constexpr unsigned long spaceKey = 0x20;

    /// Grabs the key on the display named by DISPLAY; `pressed` runs on `queue` (default: the
    /// process-wide main queue). None when there is no X11 display, the key has no key code, or
    /// another client holds the combination.
    static std::unique_ptr<GlobalHotKey> make(unsigned long keySymbol, unsigned modifiers, std::function<void()> pressed,
                                              std::shared_ptr<MainQueue> queue = nullptr);
    /// The id the next registration takes.
    static std::uint32_t nextID();

    /// Gives the key back; no press is handled once it returns.
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    std::uint32_t id() const { return id_; }

private:
    struct State;
    GlobalHotKey(std::uint32_t id, std::unique_ptr<State> state);

    std::uint32_t id_;
    std::unique_ptr<State> state_;
};

} // namespace platform
