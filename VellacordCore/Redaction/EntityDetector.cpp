#include "VellacordCore/Redaction/EntityDetector.hpp"

#include <atomic>

#include "PIICore/OutboundShadrelDetector.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/System/PowerState.hpp"
#include "VellacordCore/Redaction/IdleHolder.hpp"

namespace vellacord {

namespace {

using Detector = pii::OutboundShadrelDetector;

std::shared_ptr<const Detector> loadWithModel() {
    auto detector = std::make_shared<const Detector>(Detector::withModelIfAvailable(std::nullopt, entityDetectorMinScore));
    // Only a detector with its model is worth holding; without one the next use looks again.
    return detector->hasModel() ? detector : nullptr;
}

// Set once the holder exists, so releasing before any detection builds nothing.
std::atomic<bool> holderCreated{false};

IdleHolder<Detector>& holder() {
    static platform::SerialQueue idleQueue("llc.kestravine.vellacord.entity-detector.idle");
    static IdleHolder<Detector> held(
        loadWithModel, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::steady_clock::duration delay, std::function<void()> check) {
            idleQueue.asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), std::move(check));
        },
        [] { return std::chrono::steady_clock::duration(entityDetectorIdleTimeout(*platform::PowerState::current())); });
    holderCreated.store(true);
    return held;
}

} // namespace

std::shared_ptr<const Detector> sharedEntityDetector() {
    if (auto detector = holder().get()) return detector;
    static const auto rulesOnly = std::make_shared<const Detector>(Detector::rulesOnly());
    return rulesOnly;
}

void releaseSharedEntityDetector() {
    if (holderCreated.load()) holder().release();
}

std::chrono::seconds entityDetectorIdleTimeout(const platform::PowerState& power) {
    const auto thermal = power.thermalState();
    if (power.isLowPowerModeEnabled() || thermal == platform::ThermalState::serious ||
        thermal == platform::ThermalState::critical)
        return std::chrono::seconds(60);
    return std::chrono::seconds(600);
}

} // namespace vellacord
