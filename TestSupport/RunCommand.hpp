#pragma once
// Runs a command-line tool (ffmpeg, espeak-ng …) for a test and captures what it printed and how
// it ended. No shell is involved: the arguments reach the program exactly as given.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct CommandOptions {
    /// Folder the program starts in; default: the current folder.
    std::optional<std::filesystem::path> workingDirectory;
    /// Written to the program's standard input, which is then closed (empty: nothing to read).
    std::string standardInput;
    /// The program is killed when it runs longer (zero: no limit).
    std::chrono::milliseconds timeout{std::chrono::minutes(5)};

    bool operator==(const CommandOptions&) const = default;
};

struct CommandResult {
    /// Exit status when the program exited; -1 when a signal ended it.
    int exitStatus = -1;
    /// The signal that ended the program, 0 when it exited.
    int signal = 0;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;

    bool succeeded() const { return exitStatus == 0; }
    /// A line for test failure messages: the status and the end of the error output.
    std::string summary() const;

    bool operator==(const CommandResult&) const = default;
};

/// Runs `arguments[0]` (looked up on PATH when it has no "/") with the rest as its arguments, and
/// waits for it. Throws std::runtime_error when the program cannot be started (not found, not
/// executable) or the argument list is empty.
CommandResult runCommand(const std::vector<std::string>& arguments, const CommandOptions& options = {});

/// The espeak-ng command line with `arguments`, run with a fixed, minimal environment: espeak-ng's
/// variant voices ("en-us+f2") read memory that the environment shapes, so without it the same
/// text can sound different from one test run to the next.
std::vector<std::string> espeakCommand(const std::vector<std::string>& arguments);

/// The full path of `program` on PATH, if it is there and executable.
std::optional<std::filesystem::path> findExecutable(const std::string& program);

} // namespace testsupport
