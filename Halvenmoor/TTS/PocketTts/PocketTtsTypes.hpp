#pragma once
// The vocabulary of the PocketTTS engine: its error, the per-stage compute units, the fixed
// numbers of the model family and the language packs. The weight precision and the model
// placement live in PocketTtsPrecision.hpp.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsPrecision.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"

namespace halvenmoor {

/// PocketTTS failures have the four cases and sentences of the library's synthesis error
/// ("Download failed: …", "Model … is corrupted", "Model … not found", "Processing failed: …").
using PocketTTSError = TTSError;

/// Compute units in the numbering that settings and logs use: 0 CPU only, 1 CPU and GPU, 2 all,
/// 3 CPU and Neural Engine.
enum class PocketTtsUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

/// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown(7)" for any other number.
std::string computeUnitsDescription(int rawUnits);
inline std::string computeUnitsDescription(PocketTtsUnits units) { return computeUnitsDescription(static_cast<int>(units)); }

/// The units of the four stages the model store loads together.
struct PocketTtsResolvedUnits {
    PocketTtsUnits conditioner;
    PocketTtsUnits flowLM;
    PocketTtsUnits flowDecoder;
    PocketTtsUnits mimiDecoder;
    bool operator==(const PocketTtsResolvedUnits&) const = default;
};

/// Per-stage compute units; an empty field keeps the stage's default.
struct PocketTtsComputeUnits {
    std::optional<PocketTtsUnits> conditioner;
    std::optional<PocketTtsUnits> flowLM;
    std::optional<PocketTtsUnits> flowDecoder;
    std::optional<PocketTtsUnits> mimiDecoder;
    std::optional<PocketTtsUnits> mimiEncoder;

    static PocketTtsComputeUnits defaultUnits() { return {}; }
    /// CPU and GPU everywhere except the Mimi decoder, which runs on the CPU only.
    static PocketTtsComputeUnits avoidNeuralEngine();
    static PocketTtsComputeUnits uniform(PocketTtsUnits units);

    /// Conditioner, flow decoder: the field, else all. Flow LM: the field, else CPU and Neural
    /// Engine for the `ane` placement and all otherwise. Mimi decoder: the field, else CPU only.
    PocketTtsResolvedUnits resolvedUnits(PocketTtsModelPlacement placement) const;

    bool operator==(const PocketTtsComputeUnits&) const = default;
};

/// The value std::hash gives: per field in declaration order a presence marker, then the units.
std::size_t hashValue(const PocketTtsComputeUnits& units);

namespace PocketTtsConstants {
inline constexpr int audioSampleRate = 24000;
inline constexpr int samplesPerFrame = 1920;
inline constexpr int latentDim = 32;
inline constexpr int transformerDim = 1024;
inline constexpr int vocabSize = 4001;
inline constexpr int embeddingDim = 1024;
inline constexpr int numLsdSteps = 8;
inline constexpr int condPrefillMaxTokens = 256;
inline constexpr float temperature = 0.7F;
inline constexpr float eosThreshold = -4.0F;
inline constexpr int shortTextPadFrames = 3;
inline constexpr int longTextExtraFrames = 1;
inline constexpr int extraFramesAfterDetection = 2;
inline constexpr int shortTextWordThreshold = 5;
inline constexpr int preferredTokensPerChunk = 50;
inline constexpr int maxTokensPerChunk = 512;
inline constexpr int kvCacheMaxLen = 512;
inline constexpr std::string_view defaultVoice = "alba";
inline constexpr int voicePromptLength = 125;
inline constexpr std::string_view defaultModelsSubdirectory = "Models";
} // namespace PocketTtsConstants

/// The language packs. French exists only as the 24-layer pack.
enum class PocketTtsLanguage {
    english,
    french24L,
    german,
    german24L,
    italian,
    italian24L,
    portuguese,
    portuguese24L,
    spanish,
    spanish24L,
};

/// "english", "french_24l", "german", "german_24l", …
std::string_view rawValue(PocketTtsLanguage language);
std::optional<PocketTtsLanguage> caseForRawValue(std::type_identity<PocketTtsLanguage>, std::string_view text);
template <> std::span<const PocketTtsLanguage> allCases<PocketTtsLanguage>();
/// "v2.1/" + the raw value: the pack's folder inside the model repository.
std::string repoSubdirectory(PocketTtsLanguage language);
/// 6, or 24 for the "_24l" packs.
int transformerLayers(PocketTtsLanguage language);

} // namespace halvenmoor

template <> struct std::hash<halvenmoor::PocketTtsComputeUnits> {
    std::size_t operator()(const halvenmoor::PocketTtsComputeUnits& units) const noexcept {
        return halvenmoor::hashValue(units);
    }
};
