/*
 * Gathers facts about the host from small text files under /etc, /proc and /sys, and from uname
 * and sysconf. The file parsers split each line at its separator, trim both sides and pick out the
 * keys they know. HostInfo::current joins several of these readings into one value, and a source
 * that cannot be read leaves its part absent, empty, zero or at a fallback. Nothing is cached or
 * shared, so the functions can be called in any order.
 */
#include "Platform/System/HostInfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace platform {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since substr throws when its start is npos.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Removes one pair of matching quotes. The size test keeps a lone quote character from being taken
// as both ends, and escapes inside the quotes stay as written.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Returns bytes, although the file counts in kilobytes: "VmRSS: 2048 kB" gives 2048 * 1024 =
// 2097152. The colon in the prefix keeps a longer field name from matching.
std::optional<std::uint64_t> statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        unsigned long long kilobytes = 0;
        // The conversion skips the blanks before the number and ignores the unit after it.
        if (std::sscanf(line.c_str() + prefix.size(), "%llu", &kilobytes) != 1) return std::nullopt;
        return static_cast<std::uint64_t>(kilobytes) * 1024;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> osReleaseName(const std::filesystem::path& file) {
    std::ifstream input(file);
    if (!input) return std::nullopt;
    // All pairs are collected before choosing, because PRETTY_NAME wins wherever it stands in the
    // file. A repeated key keeps its last value.
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(input, line)) {
        const auto equals = line.find('=');
        // An empty line has no '=', so the first test stops front() from being called on it.
        if (equals == std::string::npos || line.front() == '#') continue;
        values[trimmed(line.substr(0, equals))] = unquoted(trimmed(line.substr(equals + 1)));
    }
    if (const auto pretty = values.find("PRETTY_NAME"); pretty != values.end() && !pretty->second.empty())
        return pretty->second;
    if (const auto name = values.find("NAME"); name != values.end() && !name->second.empty()) {
        // NAME "Debian" with VERSION "12" gives "Debian 12"; without a version the name stands
        // alone.
        const auto version = values.find("VERSION");
        return version != values.end() && !version->second.empty() ? name->second + " " + version->second
                                                                   : name->second;
    }
    return std::nullopt;
}

std::optional<std::string> cpuModelName(const std::filesystem::path& file) {
    std::ifstream input(file);
    if (!input) return std::nullopt;
    std::string line;
    // Holds the first of the other keys while the scan goes on, since a later "model name" still
    // takes precedence.
    std::optional<std::string> fallback;
    while (std::getline(input, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto key = trimmed(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        if (value.empty()) continue;
        if (key == "model name") return value;
        if (!fallback && (key == "Hardware" || key == "Processor" || key == "cpu model")) fallback = value;
    }
    return fallback;
}

ProcessorFacts processorFacts(const std::filesystem::path& cpuinfo) {
    ProcessorFacts facts;
    std::ifstream input(cpuinfo);
    if (!input) return facts;
    // Threads of one core share a pair, so the set counts them once: four entries with the pairs
    // (0,0), (0,1), (0,0), (0,1) give 4 threads and 2 cores.
    std::set<std::pair<std::string, std::string>> cores;
    std::string physicalId;
    std::string line;
    while (std::getline(input, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto key = trimmed(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            ++facts.threads;
            // Each "processor" line begins a new entry; clearing the id keeps an entry without a
            // "physical id" from inheriting the previous one's. Within an entry, "physical id"
            // must come before "core id" to be part of the pair.
            physicalId.clear();
        } else if (key == "physical id") {
            physicalId = value;
        } else if (key == "core id") {
            cores.emplace(physicalId, value);
        } else if (key == "model name" && facts.brandString.empty()) {
            facts.brandString = value;
        } else if (key == "vendor_id" && facts.vendor.empty()) {
            facts.vendor = value;
        } else if (key == "cpu family" && facts.family.empty()) {
            facts.family = value;
        }
    }
    // Without core ids (ARM, some virtual machines) every thread is a core of its own.
    facts.cores = cores.empty() ? facts.threads : static_cast<int>(cores.size());
    return facts;
}

std::string hardwareModel(const std::filesystem::path& dmiProductName, const std::filesystem::path& deviceTreeModel) {
    for (const auto& file : {dmiProductName, deviceTreeModel}) {
        std::ifstream input(file, std::ios::binary);
        if (!input) continue;
        std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        // The device tree ends its text with a zero byte.
        text = trimmed(text.substr(0, text.find('\0')));
        // A file that opens but holds only blanks falls through to the next one.
        if (!text.empty()) return text;
    }
    return {};
}

HostInfo HostInfo::current() {
    HostInfo info;
    info.operatingSystem = osReleaseName("/etc/os-release").value_or(
        osReleaseName("/usr/lib/os-release").value_or("Linux"));
    utsname names{};
    // If uname fails, both strings stay empty.
    if (uname(&names) == 0) {
        info.kernelRelease = names.release;
        info.architecture = names.machine;
    }
    info.processorName = cpuModelName("/proc/cpuinfo");
    // sysconf returns -1 on failure, which max turns into 0.
    info.activeProcessorCount = static_cast<int>(std::max(0L, sysconf(_SC_NPROCESSORS_ONLN)));
    info.processorCount = static_cast<int>(std::max(0L, sysconf(_SC_NPROCESSORS_CONF)));
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A failed reading of either value leaves the memory at 0; both are widened to 64 bits before
    // the multiplication.
    if (pages > 0 && pageSize > 0)
        info.physicalMemoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return info;
}

std::optional<std::uint64_t> currentResidentMemoryBytes() { return statusKilobytes("VmRSS"); }
std::optional<std::uint64_t> peakResidentMemoryBytes() { return statusKilobytes("VmHWM"); }

std::string formatBinaryByteCount(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    // The first division moves to "KB" at index 0. At least one division happens because smaller
    // counts have already returned, and the limit of 5 keeps the index within the table.
    int unit = -1;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // One decimal below 100, none above, and no ".0".
    char text[32];
    const double rounded = std::round(value * 10) / 10;
    // The test uses the rounded value so that 99.96 prints as "100" and not "100.0"; 1536 bytes
    // become 1.5 and print as "1.5 KB".
    if (rounded >= 100 || rounded == std::floor(rounded)) {
        std::snprintf(text, sizeof text, "%.0f %s", std::round(value), units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", rounded, units[unit]);
    }
    return text;
}

} // namespace platform
