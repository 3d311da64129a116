/*
 * Checks the one-line host summary, that it is logged once per process, and the lookup of the
 * resource bundle. The logging test runs in a child process and hands its count back as the exit
 * code, because the once-only state lasts as long as the process.
 */
#include "Halvenmoor/Host/SystemInfo.hpp"

#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <thread>

#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/System/HostInfo.hpp"

namespace halvenmoor {
namespace {

TEST(SystemInfoTest, TheHostLineNamesThisLinuxHost) {
    const auto host = platform::HostInfo::current();
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // Built from the same host data plus uname(), so the test holds on any Linux machine. A host
    // without a processor name shows as UnknownChip.
    const auto expected = host.operatingSystem + " (kernel " + names.release + "), arch=" + names.machine +
                          ", chip=" + host.processorName.value_or("UnknownChip") + ", cores=" +
                          std::to_string(host.activeProcessorCount) + "/" + std::to_string(host.processorCount) +
                          ", mem=" + platform::formatBinaryByteCount(host.physicalMemoryBytes) + ", rosetta=false";
    EXPECT_EQ(SystemInfo::summary(), expected);
    EXPECT_TRUE(SystemInfo::currentResidentMemoryBytes().has_value());
}

/// Exits with the number of "Host environment: " lines that many callers produced.
[[noreturn]] void logFromManyCallers() {
    testing::LogCapture log;
    std::vector<std::thread> callers;
    // Eight threads race for the single log line, each under its own category, so whichever wins
    // can be found by searching them all.
    for (int index = 0; index < 8; ++index)
        callers.emplace_back([index] { SystemInfo::logOnce(AppLogger("Caller" + std::to_string(index))); });
    for (auto& caller : callers) caller.join();
    // A call after the race must stay silent as well.
    SystemInfo::logOnce(AppLogger("Late"));
    int lines = 0;
    for (const auto& category : {"Caller0", "Caller1", "Caller2", "Caller3", "Caller4", "Caller5", "Caller6", "Caller7", "Late"})
        for (const auto& message : log.messages(category)) lines += message.rfind("Host environment: ", 0) == 0;
    std::exit(lines);
}

TEST(SystemInfoTest, TheHostIsLoggedOncePerProcessWhateverTheCallers) {
    // A fresh process, so that nothing was logged before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 1 stands for exactly one line: 0 would mean none was logged, and 2 or more a
    // repeat.
    EXPECT_EXIT(logFromManyCallers(), ::testing::ExitedWithCode(1), "");
}

TEST(SystemInfoTest, AMissingResourceBundleNamesBothPlaces) {
    testsupport::TemporaryDirectory dir;
    const auto beside = dir.path() / "bin" / "Halvenmoor_Halvenmoor.bundle";
    const auto source = dir.path() / "src" / "Halvenmoor_Halvenmoor.bundle";
    try {
        ResourceBundle::locate({beside, source});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "could not load resource bundle: from " + beside.string() + " or " + source.string());
    }
    std::filesystem::create_directories(source);
    // The first candidate is still missing here, so the second is used.
    EXPECT_EQ(ResourceBundle::locate({beside, source}).path, source);
    std::filesystem::create_directories(beside);
    // With both present, the earlier entry in the list wins.
    EXPECT_EQ(ResourceBundle::locate({beside, source}).path, beside);
}

} // namespace
} // namespace halvenmoor
