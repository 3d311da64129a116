#pragma once
// The streaming state of the PocketTTS Mimi decoder: its initial tensors from the language
// pack ("constants_bin/mimi_init_state/<name>.bin") and one decoder step that feeds the state in
// and takes the next state back with the frame's 1920 samples.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor::PocketTtsSynthesizer {

struct MimiState {
    /// The current tensor of each state input.
    std::map<std::string, std::shared_ptr<platform::MLMultiArray>> tensors;
};

/// One float32 tensor per state input: the pack's file when its size is exactly the tensor's,
/// zeros otherwise (a file of another size is logged as a warning).
std::map<std::string, std::shared_ptr<platform::MLMultiArray>> loadMimiInitialState(
    const std::filesystem::path& repoDirectory, const std::map<std::string, std::vector<std::int64_t>>& stateShapes);

/// Decodes one latent (its first 32 values) into 1920 samples and advances the state.
std::vector<float> decodeMimiFrame(const std::vector<float>& latent, MimiState& state, const platform::MLModel& model,
                                   const std::string& audioOutput,
                                   const std::vector<PocketTtsMimiKeys::StatePair>& stateMapping);

/// The first `count` values of the array as floats (float16 widened). Throws processingFailed
/// when the array holds fewer values.
std::vector<float> readFloats(const platform::MLMultiArray& array, std::size_t count);

} // namespace halvenmoor::PocketTtsSynthesizer
