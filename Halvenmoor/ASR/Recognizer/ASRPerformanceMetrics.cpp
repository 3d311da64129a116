/*
 * Turns the measurements of one run into readable text and into JSON, and reads the JSON back. The
 * float fields pass through jsonDecimal on the way out, so that the JSON shows short decimals,
 * while the double fields are written as they are. The GPU figure is optional throughout: the
 * summary names it as unknown, and the JSON leaves its key out.
 */
#include "Halvenmoor/ASR/Recognizer/ASRPerformanceMetrics.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace halvenmoor {

namespace {

std::string formatted(const char* format, double value) {
    // snprintf never writes past the buffer; a longer result would be cut to 63 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

double jsonDecimal(float value) {
    // Infinities and NaN have no decimal digits to shorten, so they are only widened to double.
    if (!std::isfinite(value)) {
        return value;
    }
    char buffer[32];
    // to_chars writes the fewest digits that identify the float but no terminator; the byte held
    // back leaves room for the one strtod needs. Plain widening would turn 0.1f into about
    // 0.10000000149, whereas this path gives 0.1.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

std::string ASRPerformanceMetrics::summary() const {
    return "Performance Metrics:\n- Preprocessor: " + formatted("%.3f", preprocessorTime) + "s\n- Encoder: " +
           formatted("%.3f", encoderTime) + "s\n- Decoder: " + formatted("%.3f", decoderTime) + "s\n- Total: " +
           formatted("%.3f", totalProcessingTime) + "s\n- RTFx: " + formatted("%.1f", rtfx) +
           "x real-time\n- Peak Memory: " + formatted("%.1f", peakMemoryMB) + " MB\n- GPU Utilization: " +
           (gpuUtilization ? formatted("%.1f%%", *gpuUtilization) : std::string("N/A"));
}

nlohmann::json ASRPerformanceMetrics::toJson() const {
    nlohmann::json value = {{"preprocessorTime", preprocessorTime},
                            {"encoderTime", encoderTime},
                            {"decoderTime", decoderTime},
                            {"totalProcessingTime", totalProcessingTime},
                            {"rtfx", jsonDecimal(rtfx)},
                            {"peakMemoryMB", jsonDecimal(peakMemoryMB)}};
    if (gpuUtilization) {
        value["gpuUtilization"] = jsonDecimal(*gpuUtilization);
    }
    return value;
}

ASRPerformanceMetrics ASRPerformanceMetrics::fromJson(const nlohmann::json& value) {
    ASRPerformanceMetrics metrics;
    metrics.preprocessorTime = value.at("preprocessorTime").get<double>();
    metrics.encoderTime = value.at("encoderTime").get<double>();
    metrics.decoderTime = value.at("decoderTime").get<double>();
    metrics.totalProcessingTime = value.at("totalProcessingTime").get<double>();
    metrics.rtfx = value.at("rtfx").get<float>();
    metrics.peakMemoryMB = value.at("peakMemoryMB").get<float>();
    // Testing for null as well as for a missing key keeps get<float>() from throwing on a null
    // value.
    if (const auto found = value.find("gpuUtilization"); found != value.end() && !found->is_null()) {
        metrics.gpuUtilization = found->get<float>();
    }
    return metrics;
}

} // namespace halvenmoor
