/*
 * Runs small system programs through runCommand and compares the exit status, signal, timeout flag
 * and captured streams with known values. Input, working folder and time limit are set in
 * CommandOptions before the call. A program that starts and then fails is described by the
 * returned result, whereas one that cannot be started raises std::runtime_error.
 */
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::CommandOptions;
using testsupport::runCommand;

TEST(RunCommand, ReportsExitStatusAndOutput) {
    EXPECT_EQ(runCommand({"/bin/true"}).exitStatus, 0);
    EXPECT_TRUE(runCommand({"/bin/true"}).succeeded());
    const auto failed = runCommand({"/bin/false"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_FALSE(failed.succeeded());

    // Looked up on PATH; arguments reach the program verbatim, with no shell to expand them.
    const auto echoed = runCommand({"echo", "a  b", "$HOME", ";", "*", "'q'"});
    EXPECT_EQ(echoed.exitStatus, 0);
    EXPECT_EQ(echoed.standardOutput, "a  b $HOME ; * 'q'\n");
    EXPECT_EQ(echoed.standardError, "");

    const auto mixed = runCommand({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(mixed.exitStatus, 3);
    EXPECT_EQ(mixed.standardOutput, "out\n");
    EXPECT_EQ(mixed.standardError, "err\n");
    // The summary joins the status with the captured error text and keeps its newline.
    EXPECT_EQ(mixed.summary(), "exit status 3: err\n");
}

// tee copies 3 << 20 = 3145728 bytes to standard error while wc counts the same bytes. Sending the
// whole input before reading would hang: tee blocks on its full error pipe and stops taking input.
TEST(RunCommand, FeedsInputAndDrainsLargeOutputOnBothStreams) {
    CommandOptions options;
    options.standardInput = std::string(3 << 20, 'i');
    // Both streams far beyond a pipe's buffer, written while input still arrives.
    const auto result = runCommand({"sh", "-c", "tee /dev/stderr | wc -c"}, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, std::to_string(3 << 20) + "\n");
    EXPECT_EQ(result.standardError.size(), 3u << 20);

    // A program that exits without reading its input is no crash.
    EXPECT_EQ(runCommand({"/bin/true"}, options).exitStatus, 0);
    // Without input, standard input is at its end at once.
    EXPECT_EQ(runCommand({"cat"}).standardOutput, "");
}

TEST(RunCommand, RunsInTheGivenFolder) {
    testsupport::TemporaryDirectory folder;
    CommandOptions options;
    options.workingDirectory = folder.path();
    const auto result = runCommand({"pwd", "-P"}, options);
    // Both sides resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(result.standardOutput, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(RunCommand, KillsOnTimeoutAndReportsSignals) {
    CommandOptions options;
    options.timeout = 200ms;
    const auto slow = runCommand({"sleep", "30"}, options);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.signal, SIGKILL);
    // A process ended by a signal has no exit code, so the status is -1.
    EXPECT_EQ(slow.exitStatus, -1);

    // Closing its output does not let a program outlive the limit.
    const auto quiet = runCommand({"sh", "-c", "exec >&- 2>&-; sleep 30"}, options);
    // Both output pipes end at once here, so the limit must also cover the wait for the process
    // itself.
    EXPECT_TRUE(quiet.timedOut);

    // The inner shell expands $$ to its own process id. Death by a signal must not be mistaken for
    // a timeout.
    const auto killed = runCommand({"sh", "-c", "kill -TERM $$"});
    EXPECT_FALSE(killed.timedOut);
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_FALSE(killed.succeeded());
}

TEST(RunCommand, RefusesWhatCannotStart) {
    EXPECT_THROW(runCommand({}), std::runtime_error);
    try {
        runCommand({"vellacord-no-such-program"});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "could not start vellacord-no-such-program: No such file or directory");
    }
    EXPECT_TRUE(testsupport::findExecutable("sh"));
    // A path with a slash comes back unchanged, while a bare name is searched for.
    EXPECT_EQ(testsupport::findExecutable("/bin/true"), std::filesystem::path("/bin/true"));
    EXPECT_FALSE(testsupport::findExecutable("vellacord-no-such-program"));
}
