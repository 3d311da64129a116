#pragma once
// The host in one line for diagnostics, the process's resident memory, and the library's
// resource bundle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor {

namespace SystemInfo {

/// Fixed at build time: this build runs neither on Apple silicon nor on an Intel Mac.
inline constexpr bool isAppleSilicon = false;
inline constexpr bool isIntelMac = false;

/// "<distribution> (kernel <release>), arch=<machine>, chip=<processor>, cores=<active>/<all>,
/// mem=<physical memory>, rosetta=false"; "UnknownChip" when the processor has no name.
std::string summary();
std::optional<std::uint64_t> currentResidentMemoryBytes();
std::optional<std::uint64_t> peakResidentMemoryBytes();
/// Logs "Host environment: " + summary() at info level, once per process whatever the logger.
void logOnce(const AppLogger& logger);

} // namespace SystemInfo

/// The folder "Halvenmoor_Halvenmoor.bundle" with the library's data files.
struct ResourceBundle {
    std::filesystem::path path;

    /// The file `name`.`extension` (or `name` without one) inside the bundle, when it exists.
    std::optional<std::filesystem::path> url(const std::string& name, const std::string& extension = {}) const;

    /// Found next to the running program, else in the source tree's resources; resolved once.
    /// Throws std::runtime_error "could not load resource bundle: from <first> or <second>".
    static const ResourceBundle& module();
    /// The first of the folders that exists. Throws std::runtime_error "could not load resource
    /// bundle: from <first> or <second> …" naming every place looked at.
    static ResourceBundle locate(const std::vector<std::filesystem::path>& candidates);
    /// The two places looked at, in order.
    static std::filesystem::path mainBundleLocation();
    static std::filesystem::path buildLocation();
};

} // namespace halvenmoor
