#pragma once
// The common end of both Chatterbox synthesizers: the flow model turns the voice's prompt
// tokens and the call's speech tokens into an 80-channel mel spectrogram (two frames a token),
// and the HiFT vocoder turns the generated frames into 24 kHz samples (480 a frame). The call's
// generator supplies the flow noise, then the vocoder's phases and noise.

#include <cstdint>
#include <memory>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTables.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

/// The sizes of a model set's flow and vocoder inputs.
struct ChatterboxStageBuckets {
    /// Tokens of the flow model (prompt and generated).
    std::int64_t tokens;
    /// Mel frames of the flow and vocoder models.
    std::int64_t frames;
};

/// Harmonic rows of the vocoder's phase and noise inputs.
inline constexpr std::int64_t chatterboxHarmonics = 9;

/// "tokens", "token_len", "prompt_len", "prompt_feat", "embedding" and "z" (noise in the first
/// 2 × (prompt + speech tokens) frames of each channel).
platform::MLDictionaryFeatureProvider chatterboxFlowInputs(const std::vector<std::int64_t>& speechTokens,
                                                           const ChatterboxTables::Voice& voice, ChatterboxRandom& random,
                                                           ChatterboxStageBuckets buckets);
/// Runs the flow model; its "mel" output. Throws processingFailed ("flow output missing").
std::shared_ptr<platform::MLMultiArray> chatterboxRunFlow(const platform::MLModel& flow,
                                                          const std::vector<std::int64_t>& speechTokens,
                                                          const ChatterboxTables::Voice& voice, ChatterboxRandom& random,
                                                          ChatterboxStageBuckets buckets);

/// "mel" (the flow's frames from 2 × `promptTokens` on, moved to the start), "phase_vec" and
/// "noise".
platform::MLDictionaryFeatureProvider chatterboxVocoderInputs(const platform::MLMultiArray& flowMel, std::int64_t promptTokens,
                                                              std::int64_t speechTokens, ChatterboxRandom& random,
                                                              ChatterboxStageBuckets buckets);
/// Drops samples past `frames` × 480, zeroes the first 480 and ramps the next 480 up.
void chatterboxTrimAndFade(std::vector<float>& samples, std::int64_t frames);
/// Runs the vocoder and returns the trimmed, faded samples. Throws processingFailed ("vocoder
/// output missing").
std::vector<float> chatterboxRunVocoder(const platform::MLModel& vocoder, const platform::MLMultiArray& flowMel,
                                        std::int64_t promptTokens, std::int64_t speechTokens, ChatterboxRandom& random,
                                        ChatterboxStageBuckets buckets);

} // namespace halvenmoor
