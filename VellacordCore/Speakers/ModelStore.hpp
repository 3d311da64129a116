#pragma once
// The application's model catalogue and where its speech models live on disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "Platform/Foundation/RawValue.hpp"

namespace vellacord {

/// The models the application manages; their raw values ("whisper-base-en", "speakers-standard",
/// "parakeet-v2", "whisper-large-v3-turbo", "nemotron-3") are what settings and files store.
enum class ModelID { whisperBaseEnglish, speakersStandard, parakeetV2, whisperLargeTurbo, nemotron3 };

std::string_view rawValue(ModelID id);
using platform::fromRawValue;
std::optional<ModelID> caseForRawValue(std::type_identity<ModelID>, std::string_view text);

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

    /// When set, downloadRoot() is exactly this folder; read on every use.
    static void setDownloadRootOverride(std::optional<std::filesystem::path> folder);
    static std::optional<std::filesystem::path> downloadRootOverride();
    /// Where the application downloads models: the override when set, else Vellacord/Models in
    /// the user's data folder. Only computed, never created.
    static std::filesystem::path downloadRoot();
    /// The audio-models library's shared model folder: Halvenmoor/Models in the user's data folder.
    static std::filesystem::path sharedRoot();
    /// The folder of preinstalled models, or none: `VELLACORD_MODELS_DIR` when it names an
    /// existing item, else the "Models" folder of the installed resources, else "assets/models"
    /// in the executable's folder or one of its five nearest ancestors.
    static std::optional<std::filesystem::path> bundledRoot();
    /// The search of bundledRoot() over given places (what the environment variable holds, the
    /// resource folder, the executable), first match wins.
    static std::optional<std::filesystem::path> findBundledRoot(const std::optional<std::string>& environmentValue,
                                                                const std::optional<std::filesystem::path>& resourceFolder,
                                                                const std::optional<std::filesystem::path>& executable);
    /// The Parakeet TDT 0.6b v2 folder: the downloaded one when it exists, else the shared one
    /// when that exists, else the downloaded one's place.
    static std::filesystem::path parakeetFolder();
    /// The folder holding (or to hold) "nemotron-3-diarization": downloadRoot/Halvenmoor when the
    /// application's copy exists there, else sharedRoot when the shared copy exists, else
    /// downloadRoot/Halvenmoor.
    static std::filesystem::path nemotronRoot();
    /// The model's folder inside sharedRoot when the application uses the copy installed there
    /// (Parakeet and Nemotron 3 only), else none.
    static std::optional<std::filesystem::path> sharedFolder(ModelID id);
};

} // namespace vellacord
