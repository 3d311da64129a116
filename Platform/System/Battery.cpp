/*
 * Walks the power supplies of a sysfs tree and classifies each by its type file. An online mains
 * or USB supply settles the answer at once, while a low battery is only remembered until the walk
 * ends, because the directory order is unspecified.
 */
#include "Platform/System/Battery.hpp"

#include <fstream>
#include <optional>
#include <string>

namespace platform {
namespace {

std::optional<std::string> readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

} // namespace

bool isOnLowBattery(const std::filesystem::path& sysRoot) {
    bool lowBattery = false;
    std::error_code error;
    // The error_code overloads end the loop on a missing directory instead of throwing.
    for (std::filesystem::directory_iterator it(sysRoot / "class" / "power_supply", error), end; !error && it != end;
         it.increment(error)) {
        const auto type = readLine(it->path() / "type");
        if (!type) continue;
        if (*type == "Mains" || *type == "USB") {
            if (readLine(it->path() / "online") == std::optional<std::string>("1")) return false;
            continue;
        }
        if (*type != "Battery" || readLine(it->path() / "status") != std::optional<std::string>("Discharging")) continue;
        const auto capacity = readLine(it->path() / "capacity");
        if (!capacity) continue;
        try {
            // With a limit of 20, "20" counts and "21" does not; stoi throws on text without a
            // number, which passes the battery over.
            if (std::stoi(*capacity) <= lowBatteryPercent) lowBattery = true;
        } catch (const std::exception&) {
        }
    }
    return lowBattery;
}

} // namespace platform
