#pragma once
// How a model is to be run. Compute units are kept and logged as asked, but every model runs
// on the CPU here; thread counts go to the runtime (0 keeps its default).

#include <optional>
#include <string>

namespace platform {

enum class MLComputeUnits { cpuOnly, cpuAndGPU, cpuAndNeuralEngine, all };

/// "cpuOnly", "cpuAndGPU", "cpuAndNeuralEngine", "all".
std::string rawValue(MLComputeUnits units);
std::optional<MLComputeUnits> computeUnitsFromRawValue(const std::string& raw);

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
    /// For a bundle with one file per function: the function to load (`<bundle>/<name>.onnx`);
    /// none loads `model.onnx`.
    std::optional<std::string> functionName;
    /// Threads one prediction may use (0: the runtime's default, one per core).
    int intraOpThreads = 0;
    /// Threads that run independent parts of the graph side by side (0: the default).
    int interOpThreads = 0;

    bool operator==(const MLModelConfiguration&) const = default;
};

} // namespace platform
