/*
 * Chooses which compute units the seven Kokoro stages run on, from a preset or an operating-system
 * release number. Two helpers build the assignments, and each named accessor hands out one shared
 * constant made on first use. fromPreset maps a preset to one of these and leaves the default case
 * to defaultUnits.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneComputeUnits.hpp"

#include <mutex>

#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor {

namespace {
using platform::MLComputeUnits;

constexpr KokoroAneComputeUnits uniformKokoroUnits(MLComputeUnits units) {
    return {units, units, units, units, units, units, units};
}

// Only the fifth and seventh positions take the tail units. Values are matched to fields by
// position and share one type, so reordering the struct's fields would compile and silently move
// stages to other units.
constexpr KokoroAneComputeUnits aneWithTail(MLComputeUnits tail) {
    constexpr auto ane = MLComputeUnits::cpuAndNeuralEngine;
    return {ane, ane, ane, ane, tail, ane, tail};
}
} // namespace

const KokoroAneComputeUnits& KokoroAneComputeUnits::aneTailGpu() {
    static const KokoroAneComputeUnits units = aneWithTail(MLComputeUnits::cpuAndGPU);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::aneTailCpu() {
    static const KokoroAneComputeUnits units = aneWithTail(MLComputeUnits::cpuOnly);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::allAne() {
    static const KokoroAneComputeUnits units = uniformKokoroUnits(MLComputeUnits::cpuAndNeuralEngine);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::cpuAndGpu() {
    static const KokoroAneComputeUnits units = uniformKokoroUnits(MLComputeUnits::cpuAndGPU);
    return units;
}

const KokoroAneComputeUnits& KokoroAneComputeUnits::cpuOnly() {
    static const KokoroAneComputeUnits units = uniformKokoroUnits(MLComputeUnits::cpuOnly);
    return units;
}

// Release 26 still gets the GPU tail; 27 is the first to get the CPU tail.
KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits(int operatingSystemMajorVersion) {
    return operatingSystemMajorVersion > 26 ? aneTailCpu() : aneTailGpu();
}

KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits() {
    static std::once_flag logged;
    // The notice is logged once per process, even when several threads ask for the default
    // together.
    std::call_once(logged, [] {
        AppLogger("KokoroAneComputeUnits")
            .info("No operating-system release number to compare with 26 on this system; "
                  "Kokoro stages take the units for release 26 and older (aneTailGpu)");
    });
    return defaultUnits(26);
}

KokoroAneComputeUnits KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset preset) {
    switch (preset) {
    case TtsComputeUnitPreset::default_: return defaultUnits();
    case TtsComputeUnitPreset::allAne: return allAne();
    case TtsComputeUnitPreset::cpuAndGpu: return cpuAndGpu();
    case TtsComputeUnitPreset::cpuOnly: return cpuOnly();
    case TtsComputeUnitPreset::aneTailGpu: return aneTailGpu();
    }
    // Reached only by a value outside the listed presets, such as one cast from an integer.
    return defaultUnits();
}

} // namespace halvenmoor
