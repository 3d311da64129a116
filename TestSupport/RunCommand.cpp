/*
 * Runs a program, collects its output and reports how it ended. runCommand connects three pipes to
 * the child, then moves input and both output streams through a single poll loop, so neither
 * process gets stuck on a full pipe while the other waits. It reaps the child with waitpid only
 * after that loop, and the time limit spans both phases. Small owner types release descriptors,
 * spawn settings and the signal mask on each way out, exceptions included. findExecutable searches
 * PATH without starting anything.
 */
#include "TestSupport/RunCommand.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

/// A pipe whose ends are closed when the object goes.
struct Pipe {
    // -1 marks an end as closed; the poll loop relies on it to leave that end out.
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the started program. The copies made by
        // dup2 lose the flag, so the child keeps just its three standard streams.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) ::close(read);
        // Forgetting the number makes a second close harmless; the destructor could otherwise
        // close a descriptor that has since been reused.
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

/// Holds the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

/// Blocks SIGPIPE in this thread while writing to the child's input, so a child that exits without
/// reading gives EPIPE instead of killing the test; a SIGPIPE raised meanwhile is taken back.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~SigpipeGuard() {
        // A blocked SIGPIPE stays pending, so it must be consumed before the old mask returns or
        // it would be delivered then. The zero timeout takes what is pending without waiting.
        if (raised_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&set_, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void noteRaised() { raised_ = true; }

private:
    sigset_t set_{};
    sigset_t previous_{};
    bool raised_ = false;
};

} // namespace

std::string CommandResult::summary() const {
    // The timeout is tested first because a timed-out child was normally also killed by a signal,
    // which would hide the real cause.
    std::string text = timedOut ? "timed out" : signal != 0 ? "killed by signal " + std::to_string(signal)
                                                            : "exit status " + std::to_string(exitStatus);
    const std::string& tail = standardError.empty() ? standardOutput : standardError;
    // Long output is cut to its last 2000 bytes: of 2500, the first 500 are dropped.
    if (!tail.empty()) text += ": " + (tail.size() > 2000 ? "…" + tail.substr(tail.size() - 2000) : tail);
    return text;
}

CommandResult runCommand(const std::vector<std::string>& arguments, const CommandOptions& options) {
    if (arguments.empty() || arguments.front().empty()) throw std::runtime_error("runCommand needs a program to run");

    Pipe output, errors, input;
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errors.write, STDERR_FILENO);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
    // Blocked and ignored signals are inherited across exec. The child starts with nothing blocked
    // and SIGPIPE at its default, whatever the caller has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the spawn call; the cast only
    // satisfies the char* signature.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself instead of setting errno.
    const int spawnError = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (spawnError != 0)
        throw std::runtime_error("could not start " + arguments.front() + ": " + std::strerror(spawnError));
    // The parent must drop its copies of the child's ends. While it held a write end, reading
    // would never reach end of file, and while it held the input's read end, a vanished child
    // would not cause EPIPE.
    input.closeRead();
    output.closeWrite();
    errors.closeWrite();
    // With nothing to send, the child sees end of file on its input straight away.
    if (options.standardInput.empty()) input.closeWrite();
    // poll reports that some room exists, not enough for the whole input, so a blocking write
    // could stall the loop.
    for (const int fd : {input.write, output.read, errors.read})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    CommandResult result;
    std::size_t written = 0;
    const bool limited = options.timeout.count() > 0;
    const auto deadline = Clock::now() + options.timeout;
    // After a kill, output still held open by a grandchild is not waited for long.
    Clock::time_point drainDeadline = Clock::time_point::max();
    {
        SigpipeGuard guard;
        // Runs until both output streams have ended; unsent input alone does not keep it going.
        while (output.read >= 0 || errors.read >= 0) {
            pollfd fds[3];
            nfds_t count = 0;
            if (output.read >= 0) fds[count++] = {output.read, POLLIN, 0};
            if (errors.read >= 0) fds[count++] = {errors.read, POLLIN, 0};
            if (input.write >= 0) fds[count++] = {input.write, POLLOUT, 0};
            int waitMs = -1;
            const auto now = Clock::now();
            if (result.timedOut) {
                if (now >= drainDeadline) break;
                // The cast rounds down, so one is added: with 0.4 ms left, poll waits 1 ms instead
                // of spinning with 0.
                waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(drainDeadline - now).count()) + 1;
            } else if (limited) {
                if (now >= deadline) {
                    ::kill(pid, SIGKILL);
                    result.timedOut = true;
                    // The loop goes on after the kill to gather output already in the pipes, now
                    // bounded by this second deadline.
                    drainDeadline = now + std::chrono::seconds(1);
                    continue;
                }
                waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
            }
            const int ready = ::poll(fds, count, waitMs);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            for (nfds_t i = 0; i < count; ++i) {
                // revents also reports hang-ups, which lead to the read below and show up there as
                // end of file.
                if (!fds[i].revents) continue;
                if (fds[i].fd == input.write) {
                    const ssize_t sent = ::write(input.write, options.standardInput.data() + written,
                                                 options.standardInput.size() - written);
                    // A write may take only part of the input; the next one resumes at this
                    // offset.
                    if (sent > 0) written += static_cast<std::size_t>(sent);
                    if (sent < 0 && errno == EPIPE) guard.noteRaised();
                    if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == options.standardInput.size())
                        input.closeWrite();
                    continue;
                }
                char buffer[65536];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                // Data is appended to the matching stream. A result of 0, or an error other than a
                // retryable one, closes that stream and so brings the loop nearer its end.
                if (got > 0) {
                    (fds[i].fd == output.read ? result.standardOutput : result.standardError)
                        .append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    (fds[i].fd == output.read ? output : errors).closeRead();
                }
            }
        }
    }
    // The child may have closed its outputs without reading all input; closing here lets it see
    // end of file before it is waited for.
    input.closeWrite();

    // A program may close its output and keep running: the time limit still holds.
    int status = 0;
    for (;;) {
        // While a limit still applies, the child is polled every 5 ms. Without a limit, or once it
        // has been killed, a blocking wait is enough.
        const pid_t done = ::waitpid(pid, &status, limited && !result.timedOut ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            if (Clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                // Also switches the next waitpid to blocking, which reaps the killed child.
                result.timedOut = true;
            } else {
                ::usleep(5000);
            }
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::optional<std::filesystem::path> findExecutable(const std::string& program) {
    if (program.empty()) return std::nullopt;
    // As in a shell, a name containing a slash is taken as a path and not searched for.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<std::filesystem::path>(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The "<=" lets a trailing colon count as an empty last entry. For "/a:" the second round
    // starts at 3, the string's length, and yields "", which means the current folder.
    while (start <= folders.size()) {
        const auto colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty()) folder = ".";
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        // Folders can carry the execute bit too, hence the regular-file test; passing error keeps
        // an unreadable entry from throwing.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::vector<std::string> espeakCommand(const std::vector<std::string>& arguments) {
    // env -i starts the program with no inherited variables, just the PATH given here, so the
    // caller's environment does not influence it.
    std::vector<std::string> command = {"env", "-i", "PATH=/usr/bin:/bin", "espeak-ng"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

} // namespace testsupport
