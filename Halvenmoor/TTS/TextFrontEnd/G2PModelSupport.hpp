#pragma once
// What the two word grapheme-to-phoneme models share: their folder in the synthesis cache, the
// CPU-only model load, the greedy choice of the next token, and the continuous-integration rule
// under which missing models give no phonemes instead of an error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MLFeatureProvider;
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class AppLogger;
class EnvironmentReader;

namespace G2PModelSupport {

/// TtsCacheDirectory::ensure() + "Models" + "kokoro" (the cache folder is created when missing).
std::filesystem::path kokoroModelsFolder();

/// Loads a compiled model bundle to run on the CPU only; the loader's error passes through.
std::shared_ptr<platform::MLModel> loadOnCpu(const std::filesystem::path& bundle);

/// True when the environment has a variable named CI, whatever its value.
bool isContinuousIntegration(const EnvironmentReader& environment);

/// Runs `load`. When it throws and the environment has CI, logs `warning` + the word and returns
/// false (the caller answers with no phonemes); without CI the error passes through.
bool loadUnlessUnavailableInCI(const std::function<void()>& load, const EnvironmentReader& environment,
                               const AppLogger& logger, std::string_view warning, std::string_view word);

/// The output array `output` of a prediction, or null when the prediction fails or has no such
/// array (the callers report both as their own prediction error).
std::shared_ptr<platform::MLMultiArray> predictedArray(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                       const std::string& output);

/// The index of the largest score at position `position` of logits shaped [..., positions, V]
/// (the lowest index wins a tie; NaN never wins; V = 0 gives 0). None when the shape is empty or
/// holds fewer positions.
std::optional<std::int64_t> greedyToken(const platform::MLMultiArray& logits, std::int64_t position);

/// A [1, count] 32-bit integer array of the values.
std::shared_ptr<platform::MLMultiArray> int32Row(const std::vector<std::int32_t>& values);

} // namespace G2PModelSupport
} // namespace halvenmoor
