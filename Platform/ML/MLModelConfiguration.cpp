/*
 * Converts compute units to their text names and back; parsing compares against the names that the
 * forward conversion produces, so the two directions cannot drift apart.
 */
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {

std::string rawValue(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::cpuOnly: return "cpuOnly";
    case MLComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case MLComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    case MLComputeUnits::all: return "all";
    }
    // Reached only by a value outside the enumerators.
    return "all";
}

std::optional<MLComputeUnits> computeUnitsFromRawValue(const std::string& raw) {
    // A new enumerator must be added to this list too, or its name will not parse.
    for (MLComputeUnits units : {MLComputeUnits::cpuOnly, MLComputeUnits::cpuAndGPU,
                                 MLComputeUnits::cpuAndNeuralEngine, MLComputeUnits::all}) {
        if (rawValue(units) == raw) {
            return units;
        }
    }
    return std::nullopt;
}

} // namespace platform
