#pragma once
// What the two word grapheme-to-phoneme models share: their folder in the synthesis cache, the
// CPU-only model load, the greedy choice of the next token, and the continuous-integration rule
// under which missing models give no phonemes instead of an error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class EnvironmentReader;

namespace G2PModelSupport {

/// TtsCacheDirectory::ensure() + "Models" + "kokoro" (the cache folder is created when missing).
std::filesystem::path kokoroModelsFolder();

/// Loads a compiled model bundle to run on the CPU only; the loader's error passes through.
std::shared_ptr<platform::MLModel> loadOnCpu(const std::filesystem::path& bundle);

/// True when the environment has a variable named CI, whatever its value.
bool isContinuousIntegration(const EnvironmentReader& environment);

/// The index of the largest score at position `position` of logits shaped [..., positions, V]
/// (the lowest index wins a tie; NaN never wins; V = 0 gives 0). None when the shape is empty or
/// holds fewer positions.
std::optional<std::int64_t> greedyToken(const platform::MLMultiArray& logits, std::int64_t position);

/// A [1, count] 32-bit integer array of the values.
std::shared_ptr<platform::MLMultiArray> int32Row(const std::vector<std::int32_t>& values);

} // namespace G2PModelSupport
} // namespace halvenmoor
