#pragma once
// A snapshot of what limits how hard the application may work (Low Power Mode, thermal state,
// available memory) and the decisions derived from it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/System/PowerState.hpp"

namespace vellacord {

enum class TaskPriority { utility, userInitiated };

struct PowerPolicy {
    bool lowPower = false;
    platform::ThermalState thermal = platform::ThermalState::nominal;
    std::uint64_t availableMemory = 0;

    bool operator==(const PowerPolicy&) const = default;

    /// Taken now from the process's power state and memory figures.
    static PowerPolicy current();
    /// Bytes of memory that can be had without paging; the physical memory when unreadable.
    static std::uint64_t availableMemoryBytes();

    bool constrained() const;
    /// 30 seconds when constrained, else 300.
    std::chrono::seconds modelIdleTimeout() const;
    TaskPriority jobPriority() const;
    std::optional<std::string> note() const;
    /// How many files may run at once, at least 1.
    int concurrency(int requested, std::uint64_t perFileBytes) const;
};

/// Runs `body` as a long job. Linux has no process activities that keep the system from
/// throttling a process, so the reason is only logged around the body.
template <class Body>
auto withJobActivity(const std::string& reason, Body&& body) -> decltype(body());

namespace detail {
void beginJobActivity(const std::string& reason);
void endJobActivity(const std::string& reason);
} // namespace detail

template <class Body>
auto withJobActivity(const std::string& reason, Body&& body) -> decltype(body()) {
    detail::beginJobActivity(reason);
    struct End {
        const std::string& reason;
        ~End() { detail::endJobActivity(reason); }
    } end{reason};
    return body();
}

} // namespace vellacord
