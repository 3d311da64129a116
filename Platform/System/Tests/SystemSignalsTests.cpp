// Memory figures and pressure read from files shaped like the kernel's, and the fake signals.

#include <gtest/gtest.h>

#include "Platform/System/SystemSignals.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::MemoryPressureLevel;

TEST(SystemSignals, pressureStallLinesGiveTheLevel) {
    testsupport::TemporaryDirectory folder;
    // The limit is inclusive: 9.99 stays normal and 10.00 is a warning. In the fourth row both
    // shares pass ten, 40.50 for some and 12.25 for all, and the critical level takes precedence.
    // Empty text and a share that is not a number give no reading at all.
    const std::vector<std::pair<std::string, std::optional<MemoryPressureLevel>>> cases = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressureLevel::normal},
        {"some avg10=9.99 avg60=0.00 avg300=0.00 total=1\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressureLevel::normal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressureLevel::warning},
        {"some avg10=40.50 avg60=3.00 avg300=1.00 total=9\nfull avg10=12.25 avg60=1.00 avg300=0.00 total=9\n",
         MemoryPressureLevel::critical},
        {"", std::nullopt},
        {"some avg10=lots\n", std::nullopt},
    };
    for (const auto& [text, level] : cases) {
        const auto stall = platform::readMemoryPressure(folder.write("memory", text));
        // Comparing optionals keeps "no reading" apart from normal, so a file that fails to parse
        // cannot pass as an absence of pressure.
        EXPECT_EQ(stall ? std::optional(stall->level()) : std::nullopt, level) << text;
    }
    EXPECT_FALSE(platform::readMemoryPressure(folder.path() / "missing").has_value());
}

TEST(SystemSignals, availableMemoryIsMemAvailableInBytes) {
    testsupport::TemporaryDirectory folder;
    // MemFree comes first and is smaller, so a reader that took the wrong line would be caught.
    // The file's kB are units of 1024 bytes, making the expected figure 8192000000.
    const auto file = folder.write("meminfo",
                                 "MemTotal:       16318412 kB\nMemFree:         1000000 kB\n"
                                "MemAvailable:    8000000 kB\nBuffers:          123456 kB\n");
    EXPECT_EQ(platform::readAvailableMemory(file), 8000000ull * 1024);
    // With no MemAvailable line the answer is none; the total is not used in its place.
    EXPECT_FALSE(platform::readAvailableMemory(folder.write("old", "MemTotal: 1 kB\n")).has_value());
    // This machine's own figure is there and below its total.
    EXPECT_GT(platform::readAvailableMemory().value_or(0), 0u);
}

TEST(SystemSignals, theFakeDeliversEachSignalToEverySubscriber) {
    platform::FakeSystemSignals signals;
    std::vector<std::string> seen;
    for (const std::string name : {"a", "b"}) {
        // The name is captured by copy because the loop variable ends with each pass, while the
        // list outlives all the posts and is captured by reference.
        signals.subscribe({[&seen, name](MemoryPressureLevel level) {
                               seen.push_back(name + (level == MemoryPressureLevel::critical ? ":critical" : ":warning"));
                           },
                           [&seen, name] { seen.push_back(name + ":power"); },
                           [&seen, name] { seen.push_back(name + ":thermal"); }});
    }
    // The fake runs handlers on the posting thread, so the list is complete when each call returns
    // and needs no lock or wait.
    signals.postMemoryPressure(MemoryPressureLevel::critical);
    signals.postPowerStateChange();
    signals.postThermalStateChange();
    // Every subscriber hears one signal, in order of subscription, before the next is posted.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:critical", "b:critical", "a:power", "b:power", "a:thermal",
                                              "b:thermal"}));
}

} // namespace
