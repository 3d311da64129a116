#include "VellacordCore/Redaction/EntityDetector.hpp"

#include <atomic>

#include "PIICore/OutboundShadrelDetector.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Lifetime/ProcessServices.hpp"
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

/// The holder and the queue its idle checks run on. Owned by the process's services: at the
/// end the model is let go and no further one is loaded (detection then runs on its rules).
struct HeldDetector {
    platform::SerialQueue idleQueue{"llc.kestravine.vellacord.entity-detector.idle"};
    std::atomic<bool> closed{false};
    IdleHolder<Detector> held{
        [this]() -> std::shared_ptr<const Detector> { return closed.load() ? nullptr : loadWithModel(); },
        [] { return std::chrono::steady_clock::now(); },
        [this](std::chrono::steady_clock::duration delay, std::function<void()> check) {
            idleQueue.asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), std::move(check));
        },
        [] { return std::chrono::steady_clock::duration(entityDetectorIdleTimeout(*platform::PowerState::current())); }};

    HeldDetector() {
        platform::ProcessServices::add(platform::ServiceStage::application, "identifier model", [this] {
            closed.store(true);
            held.release();
        });
    }
};

// Set once the holder exists, so releasing before any detection builds nothing.
std::atomic<bool> holderCreated{false};

IdleHolder<Detector>& holder() {
    static auto* instance = new HeldDetector();
    holderCreated.store(true);
    return instance->held;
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
