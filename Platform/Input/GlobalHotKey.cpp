/*
 * Registers a key combination with the X server and turns its presses into calls on a queue.
 * make() opens a connection, grabs every lock-key variant of the combination, then starts a thread
 * that runs State::read() until a byte in the wake pipe ends it. The connection is used by one
 * thread at a time: by make() until the thread starts, by the reader while it runs, and by the
 * destructor after the join. The `live` flag is shared with posted calls, so it outlives the
 * State.
 */
#include "Platform/Input/GlobalHotKey.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Input/X11Support.hpp"
#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

std::atomic<std::uint32_t> nextHotKeyID{1};

const Logger& hotKeyLog() {
    static const Logger log("llc.kestravine.vellacord", "HotKey");
    return log;
}

/// The modifier bit Num Lock sets on this keymap (0 when it has none).
unsigned numLockMaskOf(Display* display) {
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (numLock == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    // The map has eight rows of max_keypermod key codes, one row per modifier bit. Num Lock found
    // in row 4 gives 1u << 4 = 16.
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

} // namespace

struct GlobalHotKey::State {
    x11::DisplayPointer display;
    Window root = 0;
    KeyCode keyCode = 0;
    // The lock-key bits each grab was made with; ungrab() must repeat them exactly, since the
    // server matches a release by key and modifiers.
    std::vector<unsigned> grabbed;
    unsigned modifiers = 0;
    std::function<void()> pressed;
    std::shared_ptr<MainQueue> queue;
    int wake[2] = {-1, -1};
    std::thread reader;
    // Held by every posted call too, so a call still queued after the State is gone can read it
    // and do nothing.
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);

    void ungrab() {
        for (unsigned variant : grabbed) XUngrabKey(display.get(), keyCode, modifiers | variant, root);
        grabbed.clear();
        // Waits for the server, so another client can take the combination as soon as this
        // returns.
        XSync(display.get(), False);
    }

    void read() {
        bool down = false;
        // Leaves the lock keys out of the comparison: Ctrl+Alt is 4 + 8 = 12, and with Num Lock at
        // 16 the state 28 still reduces to 12.
        const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
        while (true) {
            // Xlib may already hold events it read from the socket, which poll would not report,
            // so its queue is emptied before each wait.
            while (XPending(display.get()) > 0) {
                XEvent event;
                XNextEvent(display.get(), &event);
                if (event.type != KeyPress && event.type != KeyRelease) continue;
                if (event.xkey.keycode != keyCode) continue;
                if (event.type == KeyRelease) {
                    hotKeyLog().debug("Shortcut released");
                    down = false;
                    continue;
                }
                hotKeyLog().debug("Shortcut pressed (state %#x, held %d)", event.xkey.state, down ? 1 : 0);
                // A key held down repeats its press without a release: one press only.
                if (down || (event.xkey.state & relevant) != modifiers) continue;
                down = true;
                // The handler and flag are copied into the call because it runs later on the
                // queue, possibly after this object is destroyed.
                queue->post([live = live, pressed = pressed] {
                    if (*live) pressed();
                });
            }
            pollfd watched[2] = {{ConnectionNumber(display.get()), POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
            if (watched[1].revents) return;
            if (watched[0].revents & (POLLHUP | POLLERR)) return;
        }
    }
};

std::uint32_t GlobalHotKey::nextID() { return nextHotKeyID.load(); }

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(unsigned long keySymbol, unsigned modifiers,
                                                 std::function<void()> pressed, std::shared_ptr<MainQueue> queue) {
    // Taken before anything can fail, so a failed registration uses up its id as well.
    const std::uint32_t id = nextHotKeyID++;
    auto state = std::make_unique<State>();
    state->display = x11::openDisplay();
    if (!state->display) {
        hotKeyLog().info("No X11 display: the global shortcut is not available (a Wayland session without X11?)");
        return nullptr;
    }
    Display* display = state->display.get();
    state->root = DefaultRootWindow(display);
    state->keyCode = XKeysymToKeycode(display, keySymbol);
    if (state->keyCode == 0) return nullptr;
    state->modifiers = modifiers;
    state->pressed = std::move(pressed);
    state->queue = queue ? std::move(queue) : MainQueue::shared();

    const unsigned numLock = numLockMaskOf(display);
    // A grab matches the modifier state exactly, so each lock combination needs its own. With Num
    // Lock at 16 the variants are 0, 2, 16 and 18.
    std::vector<unsigned> variants{0, LockMask};
    if (numLock != 0 && numLock != LockMask) variants.insert(variants.end(), {numLock, numLock | LockMask});
    {
        x11::ErrorTrap trap;
        for (unsigned variant : variants) {
            XGrabKey(display, state->keyCode, modifiers | variant, state->root, False, GrabModeAsync, GrabModeAsync);
            state->grabbed.push_back(variant);
        }
        // Grab errors arrive asynchronously; without this round trip a refusal would not be known
        // yet.
        if (trap.sync(display) != 0) {
            // BadAccess: another client holds the combination. Give back what was taken.
            state->ungrab();
            return nullptr;
        }
    }
    Bool supported = False;
    // Asks for held keys to repeat as presses without releases, which is what `down` in read()
    // relies on.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    if (::pipe2(state->wake, O_CLOEXEC) != 0) {
        state->ungrab();
        return nullptr;
    }
    // The State stays at the same heap address when its unique_ptr moves, so the thread can keep a
    // plain pointer to it.
    State* raw = state.get();
    state->reader = std::thread([raw] { raw->read(); });
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(id, std::move(state)));
}

GlobalHotKey::GlobalHotKey(std::uint32_t id, std::unique_ptr<State> state) : id_(id), state_(std::move(state)) {}

// The order matters: the flag silences queued calls, the byte wakes the reader out of poll, and
// the join ends its use of the connection before the grabs are released on it.
GlobalHotKey::~GlobalHotKey() {
    *state_->live = false;
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake[1], &stop, 1);
    if (state_->reader.joinable()) state_->reader.join();
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
    state_->ungrab();
}

} // namespace platform
