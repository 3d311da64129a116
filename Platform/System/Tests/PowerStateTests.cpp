/*
 * Builds small sysfs trees in temporary folders and checks the thermal state and low-power mode
 * that SystemPowerState derives from them. Each case gets a tree of its own, so no zone or profile
 * from one row can affect the next. The last test instead swaps the process-wide power state for a
 * fake and puts it back.
 */
#include "Platform/System/PowerState.hpp"

#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ThermalState;

// Parent folders are made first, since opening a stream does not create them. Empty contents still
// leave an existing, empty file, which is a different case from a missing one.
void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << contents;
}

struct Zone {
    std::string temperature;
    std::vector<std::pair<std::string, std::string>> trips; // type, millidegrees
};

// Trip points are numbered from 0, each as a pair of _type and _temp files sharing that number, as
// the kernel lays them out.
void writeZone(const std::filesystem::path& sys, int index, const Zone& zone) {
    const auto folder = sys / "class" / "thermal" / ("thermal_zone" + std::to_string(index));
    writeFile(folder / "temp", zone.temperature + "\n");
    for (std::size_t trip = 0; trip < zone.trips.size(); ++trip) {
        writeFile(folder / ("trip_point_" + std::to_string(trip) + "_type"), zone.trips[trip].first + "\n");
        writeFile(folder / ("trip_point_" + std::to_string(trip) + "_temp"), zone.trips[trip].second + "\n");
    }
}

TEST(PowerStateTest, ThermalStateComesFromTheHottestZoneAgainstItsTripPoints) {
    const std::vector<std::pair<std::string, std::string>> laptopTrips = {
        {"passive", "95000"}, {"hot", "105000"}, {"critical", "110000"}};
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        ThermalState expected;
    };
    // Temperatures are in millidegrees. 85000 lies exactly 10000 below the passive trip at 95000
    // and already counts as fair, so that bound is inclusive, as are the passive and hot trips
    // themselves. A zone without trips is judged by fixed temperatures, and a passive trip of 0
    // leaves 91000 with the same answer as no trips at all.
    const std::vector<Case> cases = {
        {"no zones", {}, ThermalState::nominal},
        {"cool", {{"45000", laptopTrips}}, ThermalState::nominal},
        {"within ten degrees of passive", {{"85000", laptopTrips}}, ThermalState::fair},
        {"at passive", {{"95000", laptopTrips}}, ThermalState::serious},
        {"at hot", {{"105000", laptopTrips}}, ThermalState::critical},
        {"no trips, warm", {{"81000", {}}}, ThermalState::fair},
        {"no trips, hot", {{"91000", {}}}, ThermalState::serious},
        {"no trips, very hot", {{"100000", {}}}, ThermalState::critical},
        {"hottest zone wins", {{"40000", laptopTrips}, {"96000", laptopTrips}}, ThermalState::serious},
        {"unreadable zone is passed over", {{"garbage", laptopTrips}, {"50000", {}}}, ThermalState::nominal},
        {"trip without a temperature is passed over", {{"91000", {{"passive", "0"}}}}, ThermalState::serious},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory sys;
        for (std::size_t i = 0; i < c.zones.size(); ++i) writeZone(sys.path(), static_cast<int>(i), c.zones[i]);
        EXPECT_EQ(platform::SystemPowerState(sys.path()).thermalState(), c.expected) << c.name;
    }
}

TEST(PowerStateTest, LowPowerModeFollowsThePlatformProfile) {
    // The profile is compared without its newline, and an empty file means the mode is off. These
    // trees hold no power supplies, so a battery cannot turn it on.
    const std::vector<std::pair<const char*, bool>> profiles = {
        {"low-power\n", true}, {"balanced\n", false}, {"performance\n", false}, {"", false}};
    for (const auto& [profile, expected] : profiles) {
        testsupport::TemporaryDirectory sys;
        writeFile(sys.path() / "firmware" / "acpi" / "platform_profile", profile);
        EXPECT_EQ(platform::SystemPowerState(sys.path()).isLowPowerModeEnabled(), expected) << profile;
    }
    // Neither a profile nor a supply exists here, which must also read as off.
    testsupport::TemporaryDirectory empty;
    EXPECT_FALSE(platform::SystemPowerState(empty.path()).isLowPowerModeEnabled());
}

TEST(PowerStateTest, AnInstalledFakeIsCurrentUntilRemoved) {
    const auto fake = std::make_shared<platform::FakePowerState>(true, ThermalState::critical);
    // The installed state is shared by the whole process; left in place, it would be seen by tests
    // that run later.
    platform::PowerState::setCurrent(fake);
    EXPECT_TRUE(platform::PowerState::current()->isLowPowerModeEnabled());
    // Changed through the test's own pointer and read back through current(), which shows that
    // both refer to one object.
    fake->setThermalState(ThermalState::fair);
    EXPECT_EQ(platform::PowerState::current()->thermalState(), ThermalState::fair);
    // Null removes the fake, after which current() supplies another object.
    platform::PowerState::setCurrent(nullptr);
    EXPECT_NE(platform::PowerState::current().get(), fake.get());
    // The running system answers without failing whatever its sysfs holds.
    (void)platform::PowerState::current()->thermalState();
}

} // namespace
