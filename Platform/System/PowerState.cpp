/*
 * Judges power saving and heat from sysfs, and hands out the source of these signals that the
 * process shares. SystemPowerState keeps only its root path and reads the files again on each
 * call, rating every thermal zone by itself and reporting the hottest rating. PowerState::current
 * prefers an installed state over a single system one; it and setCurrent take the same mutex.
 */
#include "Platform/System/PowerState.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/System/Battery.hpp"

namespace platform {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

// The whole line must be a number: "45000" is accepted, "45000 mC" and an empty line are not.
std::optional<long long> numberIn(const std::filesystem::path& file) {
    const auto line = firstLine(file);
    if (!line || line->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long value = std::stoll(*line, &used);
        if (used != line->size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ThermalState zoneState(const std::filesystem::path& zone) {
    const auto temperature = numberIn(zone / "temp");
    if (!temperature) return ThermalState::nominal;
    std::optional<long long> passive;
    std::optional<long long> hot;
    // Trip points are numbered from 0, so the first missing type file ends the scan; 64 bounds the
    // loop.
    for (int index = 0; index < 64; ++index) {
        const std::string prefix = "trip_point_" + std::to_string(index) + "_";
        const auto type = firstLine(zone / (prefix + "type"));
        if (!type) break;
        const auto trip = numberIn(zone / (prefix + "temp"));
        // A trip at zero or below is ignored, as nearly every temperature would otherwise exceed
        // it.
        if (!trip || *trip <= 0) continue;
        // Of several trips of one kind the lowest counts.
        if (*type == "passive") passive = passive ? std::min(*passive, *trip) : *trip;
        if (*type == "hot" || *type == "critical") hot = hot ? std::min(*hot, *trip) : *trip;
    }
    const long long t = *temperature;
    // The severest level is tested first, so a hot trip that lies below the passive one still
    // gives critical.
    if (t >= hot.value_or(100000)) return ThermalState::critical;
    const long long serious = passive.value_or(90000);
    if (t >= serious) return ThermalState::serious;
    // With a passive trip at 85000, fair begins at 75000 and serious at 85000.
    if (t >= (passive ? *passive - 10000 : 80000)) return ThermalState::fair;
    return ThermalState::nominal;
}

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const PowerState>& installed() {
    static std::shared_ptr<const PowerState> state;
    return state;
}

} // namespace

std::string_view rawValue(ThermalState state) {
    switch (state) {
    case ThermalState::nominal: return "nominal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
    }
    // Reached only by a value outside the enumerators.
    return "nominal";
}

std::shared_ptr<const PowerState> PowerState::current() {
    static const auto system = std::make_shared<const SystemPowerState>();
    std::lock_guard lock(currentMutex());
    // The pointer is copied while the lock is held, so a caller's state stays alive even if
    // setCurrent replaces it right after.
    if (const auto& state = installed()) return state;
    return system;
}

void PowerState::setCurrent(std::shared_ptr<const PowerState> state) {
    std::lock_guard lock(currentMutex());
    installed() = std::move(state);
}

SystemPowerState::SystemPowerState(std::filesystem::path sysRoot) : sysRoot_(std::move(sysRoot)) {}

bool SystemPowerState::isLowPowerModeEnabled() const {
    // The power-saver profile, or a nearly empty battery while unplugged.
    return firstLine(sysRoot_ / "firmware" / "acpi" / "platform_profile") == std::optional<std::string>("low-power") ||
           isOnLowBattery(sysRoot_);
}

ThermalState SystemPowerState::thermalState() const {
    ThermalState hottest = ThermalState::nominal;
    std::error_code error;
    const std::filesystem::path zones = sysRoot_ / "class" / "thermal";
    // A missing directory sets the error and skips the loop, which leaves nominal.
    for (std::filesystem::directory_iterator it(zones, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        // Relies on the enumerators being declared from coolest to hottest.
        hottest = std::max(hottest, zoneState(it->path()));
    }
    return hottest;
}

} // namespace platform
