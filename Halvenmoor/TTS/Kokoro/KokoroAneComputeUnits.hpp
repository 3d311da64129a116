#pragma once
// On which processors each of the seven Kokoro stage models may run, with the named presets.
// The model store hands each stage's field to that stage's model configuration; here the
// choice is kept and logged, and every model runs on the CPU.

#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

struct KokoroAneComputeUnits {
    platform::MLComputeUnits albert;
    platform::MLComputeUnits postAlbert;
    platform::MLComputeUnits alignment;
    platform::MLComputeUnits prosody;
    platform::MLComputeUnits noise;
    platform::MLComputeUnits vocoder;
    platform::MLComputeUnits tail;

    /// Neural Engine everywhere except noise and tail, which take the GPU.
    static const KokoroAneComputeUnits& aneTailGpu();
    /// Neural Engine everywhere except noise and tail, which stay on the CPU.
    static const KokoroAneComputeUnits& aneTailCpu();
    /// CPU and Neural Engine for every stage.
    static const KokoroAneComputeUnits& allAne();
    static const KokoroAneComputeUnits& cpuAndGpu();
    static const KokoroAneComputeUnits& cpuOnly();
    /// The choice for the running system: aneTailCpu after operating-system release 26,
    /// aneTailGpu up to it. Linux has no such release number, so this is aneTailGpu (logged once).
    static KokoroAneComputeUnits defaultUnits();
    /// The units of a given release number (the rule behind defaultUnits()).
    static KokoroAneComputeUnits defaultUnits(int operatingSystemMajorVersion);
    /// The shared preset of the synthesis engines: default_ gives defaultUnits().
    static KokoroAneComputeUnits fromPreset(TtsComputeUnitPreset preset);

    /// The field of a stage.
    platform::MLComputeUnits operator[](KokoroAneStage stage) const { return stageField(*this, stage); }
    bool operator==(const KokoroAneComputeUnits&) const = default;
};

} // namespace halvenmoor
