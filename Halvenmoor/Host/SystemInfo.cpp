/*
 * Describes the host in one line and finds the library's resource folder on disk. Two pieces of
 * state last for the process: the flag that limits the description to one log entry, and the
 * bundle that module() resolves by handing locate() the place beside the program, then the one in
 * the source tree. Once resolved, the same bundle is returned to later callers.
 */
#include "Halvenmoor/Host/SystemInfo.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "Platform/System/HostInfo.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {
namespace SystemInfo {

std::string summary() {
    const auto host = platform::HostInfo::current();
    std::string line = host.operatingSystem;
    if (!host.kernelRelease.empty()) line += " (kernel " + host.kernelRelease + ")";
    line += ", arch=" + (host.architecture.empty() ? std::string("unknown") : host.architecture);
    line += ", chip=" + host.processorName.value_or("UnknownChip");
    line += ", cores=" + std::to_string(host.activeProcessorCount) + "/" + std::to_string(host.processorCount);
    line += ", mem=" + platform::formatBinaryByteCount(host.physicalMemoryBytes);
    // Nothing translates this process: it runs natively.
    line += ", rosetta=false";
    return line;
}

std::optional<std::uint64_t> currentResidentMemoryBytes() { return platform::currentResidentMemoryBytes(); }
std::optional<std::uint64_t> peakResidentMemoryBytes() { return platform::peakResidentMemoryBytes(); }

void logOnce(const AppLogger& logger) {
    static std::atomic<bool> didLog{false};
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together just one goes on to log.
    if (didLog.exchange(true)) return;
    logger.info("Host environment: " + summary());
}

} // namespace SystemInfo

namespace {
constexpr const char* bundleName = "Halvenmoor_Halvenmoor.bundle";
}

std::optional<fs::path> ResourceBundle::url(const std::string& name, const std::string& extension) const {
    const auto file = path / (extension.empty() ? name : name + "." + extension);
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    if (fs::is_regular_file(file, error)) return file;
    return std::nullopt;
}

fs::path ResourceBundle::mainBundleLocation() {
    std::error_code error;
    // The link names the running executable whatever the working directory is; the current
    // directory stands in when the link cannot be read.
    const auto program = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::current_path(error) : program.parent_path()) / bundleName;
}

fs::path ResourceBundle::buildLocation() {
    // Halvenmoor/Host/SystemInfo.cpp → Halvenmoor/Resources/<bundle>
    return fs::path(__FILE__).parent_path().parent_path() / "Resources" / bundleName;
}

const ResourceBundle& ResourceBundle::module() {
    // If locate() throws, the static stays uninitialised and the next call searches again.
    static const ResourceBundle bundle = locate({mainBundleLocation(), buildLocation()});
    return bundle;
}

ResourceBundle ResourceBundle::locate(const std::vector<fs::path>& candidates) {
    std::error_code error;
    std::string places;
    for (const auto& candidate : candidates) {
        if (fs::is_directory(candidate, error)) return ResourceBundle{candidate};
        places += (places.empty() ? "" : " or ") + candidate.string();
    }
    throw std::runtime_error("could not load resource bundle: from " + places);
}

} // namespace halvenmoor
