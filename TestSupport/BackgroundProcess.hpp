#pragma once
// A program a test runs beside itself (a sound server, a message bus, a recording client) until
// the object ends: started without a shell, its output sent to files, stopped with SIGTERM (then
// SIGKILL when it lingers).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class BackgroundProcess {
public:
    struct Options {
        /// The whole environment, "NAME=value" each; empty: this process's.
        std::vector<std::string> environment;
        /// Where its standard output and error go; empty: /dev/null.
        std::filesystem::path standardOutput;
        std::filesystem::path standardError;
        /// A file read as its standard input; empty: this process's.
        std::filesystem::path standardInput;
    };

    /// Starts `arguments[0]` (looked up on PATH) with the rest; throws std::runtime_error when it
    /// cannot be started.
    explicit BackgroundProcess(const std::vector<std::string>& arguments, const Options& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    /// Checks `ready` until it holds (a generous guard, as a loaded machine starts programs
    /// slowly); throws std::runtime_error naming `log` when the program ends first or never gets
    /// ready.
    void waitUntilReady(const std::function<bool()>& ready, const std::filesystem::path& log) const;
    /// Ends the program and waits for it; repeating it does nothing.
    void stop();

private:
    std::string name_;
    pid_t pid_ = 0;
};

} // namespace testsupport
