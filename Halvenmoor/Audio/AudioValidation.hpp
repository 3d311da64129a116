#pragma once
// Checks of audio before diarization and of speaker embeddings.

#include <span>
#include <string>
#include <vector>

namespace halvenmoor {

struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;
    bool operator==(const AudioValidationResult&) const = default;
};

struct AudioValidation {
    /// The samples are taken to be at 16000 Hz.
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    /// Non-empty, all values finite, and Euclidean norm above 0.1.
    bool isValidEmbedding(std::span<const float> embedding) const;
    float rms(std::span<const float> samples) const;
};

} // namespace halvenmoor
