#pragma once
// The eleven Whisper model sizes, and the compute units each of the three models asks for.

#include <string>
#include <vector>

#include "Platform/ML/MLModelConfiguration.hpp"

namespace ostrivox {

enum class ModelVariant { tiny, tinyEn, base, baseEn, small, smallEn, medium, mediumEn, large, largev2, largev3 };

/// The eleven sizes, from `tiny` to `largev3`.
const std::vector<ModelVariant>& allModelVariants();
/// "tiny", "tiny.en", … "large-v2", "large-v3".
std::string description(ModelVariant variant);
/// False for the English-only sizes.
bool isMultilingual(ModelVariant variant);

/// Where each model runs. Compute units are recorded and logged; on this platform every model
/// runs on the CPU. The defaults are those of a current system (the audio encoder asks for the
/// neural engine).
struct ModelComputeOptions {
    platform::MLComputeUnits melCompute = platform::MLComputeUnits::cpuAndGPU;
    platform::MLComputeUnits audioEncoderCompute = platform::MLComputeUnits::cpuAndNeuralEngine;
    platform::MLComputeUnits textDecoderCompute = platform::MLComputeUnits::cpuAndNeuralEngine;

    bool operator==(const ModelComputeOptions&) const = default;
};

} // namespace ostrivox
