#pragma once
// The application's model catalogue and where its speech models live on disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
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

/// Why a model was not deleted (or downloaded); `what()` is the user-facing sentence.
class ModelStoreError : public std::runtime_error {
public:
    enum class Kind { bundled, notInstalled, shared, outsideModelFolder };
    /// title + " is part of the app and cannot be deleted."
    static ModelStoreError bundled(const std::string& title);
    /// title + " is not installed."
    static ModelStoreError notInstalled(const std::string& title);
    /// title + " is in Halvenmoor's shared folder, which other apps may use, so Vellacord does not delete it."
    static ModelStoreError shared(const std::string& title);
    /// path + " is not inside Vellacord's model folder, so it was not deleted."
    static ModelStoreError outsideModelFolder(const std::string& path);

    Kind kind() const { return kind_; }
    /// The title or the path the sentence names.
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }
    std::string errorDescription() const { return what(); }

private:
    ModelStoreError(Kind kind, std::string payload, const std::string& sentence)
        : std::runtime_error(sentence), kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

struct ModelStore {
    /// One row per model id, in case order.
    static const std::vector<ModelInfo>& catalog();
    static const ModelInfo& info(ModelID id);
    /// Whether the model's files are present, judged afresh from the disk: the Whisper encoder
    /// and tokenizer in downloadRoot, a ".mlmodelc" entry in parakeetFolder, both standard
    /// speaker models in bundledRoot, and a Nemotron 3 folder that passes its check for "fast128".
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

    // Downloading, deleting and measuring.

    /// A progress report: the fraction done (none when unknown) and a sentence for the user.
    /// May be called from any thread.
    using Progress = std::function<void(std::optional<double> fraction, const std::string& message)>;
    /// Fetches the model into downloadRoot, never into the shared folder: "Downloading <title>…"
    /// first, the fractions of the Whisper, Parakeet and Nemotron 3 downloads as they come, and
    /// (1.0, "<title> is ready.") after success. The standard speaker models are part of the
    /// application (ModelStoreError::bundled). Every other failure is the library's error,
    /// thrown unchanged. The token reaches the Parakeet download and load.
    static void download(ModelID id, const Progress& progress = nullptr, const platform::CancellationToken& token = {});

    /// Creates the Whisper pipeline for `model` (the Whisper library's variant name) with
    /// downloading on and `downloadBase` as its download base, then drops it: the model folder
    /// and its tokenizer land where isInstalled looks. `progress` hears the fraction done.
    using WhisperDownloader = std::function<void(const std::string& model, const std::filesystem::path& downloadBase,
                                                 const std::function<void(double fraction)>& progress)>;
    /// Replaces the Whisper download (tests); an empty function restores the Whisper library's.
    static void setWhisperDownloader(WhisperDownloader downloader);

    /// The folders the model occupies in downloadRoot, in order: the Whisper model folder and its
    /// tokenizer folder; the Parakeet and Nemotron 3 folders only when they exist or are links;
    /// none for the standard speaker models.
    static std::vector<std::filesystem::path> folders(ModelID id);
    /// Whether deleteModel would remove something: not for a bundled model or without a present
    /// folder; for Nemotron 3 whenever a folder is present (an incomplete copy can go); else
    /// when the model is installed.
    static bool canDelete(ModelID id);
    /// Removes the model's present folders (a link as a link; its target stays). Throws
    /// ModelStoreError (bundled, shared, notInstalled, or outsideModelFolder before anything is
    /// removed) or platform::FileError for a removal that fails; the folders after it stay.
    /// (`delete` is a C++ keyword.)
    static void deleteModel(ModelID id);
    /// The disk space the model's folders take, its shared copy included.
    static std::int64_t bytesOnDisk(ModelID id);
    /// True when `folder` lies inside `root`: no "." or ".." components, a real last component,
    /// the folder's parent (links resolved) equal to or beneath the resolved root, and the root
    /// not "/". Links in the folder itself are not resolved, so a link inside is inside.
    static bool isInside(const std::filesystem::path& folder, const std::filesystem::path& root);
};

} // namespace vellacord
