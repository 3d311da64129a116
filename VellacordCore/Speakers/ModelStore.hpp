#pragma once
// The application's model catalogue and where its speech models live on disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

namespace vellacord {

enum class ModelID { whisperBaseEnglish, speakersStandard, parakeetV2, whisperLargeTurbo, nemotron3 };

std::string_view rawValue(ModelID id);
template <typename T> std::optional<T> fromRawValue(std::string_view text);
template <> std::optional<ModelID> fromRawValue<ModelID>(std::string_view text);

struct ModelInfo {
    enum class Kind { speech, speakers };

    ModelID id = ModelID::whisperBaseEnglish;
    Kind kind = Kind::speech;
    std::string title;
    std::string summary;
    bool bundled = false;
    std::int64_t approxBytes = 0;
    std::string license;
    /// The recognition languages of a speech model; none for speaker models.
    std::optional<LanguageCapabilities> languages;

    bool operator==(const ModelInfo&) const = default;
};

struct ModelStore {
    /// One row per model id, in case order.
    static const std::vector<ModelInfo>& catalog();
    static const ModelInfo& info(ModelID id);
    /// Whether the model's files are present, judged afresh from the disk. The speaker models
    /// are not handled by this build: they count as not installed.
    static bool isInstalled(ModelID id);
    /// Where the application downloads models: Vellacord/Models in the user's data folder.
    static std::filesystem::path downloadRoot();
    /// The audio-models library's shared model folder: Halvenmoor/Models in the user's data folder.
    static std::filesystem::path sharedRoot();
    /// The Parakeet TDT 0.6b v2 folder: the downloaded one when it exists, else the shared one
    /// when that exists, else the downloaded one's place.
    static std::filesystem::path parakeetFolder();
};

} // namespace vellacord
