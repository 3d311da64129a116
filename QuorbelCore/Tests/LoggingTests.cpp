/*
 * Checks the process-wide logger: which messages pass, where they go and how values, memory and
 * timings become text. A message first has to pass the logger's own level. It then goes to the
 * callback if one is set, and otherwise to the platform log, which filters again by its own
 * minimum. Level and callback are shared by the whole process, so tests that change them hold a
 * LogCapture, whose destructor resets them. The check of the initial state runs in a process of
 * its own instead.
 */
#include "QuorbelCore/Utilities/Logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Logger.hpp"

namespace quorbel {
namespace {

// Collects what reaches the callback and what reaches the system log, and puts the shared
// logger back as a fresh process has it.
struct LogCapture {
    // Guards both vectors while messages are appended. The tests read them without it, so logging
    // must have finished by then.
    std::mutex mutex;
    std::vector<std::string> callback;
    std::vector<platform::LogEntry> system;

    // The platform minimum is lowered to debug so that an empty `system` is due to the logger and
    // not to the platform's filter. The logger's own level is left for the test to set.
    LogCapture() {
        platform::setMinimumLogLevel(platform::LogLevel::debug);
        platform::setLogSink([this](const platform::LogEntry& entry) {
            std::lock_guard guard(mutex);
            system.push_back(entry);
        });
    }
    void useCallback() {
        Logging::updateCallback([this](const std::string& message) {
            std::lock_guard guard(mutex);
            callback.push_back(message);
        });
    }
    // Both sinks hold `this`, so they must be removed before the vectors and the mutex go away.
    ~LogCapture() {
        Logging::updateCallback({});
        Logging::updateLogLevel(Logging::LogLevel::none);
        platform::setLogSink({});
        platform::setMinimumLogLevel(platform::LogLevel::defaultLevel);
    }
};

TEST(Logging, AFreshProcessLogsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, not a fork of this one
    // The count lives in the child process, so the result travels back as its exit code. The first
    // messages try the callback and the last one tries the system log, with no level set in either
    // case.
    EXPECT_EXIT(
        {
            int delivered = 0;
            Logging::updateCallback([&](const std::string&) { ++delivered; });
            Logging::error("lost");
            Logging::debug("lost");
            Logging::updateCallback({});
            platform::setLogSink([&](const platform::LogEntry&) { ++delivered; });
            Logging::error("lost");
            std::exit(delivered == 0 && !Logging::isLoggingEnabled() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Logging, FiltersByLevel) {
    struct Case {
        Logging::LogLevel level;
        std::vector<std::string> passing;
    };
    // The default type ranks with info: it passes at info and is dropped at error, while fault
    // still passes there.
    const std::vector<Case> cases = {
        {Logging::LogLevel::debug, {"debug", "info", "error", "fault", "default"}},
        {Logging::LogLevel::info, {"info", "error", "fault", "default"}},
        {Logging::LogLevel::error, {"error", "fault"}},
        {Logging::LogLevel::none, {}},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        capture.useCallback();
        Logging::updateLogLevel(c.level);
        Logging::debug("debug");
        Logging::info("info");
        Logging::error("error");
        Logging::shared().log(LogType::fault, {}, "fault");
        Logging::shared().log(LogType::defaultType, {}, "default");
        EXPECT_EQ(capture.callback, c.passing) << Logging::rawValue(c.level);
        // A callback replaces the system log rather than adding to it.
        EXPECT_TRUE(capture.system.empty());
        EXPECT_EQ(Logging::isLoggingEnabled(), c.level != Logging::LogLevel::none);
        // Asking about `none` gives the same answer as asking without a level. Asking about info
        // is true when the current level is debug or info.
        EXPECT_EQ(Logging::isLoggingEnabled(Logging::LogLevel::none), c.level != Logging::LogLevel::none);
        EXPECT_EQ(Logging::isLoggingEnabled(Logging::LogLevel::info),
                  c.level == Logging::LogLevel::debug || c.level == Logging::LogLevel::info);
    }
}

TEST(Logging, WithoutACallbackMessagesGoToTheSystemLog) {
    LogCapture capture;
    Logging::updateLogLevel(Logging::LogLevel::debug);
    capture.useCallback();
    Logging::info("to the callback");
    Logging::updateCallback({});
    Logging::error("to the system log");
    Logging::debug("debug entry");
    ASSERT_EQ(capture.callback, std::vector<std::string>{"to the callback"});
    ASSERT_EQ(capture.system.size(), 2u);
    EXPECT_EQ(capture.system[0].message, "to the system log");
    EXPECT_EQ(capture.system[0].level, platform::LogLevel::error);
    EXPECT_EQ(capture.system[0].category, "Quorbel");
    EXPECT_EQ(capture.system[0].subsystem, Logging::subsystem());
    EXPECT_FALSE(capture.system[0].subsystem.empty());
    EXPECT_EQ(capture.system[1].level, platform::LogLevel::debug);

    // A type the system log has not enabled is not written.
    capture.system.clear();
    // The logger's level is still debug, so the message passes there and it is the platform's
    // minimum that drops it.
    platform::setMinimumLogLevel(platform::LogLevel::error);
    Logging::info("dropped by the system log");
    EXPECT_TRUE(capture.system.empty());
}

TEST(Logging, JoinsValuesWithSeparatorAndTerminator) {
    LogCapture capture;
    capture.useCallback();
    Logging::updateLogLevel(Logging::LogLevel::debug);
    Logging::info("a", 1, 2.5);
    // Values are joined by a space with no ending unless a LogFormat says otherwise. A call
    // without values still delivers one empty message.
    Logging::info(LogFormat{",", "\n"}, "a", true, 3);
    Logging::info();
    Logging::info(LogFormat{"-", std::nullopt}, "only");
    EXPECT_EQ(capture.callback, (std::vector<std::string>{"a 1 2.5", "a,true,3\n", "", "only"}));
}

TEST(Logging, ACallbackMayLogAndChangeTheLevelWithoutBlocking) {
    LogCapture capture;
    Logging::updateLogLevel(Logging::LogLevel::debug);
    std::vector<std::string> seen;
    // The inner call comes while the outer message is being delivered, so holding the logger's
    // lock during the callback would block here. The new level applies at once, which is why the
    // later info message is dropped.
    Logging::updateCallback([&](const std::string& message) {
        seen.push_back(message);
        if (message == "outer") {
            Logging::updateLogLevel(Logging::LogLevel::error);
            Logging::error("inner");
        }
    });
    Logging::info("outer");
    Logging::info("dropped");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}

TEST(Logging, ReportsMemoryAndTimingLines) {
    // The division rounds down: 1572863 is one byte short of 1.5 MiB and gives 1.
    EXPECT_EQ(Logging::mebibytes(1572863), 1u);
    EXPECT_EQ(Logging::mebibytes(1048575), 0u);
    EXPECT_EQ(Logging::mebibytes(std::nullopt), 0u);
    EXPECT_GT(Logging::getMemoryUsage(), 0u);

    struct Case {
        double seconds, runs, total;
        std::string line;
    };
    // The first value is in seconds and the total in milliseconds: 0.5 s is 500 ms, half of 1000.
    // Zero runs give 0.00 per run instead of a division by zero, while a zero total prints `inf%`.
    const std::vector<Case> cases = {
        {0.5, 10, 1000, "  500.00 ms /     10 runs (   50.00 ms/run) 50.00%"},
        {0.0123, 0, 2000, "   12.30 ms /      0 runs (    0.00 ms/run)  0.61%"},
        {1, 1, 0, " 1000.00 ms /      1 runs ( 1000.00 ms/run)   inf%"},
    };
    for (const auto& c : cases) EXPECT_EQ(Logging::formatTimeWithPercentage(c.seconds, c.runs, c.total), c.line);

    LogCapture capture;
    capture.useCallback();
    Logging::updateLogLevel(Logging::LogLevel::debug);
    Logging::logCurrentMemoryUsage("loaded");
    ASSERT_EQ(capture.callback.size(), 1u);
    // The amount in the middle depends on the process, so just the start and the end of the line
    // are compared.
    EXPECT_EQ(capture.callback[0].rfind("loaded - Memory usage: ", 0), 0u);
    EXPECT_EQ(capture.callback[0].substr(capture.callback[0].size() - 3), " MB");
}

TEST(Logging, LevelsOrderAndReadFromRawValues) {
    EXPECT_TRUE(Logging::LogLevel::debug < Logging::LogLevel::info);
    EXPECT_TRUE(Logging::LogLevel::error < Logging::LogLevel::none);
    EXPECT_EQ(Logging::logLevelFromRawValue(2), Logging::LogLevel::info);
    // A number that stands for no level gives an empty result instead of an invalid enum value.
    for (const int raw : {0, 5, -1}) EXPECT_FALSE(Logging::logLevelFromRawValue(raw)) << raw;
}

} // namespace
} // namespace quorbel
