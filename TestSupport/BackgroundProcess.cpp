/*
 * Starts a program with posix_spawn and keeps its process id, so that a test can wait for it to be
 * usable and end it later. The constructor turns the options into file actions and an environment
 * block, waitUntilReady polls both the child and the caller's own check, and stop ends and reaps
 * the child. The methods share pid_, where 0 means there is no child to signal or wait for.
 */
#include "TestSupport/BackgroundProcess.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport/RunCommand.hpp"

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace testsupport {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments, const Options& options) {
    if (arguments.empty()) throw std::runtime_error("no program to start");
    name_ = arguments[0];
    const auto program = findExecutable(name_);
    if (!program) throw std::runtime_error(name_ + " is not installed");
    std::vector<char*> argv, envp;
    // The pointers borrow from `arguments` and `options`, which outlive the posix_spawn call. The
    // casts are needed only because its signature takes char* and not const char*.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& variable : options.environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto output = [&](int descriptor, const std::filesystem::path& file) {
        if (file.empty())
            posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addopen(&actions, descriptor, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    };
    // Without an action for descriptor 0 the child inherits this process's standard input.
    if (!options.standardInput.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.standardInput.c_str(), O_RDONLY, 0);
    output(STDOUT_FILENO, options.standardOutput);
    output(STDERR_FILENO, options.standardError);
    // posix_spawn returns the error number itself, so the message below is built from `started`
    // and not from errno.
    const int started = ::posix_spawn(&pid_, program->c_str(), &actions, nullptr, argv.data(),
                                      options.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        pid_ = 0;
        throw std::runtime_error("could not start " + name_ + ": " + std::strerror(started));
    }
}

BackgroundProcess::~BackgroundProcess() { stop(); }

void BackgroundProcess::waitUntilReady(const std::function<bool()>& ready, const std::filesystem::path& log) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended.
        // Testing this before `ready` keeps a dead program from passing as ready because something
        // else answers.
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_)
            throw std::runtime_error(name_ + " ended at start; see " + log.string());
        if (ready()) return;
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error(name_ + " did not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void BackgroundProcess::stop() {
    // This guard matters beyond repeated calls: kill with pid 0 would signal this process's whole
    // group, the test included.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // Polls every 20 ms for up to 30 seconds. After SIGKILL the wait blocks, so the child is
    // reaped and leaves no zombie.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = 0;
}

} // namespace testsupport
