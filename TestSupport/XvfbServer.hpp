#pragma once
// An X server of the test's own (Xvfb, no listening on TCP) on a free display number, so
// desktop code runs against a real X11 server without touching the user's. While the object
// lives, DISPLAY points this process and the programs it starts at it; XAUTHORITY is cleared.

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport/BackgroundProcess.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace testsupport {

class XvfbServer {
public:
    /// Starts Xvfb (a 1280×800 screen, 24 bits) with its log in `folder` and waits until it
    /// accepts connections; throws std::runtime_error when no server could be started.
    explicit XvfbServer(const std::filesystem::path& folder);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// True when Xvfb is installed.
    static bool available();
    /// ":<number>".
    const std::string& display() const { return display_; }

private:
    std::string display_;
    std::unique_ptr<BackgroundProcess> process_;
    ScopedEnvironment environment_;
};

} // namespace testsupport
