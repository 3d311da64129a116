#pragma once
// SIGTERM and SIGINT as events of the Qt event loop: the handler only writes the signal's number
// into a socket pair (async-signal-safe); the event loop reads it and calls the handler given.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vellacord::app {

class UnixSignals {
public:
    /// Installs the handlers; `handler` runs on the GUI thread with the signal's number.
    explicit UnixSignals(std::function<void(int signal)> handler);
    /// Puts the default handlers back.
    ~UnixSignals();
    UnixSignals(const UnixSignals&) = delete;
    UnixSignals& operator=(const UnixSignals&) = delete;

private:
    std::function<void(int)> handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vellacord::app
