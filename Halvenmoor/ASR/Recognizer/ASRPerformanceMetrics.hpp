#pragma once
// Per-run measurements a recognition result may carry.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halvenmoor {

struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;

    /// Seven lines: "Performance Metrics:", then the stage times, real-time factor, peak memory
    /// and GPU utilisation ("N/A" when unknown).
    std::string summary() const;

    /// Keys are the field names; "gpuUtilization" only when present.
    nlohmann::json toJson() const;
    /// The first six keys are required; a missing or null "gpuUtilization" is absent. Errors of
    /// the JSON reader pass through.
    static ASRPerformanceMetrics fromJson(const nlohmann::json& value);

    bool operator==(const ASRPerformanceMetrics&) const = default;
};

/// A 32-bit float as the double of its shortest decimal form (812.46f → 812.46), the number
/// the JSON forms of results write for float fields.
double jsonDecimal(float value);

} // namespace halvenmoor
