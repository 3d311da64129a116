/*
 * Opens X connections and gathers the library's error reports in one process-wide slot.
 * openDisplay() installs the recording handler; an ErrorTrap then locks the slot and clears it,
 * and sync() makes a round trip so that pending errors have arrived before it reads the code.
 */
#include "Platform/Input/X11Support.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform::x11 {
namespace {

std::mutex& errorTrapLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<int> trappedErrorCode{0};

int recordX11Error(Display*, XErrorEvent* event) {
    int none = 0;
    // Succeeds only while the slot is 0, so the first error is kept when several follow.
    trappedErrorCode.compare_exchange_strong(none, event->error_code);
    return 0;
}

} // namespace

DisplayPointer openDisplay() {
    static std::once_flag handlerInstalled;
    std::call_once(handlerInstalled, [] { XSetErrorHandler(recordX11Error); });
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    return DisplayPointer(XOpenDisplay(name));
}

ErrorTrap::ErrorTrap() {
    errorTrapLock().lock();
    trappedErrorCode = 0;
}

ErrorTrap::~ErrorTrap() { errorTrapLock().unlock(); }

int ErrorTrap::sync(Display* display) {
    XSync(display, False);
    return trappedErrorCode;
}

} // namespace platform::x11
