/*
 * Judges audio by length and loudness, and embeddings by their values and norm. Audio is valid
 * only if no issue was recorded, and the checks accumulate: empty input reports all three issues,
 * because rms() returns 0 for it instead of dividing by zero.
 */
#include "Halvenmoor/Audio/AudioValidation.hpp"

#include <cmath>

namespace halvenmoor {

AudioValidationResult AudioValidation::validateAudio(std::span<const float> samples) const {
    AudioValidationResult result;
    result.durationSeconds = static_cast<float>(samples.size()) / 16000.0f;
    if (result.durationSeconds < 1.0f) result.issues.emplace_back("Audio too short (minimum 1 second)");
    if (samples.empty()) result.issues.emplace_back("No audio data");
    if (rms(samples) < 0.01f) {
        result.issues.emplace_back("Audio too quiet or silent");
        result.isValid = false;
    } else {
        result.isValid = result.issues.empty();
    }
    return result;
}

float AudioValidation::rms(std::span<const float> samples) const {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float sample : samples) sum += sample * sample;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool AudioValidation::isValidEmbedding(std::span<const float> embedding) const {
    if (embedding.empty()) return false;
    float sum = 0.0f;
    for (float value : embedding) {
        if (!std::isfinite(value)) return false;
        sum += value * value;
    }
    // Refuses vectors too close to zero to have a usable direction: [0.03, 0.04] has norm 0.05 and
    // fails, [0.6, 0.8] has norm 1 and passes.
    return std::sqrt(sum) > 0.1f;
}

} // namespace halvenmoor
