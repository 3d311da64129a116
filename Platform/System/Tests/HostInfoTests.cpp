/*
 * Checks the host facts in two ways: against the running system, where only uname and relations
 * between figures can be asserted, and against small files written to a temporary folder, where
 * exact results are known. The file-based tests pass paths to the readers, so they give the same
 * answer on any machine. Missing files are covered too and must give an empty result, not a
 * failure.
 */
#include "Platform/System/HostInfo.hpp"

#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fstream>
#include <vector>

namespace {

TEST(HostInfoTest, NamesTheRunningHostAsTheSystemReportsIt) {
    const auto info = platform::HostInfo::current();
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(info.kernelRelease, names.release);
    EXPECT_EQ(info.architecture, names.machine);
    // The expected name uses the same fallback as the host info: plain "Linux" when the release
    // file names nothing.
    EXPECT_EQ(info.operatingSystem, platform::osReleaseName("/etc/os-release").value_or("Linux"));
    EXPECT_GE(info.processorCount, info.activeProcessorCount);
    EXPECT_GE(info.activeProcessorCount, 1);
    EXPECT_GT(info.physicalMemoryBytes, 0u);

    const auto current = platform::currentResidentMemoryBytes();
    // The peak is read after the current figure, so it covers that moment; in the other order,
    // memory growing between the two calls could make the current figure the larger.
    const auto peak = platform::peakResidentMemoryBytes();
    // An assertion that stops the test, because the lines below dereference both optionals.
    ASSERT_TRUE(current && peak);
    EXPECT_GT(*current, 0u);
    EXPECT_GE(*peak, *current);
}

TEST(HostInfoTest, ReadsDistributionAndProcessorFiles) {
    testsupport::TemporaryDirectory folder;
    struct Case {
        std::string osRelease;
        std::optional<std::string> name;
    };
    // PRETTY_NAME wins over NAME, NAME and VERSION are otherwise joined with a space, and quotes
    // of either kind are dropped.
    const std::vector<Case> cases = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION='40 (Workstation)'\n", "Fedora 40 (Workstation)"},
        {"# nothing useful\nID=x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto file = folder.write("os-release", c.osRelease);
        EXPECT_EQ(platform::osReleaseName(file), c.name) << c.osRelease;
    }
    EXPECT_FALSE(platform::osReleaseName(folder / "missing"));

    const auto x86 = folder.write("cpuinfo-x86", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n");
    const auto arm = folder.write("cpuinfo-arm", "processor\t: 0\nBogoMIPS\t: 48.00\n\nHardware\t: BCM2835\n");
    const auto bare = folder.write("cpuinfo-bare", "processor\t: 0\n");
    EXPECT_EQ(platform::cpuModelName(x86), "Intel(R) Xeon(R) CPU @ 2.20GHz");
    // Without a "model name" line the "Hardware" line serves as the name; with neither there is no
    // name.
    EXPECT_EQ(platform::cpuModelName(arm), "BCM2835");
    EXPECT_FALSE(platform::cpuModelName(bare));
}

TEST(HostInfoTest, ReadsProcessorFactsAndTheMachineModel) {
    testsupport::TemporaryDirectory folder;
    // Two packages of two cores, each core with two threads.
    std::string smt;
    // Processors 0 to 3 get package 0 and 4 to 7 package 1, while core ids run 0, 1, 0, 1 in both.
    // Cores must therefore be counted as pairs of package and core: that gives 4, where core ids
    // alone would give 2.
    for (int cpu = 0; cpu < 8; ++cpu)
        smt += "processor\t: " + std::to_string(cpu) + "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
               "model name\t: Intel(R) Xeon(R)\nphysical id\t: " + std::to_string(cpu / 4) +
               "\ncore id\t\t: " + std::to_string(cpu % 2) + "\n\n";
    struct Case {
        std::string name;
        std::string cpuinfo;
        platform::ProcessorFacts facts;
    };
    // The last two numbers are cores and logical processors; with no package or core ids, as in
    // the arm row, each processor counts as a core.
    const std::vector<Case> cases = {
        {"smt", smt, {"Intel(R) Xeon(R)", "GenuineIntel", "6", 4, 8}},
        {"arm", "processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\nBogoMIPS\t: 48.00\n", {"", "", "", 2, 2}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::processorFacts(folder.write("cpuinfo-" + c.name, c.cpuinfo)), c.facts) << c.name;
    EXPECT_EQ(platform::processorFacts(folder / "missing"), platform::ProcessorFacts{});

    const auto dmi = folder.write("product_name", "ThinkPad X1 Carbon\n");
    // The explicit length of 23 keeps the closing NUL after the 22 visible characters, which the
    // result must not contain.
    const auto tree = folder.write("model", std::string("Raspberry Pi 4 Model B\0", 23));
    EXPECT_EQ(platform::hardwareModel(dmi, tree), "ThinkPad X1 Carbon");
    EXPECT_EQ(platform::hardwareModel(folder / "none", tree), "Raspberry Pi 4 Model B");
    EXPECT_EQ(platform::hardwareModel(folder / "none", folder / "none either"), "");
}

TEST(HostInfoTest, ByteCountsReadInBinaryUnits) {
    // Units step by 1024, so 1536 bytes is 1.5 KB; whole amounts show no decimals, and exactly one
    // byte takes the singular.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1536, "1.5 KB"},
        {16ull << 30, "16 GB"},
        {static_cast<std::uint64_t>(23.4 * (1ull << 30)), "23.4 GB"},
        {200ull << 20, "200 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(platform::formatBinaryByteCount(bytes), text) << bytes;
}

} // namespace
