#pragma once
// The battery's charge as power saving reads it: running on a battery that is nearly empty.

#include <filesystem>

namespace platform {

/// The charge at or below which a discharging battery counts as low (percent).
inline constexpr int lowBatteryPercent = 20;

/// True when a battery under `sysRoot`/class/power_supply is discharging at or below
/// lowBatteryPercent and no mains or USB supply is online. Unreadable entries are passed over;
/// a machine without a battery is never on low battery.
bool isOnLowBattery(const std::filesystem::path& sysRoot = "/sys");

} // namespace platform
