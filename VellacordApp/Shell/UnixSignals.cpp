/*
 * Carries SIGTERM and SIGINT out of signal context into the Qt event loop. The signal handler
 * writes one byte to a process-wide socket pair, and a notifier on the other end reads it and runs
 * the callback.
 */
#include "VellacordApp/Shell/UnixSignals.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vellacord::app {
namespace {

int quitSignalPipe[2] = {-1, -1};

void writeQuitSignal(int signal) {
    // The interrupted code may be about to read errno, so write() must not leave its own value
    // there.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing to do when the pipe is full: a quit is already on its way.
    [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
    errno = saved;
}

void setQuitSignalHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

UnixSignals::UnixSignals(std::function<void(int)> handler) : handler_(std::move(handler)) {
    if (quitSignalPipe[0] < 0) {
        // Non-blocking on both ends: a full buffer cannot hang the signal handler, and the read
        // loop below ends once the pair is empty.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalPipe) != 0)
            throw std::runtime_error("The signal pipe could not be made.");
    }
    notifier_ = std::make_unique<QSocketNotifier>(quitSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        unsigned char byte = 0;
        while (::read(quitSignalPipe[0], &byte, 1) == 1)
            if (handler_) handler_(byte);
    });
    // Installed last, when the pair and its notifier already exist.
    setQuitSignalHandler(SIGTERM, writeQuitSignal);
    setQuitSignalHandler(SIGINT, writeQuitSignal);
}

UnixSignals::~UnixSignals() {
    setQuitSignalHandler(SIGTERM, SIG_DFL);
    setQuitSignalHandler(SIGINT, SIG_DFL);
}

} // namespace vellacord::app
