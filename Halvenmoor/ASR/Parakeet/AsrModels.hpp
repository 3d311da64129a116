#pragma once
// The Parakeet model set the batch recognizer runs: a preprocessor (for the small hybrid model a
// fused preprocessor that also encodes), an encoder, the prediction-network decoder, the joint
// network, an optional CTC head, and the token vocabulary. The versions with their fixed
// properties and file names, where a version's files live, the loaders for a folder on disk and
// through the model hub, and the checks whether a set is present and loads.
//
// Folder rule: every operation that takes a folder (except `loadLocal`) uses only the folder's
// parent and looks in parent/<the version's repository folder name>, so a folder whose last
// component is not that name still resolves to the repository folder beside it.

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halvenmoor {

class AppLogger;

enum class AsrModelVersion { v2, v3, brisel, zelmar, tarvish2, tdtCtc110m, tdtJa };

/// The case name ("v2", "tdtCtc110m" …), as log messages print a version.
std::string_view caseName(AsrModelVersion version);
Repo repo(AsrModelVersion version);
bool isV3Family(AsrModelVersion version);
int decoderLayers(AsrModelVersion version);
int blankId(AsrModelVersion version);
int encoderHiddenSize(AsrModelVersion version);
/// The version whose preprocessor already produces encoder frames (no encoder bundle).
bool hasFusedEncoder(AsrModelVersion version);

class AsrModelsError : public std::runtime_error {
public:
    enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    /// "ASR model '<name>' not found at: <path>".
    static AsrModelsError modelNotFound(std::string fileName, std::filesystem::path url);
    /// "Failed to download ASR models: <text>".
    static AsrModelsError downloadFailed(std::string text);
    /// "Failed to load ASR models: <text>".
    static AsrModelsError loadingFailed(std::string text);
    /// "Failed to compile ASR models: <text>. Try deleting the models and re-downloading."
    static AsrModelsError modelCompilationFailed(std::string text);

    Kind kind() const { return kind_; }
    /// The file name of modelNotFound, the text of the other cases.
    const std::string& text() const { return text_; }
    const std::filesystem::path& url() const { return url_; }
    std::string errorDescription() const { return what(); }

private:
    AsrModelsError(Kind kind, std::string text, std::filesystem::path url, const std::string& description);
    Kind kind_;
    std::string text_;
    std::filesystem::path url_;
};

/// The file names of one version.
struct AsrModelFileNames {
    std::string preprocessor;
    /// None for the fused version.
    std::optional<std::string> encoder;
    std::string decoder;
    std::string joint;
    std::string vocabulary;
    bool operator==(const AsrModelFileNames&) const = default;
};

struct AsrModels {
    /// The log of the model set's loaders ("AsrModels").
    static const AppLogger& logger();

    /// Absent for the fused version.
    std::shared_ptr<platform::MLModel> encoder;
    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> decoder;
    std::shared_ptr<platform::MLModel> joint;
    std::shared_ptr<platform::MLModel> ctcHead;
    platform::MLModelConfiguration configuration;
    std::unordered_map<int, std::string> vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    /// True unless the version is the fused one.
    bool usesSplitFrontend() const { return version != AsrModelVersion::tdtCtc110m; }

    // Names, folders and defaults.

    /// The `v2` set.
    static const ModelNames::NameSet& requiredModelNames();
    /// The encoder, decoder, joint and vocabulary names; the precision matters for `v3` only.
    static AsrModelFileNames modelFileNames(AsrModelVersion version,
                                            ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8);
    /// Preprocessor, encoder (unless fused), decoder and joint.
    static ModelNames::NameSet requiredFiles(AsrModelVersion version,
                                             ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8);
    /// The folder's parent followed by the version's repository folder name.
    static std::filesystem::path repositoryFolder(const std::filesystem::path& folder, AsrModelVersion version);
    /// The default models root followed by the version's repository folder name.
    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);
    /// Compute units cpuAndNeuralEngine, low-precision accumulation on the GPU allowed.
    static platform::MLModelConfiguration defaultConfiguration();
    /// cpuOnly when the environment holds "CI" (any value), else cpuAndNeuralEngine.
    static platform::MLModelConfiguration optimizedConfiguration(bool enableFP16 = true);
    static platform::MLPredictionOptions optimizedPredictionOptions();
    /// "cpuOnly", "cpuAndGPU", "all" or "cpuAndNeuralEngine".
    static std::string computeUnitsName(platform::MLComputeUnits units);

    // Local folders.

    /// Throws loadingFailed for a version this machine cannot run. Every version runs here.
    static void checkAvailability(AsrModelVersion version);
    /// Loads folder/name with the compute units and the configuration's low-precision flag.
    /// Throws modelNotFound when nothing is there; the model layer's errors pass through.
    static std::shared_ptr<platform::MLModel> loadModel(const std::string& name, platform::MLComputeUnits computeUnits,
                                                        const std::filesystem::path& folder,
                                                        const platform::MLModelConfiguration& configuration);
    /// A JSON array of strings (id = position) or an object of strings keyed by decimal ids
    /// (other keys skipped). Throws modelNotFound, or loadingFailed with "Vocabulary file has
    /// unexpected format" or "Vocabulary parsing failed".
    static std::unordered_map<int, std::string> loadVocabulary(const std::filesystem::path& file);
    /// Reads every file from `folder` itself; the vocabulary must hold every id below the blank id.
    static AsrModels loadLocal(const std::filesystem::path& folder, AsrModelVersion version,
                               const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                               ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                               std::optional<platform::MLComputeUnits> encoderComputeUnits = std::nullopt);
    /// Whether the required bundles and the vocabulary exist in the repository folder beside `folder`.
    static bool modelsExist(const std::filesystem::path& folder, AsrModelVersion version,
                            ParakeetEncoderPrecision precision);
    /// The same, with the version guessed from the path (`v3` when nothing matches), precision int8.
    static bool modelsExist(const std::filesystem::path& folder);
    /// Whether the default cache folder's set loads on the CPU; logs why not and answers false.
    static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8);

    // Through the model hub. Each model file goes through the hub loader, which downloads what
    // the repository folder lacks and repairs a cache that fails to load once.

    /// Puts the version's bundles and vocabulary into the repository folder beside `folder`
    /// (default: the version's cache folder) and returns `folder`. Returns at once, without
    /// network use, when they are there and `force` is false; `force` first removes the
    /// repository folder (which is `folder` itself when `folder` is named after the repository).
    static std::filesystem::path download(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                          bool force = false, AsrModelVersion version = AsrModelVersion::v3,
                                          ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                          const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
    /// Loads the set from the repository folder beside `folder`, fetching what is missing.
    static AsrModels load(const std::filesystem::path& folder,
                          const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                          AsrModelVersion version = AsrModelVersion::v3,
                          ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                          std::optional<platform::MLComputeUnits> encoderComputeUnits = std::nullopt,
                          const DownloadProgressHandler& progressHandler = nullptr,
                          const platform::CancellationToken& token = {});
    static AsrModels downloadAndLoad(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                     const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                     AsrModelVersion version = AsrModelVersion::v3,
                                     ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                     std::optional<platform::MLComputeUnits> encoderComputeUnits = std::nullopt,
                                     const DownloadProgressHandler& progressHandler = nullptr,
                                     const platform::CancellationToken& token = {});
    /// `load` from the version's cache folder with precision int8.
    static AsrModels loadFromCache(const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                   AsrModelVersion version = AsrModelVersion::v3,
                                   std::optional<platform::MLComputeUnits> encoderComputeUnits = std::nullopt,
                                   const DownloadProgressHandler& progressHandler = nullptr,
                                   const platform::CancellationToken& token = {});
    /// `load` of `v3`, int8, from `folder` or the `v3` cache folder.
    static AsrModels loadWithAutoRecovery(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                          const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                          std::optional<platform::MLComputeUnits> encoderComputeUnits = std::nullopt,
                                          const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
};

} // namespace halvenmoor
