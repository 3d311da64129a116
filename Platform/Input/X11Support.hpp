#pragma once
// What the X11 pieces of this layer share: a connection owned by one object, and the trap that
// turns the errors of a batch of requests into a result instead of the library's default handler
// (which ends the process). Includes Xlib: only for this layer's .cpp files.

#include <X11/Xlib.h>

#include <memory>

namespace platform::x11 {

struct DisplayCloser {
    void operator()(Display* display) const {
        if (display) XCloseDisplay(display);
    }
};
using DisplayPointer = std::unique_ptr<Display, DisplayCloser>;

/// The display named by DISPLAY; empty when it cannot be opened. The first call installs an
/// error handler that records errors instead of ending the process (a window can go away
/// between two requests about it).
DisplayPointer openDisplay();

/// Collects the errors of the requests sent while it lives; one trap at a time (it holds a
/// process-wide lock).
class ErrorTrap {
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    /// Waits for the server to handle every request sent on `display`, then returns the first
    /// error code it reported since the trap was set (0: none).
    int sync(Display* display);
};

} // namespace platform::x11
