/*
 * Builds the shared synthesis errors, makes sure the cache folder exists, and translates
 * compute-unit presets to and from text. Two constant tables drive the presets: one lists the
 * cases for raw-value lookup, the other holds the spellings the command line accepts. A preset
 * read from text can then be passed to uniformUnits, which gives one setting for all stages or
 * none.
 */
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"

#include <array>
#include <system_error>

#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

TTSError::TTSError(Kind kind, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

TTSError TTSError::downloadFailed(std::string what) {
    // The sentence is built first because the next line moves the text away into the error's
    // detail.
    const auto description = "Download failed: " + what;
    return TTSError(Kind::downloadFailed, std::move(what), description);
}

TTSError TTSError::corruptedModel(std::string model) {
    const auto description = "Model " + model + " is corrupted";
    return TTSError(Kind::corruptedModel, std::move(model), description);
}

TTSError TTSError::modelNotFound(std::string model) {
    const auto description = "Model " + model + " not found";
    return TTSError(Kind::modelNotFound, std::move(model), description);
}

TTSError TTSError::processingFailed(std::string what) {
    const auto description = "Processing failed: " + what;
    return TTSError(Kind::processingFailed, std::move(what), description);
}

std::filesystem::path TtsCacheDirectory::ensure() {
    const auto root = MLModelConfigurationUtils::synthesisCacheRoot();
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symlink counts as present and
    // nothing is created. If the status cannot be read, the check is false and create_directories
    // reports the failure by throwing.
    if (std::filesystem::exists(std::filesystem::symlink_status(root, error))) return root;
    std::filesystem::create_directories(root);
    return root;
}

namespace {

constexpr std::array<TtsComputeUnitPreset, 5> computeUnitPresets{
    TtsComputeUnitPreset::default_, TtsComputeUnitPreset::allAne, TtsComputeUnitPreset::cpuAndGpu,
    TtsComputeUnitPreset::cpuOnly, TtsComputeUnitPreset::aneTailGpu};

struct PresetCliValues {
    TtsComputeUnitPreset preset;
    // The first spelling is the one cliValue prints. Unused places hold empty strings, and all
    // spellings must be lower case because the input is lower-cased before comparing.
    std::array<std::string_view, 3> accepted;
};

constexpr std::array<PresetCliValues, 5> presetCliValues{{
    {TtsComputeUnitPreset::default_, {"default", "", ""}},
    {TtsComputeUnitPreset::allAne, {"all-ane", "ane", "neural-engine"}},
    {TtsComputeUnitPreset::cpuAndGpu, {"cpu-and-gpu", "cpuandgpu", "gpu"}},
    {TtsComputeUnitPreset::cpuOnly, {"cpu-only", "cpu", "cpuonly"}},
    {TtsComputeUnitPreset::aneTailGpu, {"ane-tail-gpu", "anetailgpu", "m5"}},
}};

} // namespace

// These spellings differ from the command-line ones: allAne is "allAne" here but "all-ane" in
// cliValue.
std::string_view rawValue(TtsComputeUnitPreset preset) {
    switch (preset) {
    case TtsComputeUnitPreset::default_: return "default";
    case TtsComputeUnitPreset::allAne: return "allAne";
    case TtsComputeUnitPreset::cpuAndGpu: return "cpuAndGpu";
    case TtsComputeUnitPreset::cpuOnly: return "cpuOnly";
    case TtsComputeUnitPreset::aneTailGpu: return "aneTailGpu";
    }
    return "default";
}

std::optional<TtsComputeUnitPreset> caseForRawValue(std::type_identity<TtsComputeUnitPreset>, std::string_view text) {
    // Searches the case table, so a new preset must be added there as well as to the switch in
    // rawValue.
    return caseWithRawValue(computeUnitPresets, text);
}

template <> std::span<const TtsComputeUnitPreset> allCases<TtsComputeUnitPreset>() { return computeUnitPresets; }

std::string_view cliValue(TtsComputeUnitPreset preset) {
    for (const auto& row : presetCliValues)
        if (row.preset == preset) return row.accepted.front();
    return "default";
}

std::optional<TtsComputeUnitPreset> presetFromCliValue(std::string_view text) {
    const auto lowered = platform::lowercased(text);
    // Without this check empty text would match the padding in the first row and select default_.
    if (lowered.empty()) return std::nullopt;
    for (const auto& row : presetCliValues)
        for (const auto accepted : row.accepted)
            if (accepted == lowered) return row.preset;
    return std::nullopt;
}

std::optional<platform::MLComputeUnits> uniformUnits(TtsComputeUnitPreset preset) {
    switch (preset) {
    case TtsComputeUnitPreset::allAne: return platform::MLComputeUnits::cpuAndNeuralEngine;
    case TtsComputeUnitPreset::cpuAndGpu: return platform::MLComputeUnits::cpuAndGPU;
    case TtsComputeUnitPreset::cpuOnly: return platform::MLComputeUnits::cpuOnly;
    // No value tells the caller to keep its per-stage choice; it does not mean failure.
    case TtsComputeUnitPreset::default_:
    case TtsComputeUnitPreset::aneTailGpu: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace halvenmoor
