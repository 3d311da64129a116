#pragma once
// Memory figures and the signals that work holding large models listens to: memory is getting
// short (pressure stall information), and the power or thermal state changed. A test installs
// FakeSystemSignals and posts the signals by hand.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

enum class MemoryPressureLevel { normal, warning, critical };

/// The memory line of the kernel's pressure stall information: the share of the last ten seconds
/// in which some, or all, runnable tasks waited for memory (percent).
struct MemoryPressureStall {
    double someAvg10 = 0;
    double fullAvg10 = 0;

    bool operator==(const MemoryPressureStall&) const = default;

    /// Critical when all tasks stalled at least 10 % of the time, warning when some did at least
    /// 10 % of the time, else normal.
    MemoryPressureLevel level() const;
};

/// Reads a pressure file ("/proc/pressure/memory"); none when the kernel offers none.
std::optional<MemoryPressureStall> readMemoryPressure(const std::filesystem::path& file = "/proc/pressure/memory");

/// Bytes of memory that can be had without swapping: MemAvailable of a meminfo file; none when it
/// cannot be read.
std::optional<std::uint64_t> readAvailableMemory(const std::filesystem::path& file = "/proc/meminfo");

class SystemSignals {
public:
    struct Handlers {
        std::function<void(MemoryPressureLevel)> memoryPressure;
        std::function<void()> powerStateChanged;
        std::function<void()> thermalStateChanged;
    };

    virtual ~SystemSignals() = default;
    /// Registers handlers for the life of the process; they run on a background thread (the
    /// fake's: on the thread that posts).
    virtual void subscribe(Handlers handlers) = 0;

    /// The process's signals: the system's, unless a test installed its own.
    static std::shared_ptr<SystemSignals> current();
    static void setCurrent(std::shared_ptr<SystemSignals> signals);
};

/// Signals posted by hand, for tests.
class FakeSystemSignals final : public SystemSignals {
public:
    void subscribe(Handlers handlers) override;
    void postMemoryPressure(MemoryPressureLevel level);
    void postPowerStateChange();
    void postThermalStateChange();

private:
    std::vector<Handlers> snapshot();
    std::mutex mutex_;
    std::vector<Handlers> handlers_;
};

} // namespace platform
