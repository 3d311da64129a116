#pragma once
// What every speech-synthesis engine of the library shares: the generic synthesis error, the
// list of engines, the cache folder all of them keep their models and assets in, the
// compute-unit presets that command-line options choose, and the recommended voice.

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace platform {
enum class MLComputeUnits;
} // namespace platform

namespace halvenmoor {

class TTSError : public std::runtime_error {
public:
    enum class Kind { downloadFailed, corruptedModel, modelNotFound, processingFailed };

    /// "Download failed: " + what.
    static TTSError downloadFailed(std::string what);
    /// "Model " + model + " is corrupted".
    static TTSError corruptedModel(std::string model);
    /// "Model " + model + " not found".
    static TTSError modelNotFound(std::string model);
    /// "Processing failed: " + what.
    static TTSError processingFailed(std::string what);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    TTSError(Kind kind, std::string detail, const std::string& description);
    Kind kind_;
    std::string detail_;
};

/// The synthesis engines, for callers that choose one.
enum class TtsBackend { pocketTts, kokoroAne, styletts2, supertonic3, luxtts, neuTts, morvane, chatterbox, chatterboxNano };

/// The folder under which every synthesis engine and the pronunciation models keep their
/// downloads: (Caches)/halvenmoor, that is ~/.cache/halvenmoor unless XDG_CACHE_HOME moves it.
struct TtsCacheDirectory {
    /// Creates the folder (with its parents) when nothing is there yet and returns it; anything
    /// already at the path counts as present. The file system's error passes through.
    static std::filesystem::path ensure();
};

/// Uniform compute-unit settings that command-line style options select.
enum class TtsComputeUnitPreset { default_, allAne, cpuAndGpu, cpuOnly, aneTailGpu };

/// "default", "allAne", "cpuAndGpu", "cpuOnly", "aneTailGpu".
std::string_view rawValue(TtsComputeUnitPreset preset);
std::optional<TtsComputeUnitPreset> caseForRawValue(std::type_identity<TtsComputeUnitPreset>, std::string_view text);
template <> std::span<const TtsComputeUnitPreset> allCases<TtsComputeUnitPreset>();

/// "default", "all-ane", "cpu-and-gpu", "cpu-only", "ane-tail-gpu".
std::string_view cliValue(TtsComputeUnitPreset preset);
/// The preset that accepts the text once lower-cased (nothing is trimmed): besides each preset's
/// own value, "ane", "neural-engine", "cpuandgpu", "gpu", "cpu", "cpuonly", "anetailgpu", "m5".
std::optional<TtsComputeUnitPreset> presetFromCliValue(std::string_view text);
/// One setting for every stage, or none where each engine keeps its own per-stage choice
/// (`default_` and `aneTailGpu`).
std::optional<platform::MLComputeUnits> uniformUnits(TtsComputeUnitPreset preset);

namespace TtsConstants {
/// The same voice as the Kokoro engine's English default.
inline constexpr std::string_view recommendedVoice = "af_heart";
} // namespace TtsConstants

} // namespace halvenmoor
