// Low battery read from power-supply trees shaped like the kernel's.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Platform/System/Battery.hpp"
#include "Platform/System/PowerState.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using Supply = std::map<std::string, std::string>;

// Each supply becomes a folder under class/power_supply with one file per attribute, so BAT0 with
// capacity 20 gives class/power_supply/BAT0/capacity holding "20" and a newline; the code under
// test has to cope with that newline.
std::filesystem::path makeTree(const std::filesystem::path& root, const std::map<std::string, Supply>& supplies) {
    for (const auto& [name, files] : supplies) {
        const auto folder = root / "class" / "power_supply" / name;
        std::filesystem::create_directories(folder);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything reads it.
        for (const auto& [file, value] : files) std::ofstream(folder / file) << value << "\n";
    }
    return root;
}

TEST(Battery, lowOnlyWhenDischargingAtOrBelowTwentyPercentWithoutMains) {
    struct Case {
        std::string name;
        std::map<std::string, Supply> supplies;
        bool low;
    };
    const Supply battery20 = {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}};
    // 20 and 21 stand on either side of the limit, and the two mains rows share one battery, so
    // only the online flag decides between them.
    const std::vector<Case> cases = {
        {"no supplies", {}, false},
        {"discharging at 20", {{"BAT0", battery20}}, true},
        {"discharging at 21", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "21"}}}}, false},
        {"charging at 5", {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "5"}}}}, false},
        {"mains online", {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", battery20}}, false},
        {"mains offline", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", battery20}}, true},
        {"unreadable capacity", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "?"}}}}, false},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory folder;
        const auto root = makeTree(folder.path(), c.supplies);
        EXPECT_EQ(platform::isOnLowBattery(root), c.low) << c.name;
        // The tree has no platform profile, so here the low-power answer can come only from the
        // battery.
        EXPECT_EQ(platform::SystemPowerState(root).isLowPowerModeEnabled(), c.low) << c.name;
    }
}

} // namespace
