/*
 * Checks how log calls reach two outputs: the platform log, observed through a sink, and a mirror
 * line on standard error for warnings and worse. The logger's minimum level, its mirror switch and
 * its default subsystem are process-wide, so the fixture sets them to known values before and
 * after each test. A capture object redirects standard error to a temporary file while it collects
 * the sink's entries. Tests set the levels, create the capture, log, and then read the file, which
 * also ends the redirection.
 */
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <vector>

namespace {

using halvenmoor::AppLogger;
using Level = AppLogger::Level;

/// Points file descriptor 2 at a file for the scope, and collects what the platform log received.
class LogCapture {
public:
    // path_ is built from dir_, which works because dir_ is declared first and members are
    // initialised in declaration order.
    LogCapture() : path_(dir_ / "stderr.txt") {
        // The duplicate keeps the original standard error open after descriptor 2 is pointed at
        // the file; without it there would be nothing to go back to.
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        // The sink holds this, so the capture must stay at its address until the destructor
        // replaces the sink.
        platform::setLogSink([this](const platform::LogEntry& entry) { entries.push_back(entry); });
    }
    // Both undo steps run before the members are destroyed, so the sink that refers to entries is
    // replaced while entries still exists.
    ~LogCapture() {
        restore();
        platform::setLogSink({});
    }
    // Ends the redirection before reading, so call it after the last log call of interest. Later
    // mirror lines go to the real standard error, while the sink keeps collecting entries.
    std::string standardError() {
        restore();
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<platform::LogEntry> entries;

private:
    // Runs twice when a test has read the output: once from standardError and again from the
    // destructor. Setting saved_ to -1 turns the second call into a no-op, so a closed descriptor
    // is not used again.
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    testsupport::TemporaryDirectory dir_;
    std::filesystem::path path_;
    int saved_ = -1;
};

/// Puts the process-wide settings back to their starting values around each test; the platform
/// log takes every level, whatever VELLACORD_LOG_LEVEL says.
class AppLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        platform::setMinimumLogLevel(platform::LogLevel::debug);
    }
    void TearDown() override {
        reset();
        platform::setMinimumLogLevel(platformLevel);
    }
    // Initialised when the test object is constructed, which happens before SetUp changes the
    // level, so TearDown can put the earlier value back.
    const platform::LogLevel platformLevel = platform::minimumLogLevel();
    static void reset() {
        AppLogger::setMinimumLevel(Level::debug);
        AppLogger::setMirrorsToConsole(true);
        AppLogger::setDefaultSubsystem("com.dravenholt");
    }
};

TEST_F(AppLoggerTest, StartsAtDebugMirroringToTheConsole) {
    EXPECT_EQ(AppLogger::minimumLevel(), Level::debug);
    EXPECT_TRUE(AppLogger::mirrorsToConsole());
    EXPECT_EQ(AppLogger::defaultSubsystem(), "com.dravenholt");
}

TEST_F(AppLoggerTest, RoutesEachLevelToTheLogAndMirrorsWarningsAndWorse) {
    struct Case {
        Level minimum;
        bool mirrors;
        Level level;
        bool inLog;
        std::optional<platform::LogLevel> logType;
        std::string mirrorLabel; // empty: nothing on standard error
    };
    // The minimum level filters both outputs, whereas the mirror switch silences standard error
    // alone. The platform has no separate warning type here, so warning is logged as error, and
    // notice maps to the default level. Levels below warning reach the log but have no mirror
    // label.
    const std::vector<Case> cases{
        {Level::debug, true, Level::debug, true, platform::LogLevel::debug, ""},
        {Level::debug, true, Level::info, true, platform::LogLevel::info, ""},
        {Level::info, true, Level::debug, false, std::nullopt, ""},
        {Level::debug, true, Level::notice, true, platform::LogLevel::defaultLevel, ""},
        {Level::debug, true, Level::warning, true, platform::LogLevel::error, "WARN"},
        {Level::debug, true, Level::error, true, platform::LogLevel::error, "ERROR"},
        {Level::debug, true, Level::fault, true, platform::LogLevel::fault, "FAULT"},
        {Level::error, true, Level::warning, false, std::nullopt, ""},
        {Level::error, true, Level::error, true, platform::LogLevel::error, "ERROR"},
        {Level::error, true, Level::fault, true, platform::LogLevel::fault, "FAULT"},
        {Level::debug, false, Level::fault, true, platform::LogLevel::fault, ""},
        {Level::debug, false, Level::warning, true, platform::LogLevel::error, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "minimum " << halvenmoor::rawValue(c.minimum) << " mirrors " << c.mirrors
                                        << " level " << halvenmoor::rawValue(c.level));
        AppLogger::setMinimumLevel(c.minimum);
        AppLogger::setMirrorsToConsole(c.mirrors);
        // A new capture in each round starts with no entries and an empty file.
        LogCapture capture;
        AppLogger("ASR").log(c.level, "decoded 12 tokens");
        const auto mirrored = capture.standardError();
        if (c.inLog) {
            // An assertion and not an expectation, because the lines below index the first entry.
            // Rows with inLog set also have a logType, so it can be dereferenced.
            ASSERT_EQ(capture.entries.size(), 1u);
            EXPECT_EQ(capture.entries[0].level, *c.logType);
            EXPECT_EQ(capture.entries[0].subsystem, "com.dravenholt");
            EXPECT_EQ(capture.entries[0].category, "ASR");
            EXPECT_EQ(capture.entries[0].message, "decoded 12 tokens");
        } else {
            EXPECT_TRUE(capture.entries.empty());
        }
        if (c.mirrorLabel.empty()) {
            EXPECT_EQ(mirrored, "");
        } else {
            // The time cannot be predicted, so its shape is matched instead. The pattern has to
            // cover the whole output, which means a second line would fail too.
            const std::regex line("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] \\[" + c.mirrorLabel +
                                  "\\] \\[Halvenmoor\\.ASR\\] decoded 12 tokens\n");
            EXPECT_TRUE(std::regex_match(mirrored, line)) << mirrored;
        }
    }
}

TEST_F(AppLoggerTest, MirrorLineKeepsCategoriesAndEmptyMessagesAsTheyAre) {
    LogCapture capture;
    AppLogger("LS-EEND Model").warning("");
    AppLogger("LS-EEND Model").error("frame 7 dropped");
    const auto mirrored = capture.standardError();
    // A time such as 10:11:12.013 has 12 characters. The category keeps its hyphen and space, and
    // an empty message still leaves the space after the last bracket.
    const std::regex lines("\\[[0-9:.]{12}\\] \\[WARN\\] \\[Halvenmoor\\.LS-EEND Model\\] \n"
                           "\\[[0-9:.]{12}\\] \\[ERROR\\] \\[Halvenmoor\\.LS-EEND Model\\] frame 7 dropped\n");
    EXPECT_TRUE(std::regex_match(mirrored, lines)) << mirrored;
    // The formatter itself handles any level: notice gets a line here although log does not mirror
    // it.
    EXPECT_EQ(AppLogger::mirrorLine("10:11:12.013", Level::notice, "TDT", "x"), "[10:11:12.013] [NOTICE] [Halvenmoor.TDT] x\n");
}

TEST_F(AppLoggerTest, MirrorsEvenWhenThePlatformLogLeavesTheTypeOut) {
    // Warnings go to the platform as error, which is below fault, so the platform drops the entry.
    // The mirror line still appears, as the platform's minimum has no say in it.
    platform::setMinimumLogLevel(platform::LogLevel::fault);
    LogCapture capture;
    AppLogger("VadManager").warning("chunk skipped");
    const auto mirrored = capture.standardError();
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_NE(mirrored.find("[WARN] [Halvenmoor.VadManager] chunk skipped\n"), std::string::npos) << mirrored;
}

TEST_F(AppLoggerTest, LevelsHaveRawValuesZeroToFiveInOrder) {
    const Level levels[] = {Level::debug, Level::info, Level::notice, Level::warning, Level::error, Level::fault};
    const char* labels[] = {"DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "FAULT"};
    for (int raw = 0; raw <= 5; ++raw) {
        EXPECT_EQ(halvenmoor::fromRawValue<Level>(raw), levels[raw]);
        EXPECT_EQ(halvenmoor::rawValue(levels[raw]), raw);
        EXPECT_STREQ(halvenmoor::mirrorLabel(levels[raw]), labels[raw]);
    }
    // Values just outside 0 to 5 give no level at all; they are not clamped to the nearest one.
    EXPECT_EQ(halvenmoor::fromRawValue<Level>(6), std::nullopt);
    EXPECT_EQ(halvenmoor::fromRawValue<Level>(-1), std::nullopt);
    EXPECT_TRUE(Level::warning > Level::notice);
    EXPECT_TRUE(Level::debug <= Level::debug);
    EXPECT_FALSE(Level::fault < Level::error);
}

TEST_F(AppLoggerTest, DefaultSubsystemIsReadOnceAtConstruction) {
    // This logger keeps the subsystem that was the default when it was made, so a later change
    // affects new loggers and not existing ones.
    const AppLogger before("VadManager");
    AppLogger::setDefaultSubsystem("org.example.audio");
    const AppLogger after("VadManager");
    // A subsystem passed in is used as it is, whatever the default says at that moment.
    const AppLogger explicitOne("com.halvenmoor.tts", "G2PModel");
    EXPECT_EQ(before.subsystem(), "com.dravenholt");
    EXPECT_EQ(after.subsystem(), "org.example.audio");
    EXPECT_EQ(explicitOne.subsystem(), "com.halvenmoor.tts");
    EXPECT_EQ(explicitOne.category(), "G2PModel");
    EXPECT_EQ(after.osLogger().subsystem(), "org.example.audio");
}

} // namespace
