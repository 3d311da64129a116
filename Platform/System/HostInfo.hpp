#pragma once
// What the host is: operating system and kernel, processor, memory, and how much memory this
// process holds. Readings that the system does not give are absent, never guessed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <set>
#include <utility>

namespace platform {

struct HostInfo {
    /// The distribution's name with its version ("Debian GNU/Linux 12 (bookworm)"), from
    /// os-release; "Linux" when there is none.
    std::string operatingSystem;
    /// The kernel's release ("6.1.0-18-amd64").
    std::string kernelRelease;
    /// The machine's architecture ("x86_64", "aarch64").
    std::string architecture;
    /// The processor's model name, when the system names one.
    std::optional<std::string> processorName;
    int activeProcessorCount = 0;
    int processorCount = 0;
    std::uint64_t physicalMemoryBytes = 0;

    bool operator==(const HostInfo&) const = default;

    /// Reads the running host.
    static HostInfo current();
};

/// The pretty name of an os-release file (PRETTY_NAME, else NAME and VERSION), if any.
std::optional<std::string> osReleaseName(const std::filesystem::path& file);
/// The first "model name" (or "Hardware"/"Processor" on ARM) of a cpuinfo file, if any.
std::optional<std::string> cpuModelName(const std::filesystem::path& file);

/// What a cpuinfo file tells of the processor: its brand ("model name"), vendor ("vendor_id"),
/// family ("cpu family"), physical cores (distinct physical and core id pairs) and hardware
/// threads ("processor" entries). What the file lacks is empty or 0.
struct ProcessorFacts {
    std::string brandString;
    std::string vendor;
    std::string family;
    int cores = 0;
    int threads = 0;
    bool operator==(const ProcessorFacts&) const = default;
};
ProcessorFacts processorFacts(const std::filesystem::path& cpuinfo = "/proc/cpuinfo");

/// The machine's model: the DMI product name, else the device-tree model; empty when the system
/// names neither.
std::string hardwareModel(const std::filesystem::path& dmiProductName = "/sys/class/dmi/id/product_name",
                          const std::filesystem::path& deviceTreeModel = "/proc/device-tree/model");

/// The process's resident memory now and at its peak, from /proc/self/status.
std::optional<std::uint64_t> currentResidentMemoryBytes();
std::optional<std::uint64_t> peakResidentMemoryBytes();

/// A byte count in 1024-based units, as a person reads it: "512 bytes", "1.5 KB", "16 GB".
std::string formatBinaryByteCount(std::uint64_t bytes);

} // namespace platform
