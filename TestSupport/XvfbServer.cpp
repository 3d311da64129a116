/*
 * Starts an Xvfb server of its own for a test and keeps it for the object's lifetime. The
 * constructor tries display numbers in turn, and sets the process, display name and environment
 * only once a server accepts a connection.
 */
#include "TestSupport/XvfbServer.hpp"

#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport/RunCommand.hpp"

namespace testsupport {
namespace {

// Really connects, because a socket file can outlast its server.
bool xServerAnswers(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answered;
}

// Only a quick filter: another process can still take the number before Xvfb starts, which the
// retry in the constructor handles.
bool displayInUse(int number) {
    return std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number));
}

} // namespace

bool XvfbServer::available() { return findExecutable("Xvfb").has_value(); }

XvfbServer::XvfbServer(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Tests of several processes run at once: each starts its search at a number of its own.
    const int first = 200 + static_cast<int>(::getpid() % 500) * 4;
    std::string lastLog;
    // Process 1234 starts at 200 + 234 * 4 = 1136 and tries up to 1175. Neighbouring ranges
    // overlap, so numbers in use still have to be skipped.
    for (int number = first; number < first + 40; ++number) {
        if (displayInUse(number)) continue;
        const auto log = folder / ("xvfb-" + std::to_string(number) + ".log");
        BackgroundProcess::Options options;
        options.standardError = log;
        auto process = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x800x24", "-nolisten",
                                     "tcp", "-noreset"},
            options);
        try {
            process->waitUntilReady([number] { return xServerAnswers(number); }, log);
        } catch (const std::runtime_error& error) {
            // Another server took the number first.
            lastLog = error.what();
            continue;
        }
        process_ = std::move(process);
        display_ = ":" + std::to_string(number);
        // Without WAYLAND_DISPLAY, programs that prefer Wayland use this display and not the
        // desktop session's.
        environment_.set("DISPLAY", display_).unset("XAUTHORITY").unset("WAYLAND_DISPLAY");
        return;
    }
    // The reason is empty when all 40 numbers were already in use.
    throw std::runtime_error("Xvfb could not be started: " + lastLog);
}

XvfbServer::~XvfbServer() { process_.reset(); }

} // namespace testsupport
