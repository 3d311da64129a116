#pragma once
// The machine's power and thermal condition, as work that can wait (model unloading, batch
// widths) consults it: whether the user asked the system to save power, and how hot it runs.
// Read afresh on every call from /sys. Tests install a fake with PowerState::setCurrent.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

namespace platform {

/// How hot the machine runs, from cool to about to throttle hard.
enum class ThermalState { nominal, fair, serious, critical };

std::string_view rawValue(ThermalState state);

class PowerState {
public:
    virtual ~PowerState() = default;

    /// True when the user chose the power-saving profile.
    virtual bool isLowPowerModeEnabled() const = 0;
    virtual ThermalState thermalState() const = 0;

    /// The signals the process uses: the system's, unless a test installed its own.
    static std::shared_ptr<const PowerState> current();
    /// Installs `state` as current(); none puts the system's back.
    static void setCurrent(std::shared_ptr<const PowerState> state);
};

/// The signals of a sysfs tree ("/sys" on a running system).
///
/// Low Power Mode: the ACPI platform profile (firmware/acpi/platform_profile) reads "low-power",
/// which is what the desktop's power-saver setting selects.
/// A nearly empty battery while unplugged counts as well (see isOnLowBattery).
///
/// Thermal state: the hottest of the thermal zones (class/thermal/thermal_zone*/temp, in
/// millidegrees Celsius), against that zone's trip points: at or above a "hot" or "critical" trip
/// is critical, at or above a "passive" trip serious, within 10 °C of it fair. A zone without a
/// passive trip counts as serious from 90 °C and fair from 80 °C (critical at its hot or critical
/// trip, else from 100 °C). Unreadable zones are passed over; no zone is nominal.
class SystemPowerState final : public PowerState {
public:
    explicit SystemPowerState(std::filesystem::path sysRoot = "/sys");

    bool isLowPowerModeEnabled() const override;
    ThermalState thermalState() const override;

private:
    std::filesystem::path sysRoot_;
};

/// Signals set by hand, for tests.
class FakePowerState final : public PowerState {
public:
    explicit FakePowerState(bool lowPower = false, ThermalState thermal = ThermalState::nominal)
        : lowPower_(lowPower), thermal_(thermal) {}

    bool isLowPowerModeEnabled() const override { return lowPower_.load(); }
    ThermalState thermalState() const override { return thermal_.load(); }
    void setLowPowerModeEnabled(bool enabled) { lowPower_.store(enabled); }
    void setThermalState(ThermalState state) { thermal_.store(state); }

private:
    std::atomic<bool> lowPower_;
    std::atomic<ThermalState> thermal_;
};

} // namespace platform
