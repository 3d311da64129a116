/*
 * Takes a snapshot of power mode, heat and free memory and derives limits from it: how long an
 * idle model stays, job priority and how many files run together. Low Power Mode or a serious
 * thermal state overrides the other inputs. The decisions read only the snapshot, so a later
 * change needs a new one.
 */
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

#include <algorithm>

#include "Platform/Log/Logger.hpp"
#include "Platform/System/HostInfo.hpp"
#include "Platform/System/SystemSignals.hpp"

namespace vellacord {
namespace {

const platform::Logger& activityLog() {
    static const platform::Logger logger("llc.kestravine.vellacord", "PowerPolicy");
    return logger;
}

bool hot(platform::ThermalState state) {
    return state == platform::ThermalState::serious || state == platform::ThermalState::critical;
}

} // namespace

PowerPolicy PowerPolicy::current() {
    const auto state = platform::PowerState::current();
    return {state->isLowPowerModeEnabled(), state->thermalState(), availableMemoryBytes()};
}

std::uint64_t PowerPolicy::availableMemoryBytes() {
    if (const auto available = platform::readAvailableMemory()) return *available;
    return platform::HostInfo::current().physicalMemoryBytes;
}

bool PowerPolicy::constrained() const { return lowPower || hot(thermal); }

std::chrono::seconds PowerPolicy::modelIdleTimeout() const {
    return constrained() ? std::chrono::seconds(30) : std::chrono::seconds(300);
}

TaskPriority PowerPolicy::jobPriority() const {
    return constrained() ? TaskPriority::utility : TaskPriority::userInitiated;
}

std::optional<std::string> PowerPolicy::note() const {
    // When both limits apply, Low Power Mode is the one reported.
    if (lowPower) return "Low Power Mode is on, so Vellacord works on one file at a time.";
    if (hot(thermal)) return "This computer is hot, so Vellacord works on one file at a time.";
    return std::nullopt;
}

int PowerPolicy::concurrency(int requested, std::uint64_t perFileBytes) const {
    if (constrained()) return 1;
    // Raised to 1 before the cast, since a negative number would wrap to a huge unsigned one.
    const std::uint64_t wanted = requested < 1 ? 1 : static_cast<std::uint64_t>(requested);
    const std::uint64_t perFile = perFileBytes == 0 ? 1 : perFileBytes;
    const std::uint64_t half = availableMemory / 2;
    // Files may fill half the available memory: with 8 GB available and 1.5 GB per file, 2 fit,
    // even if 4 were requested.
    std::uint64_t count = perFile > half ? 1 : std::min(half / perFile, wanted);
    // A fair thermal state takes one file off, but never the last: 3 becomes 2, and 2 becomes 1.
    if (thermal == platform::ThermalState::fair) count = count >= 3 ? count - 1 : 1;
    return static_cast<int>(std::max<std::uint64_t>(count, 1));
}

namespace detail {
void beginJobActivity(const std::string& reason) { activityLog().debug("Begin activity: %s", reason.c_str()); }
void endJobActivity(const std::string& reason) { activityLog().debug("End activity: %s", reason.c_str()); }
} // namespace detail

} // namespace vellacord
