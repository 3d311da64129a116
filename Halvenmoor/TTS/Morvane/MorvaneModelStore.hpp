#pragma once
// The Morvane engine's model files and loaded models: the variant's repository folder fetched
// from the model hub when a file is missing, the encoder loaded at start, and the synthesizer of
// each frame bucket loaded the first time a chunk needs it. Safe to use from several threads.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneConstants.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

namespace MorvaneResourceDownloader {
/// The variant's repository folder under `directory` (or the synthesis cache's "Models"
/// folder), fetched when one of its nine bundles is missing. Throws MorvaneError
/// (downloadFailed); file-system errors of the default folder pass through.
std::filesystem::path ensureModels(MorvaneVariant variant, const std::optional<std::filesystem::path>& directory,
                                   const DownloadProgressHandler& progressHandler = nullptr);
} // namespace MorvaneResourceDownloader

class MorvaneModelStore {
public:
    using Model = std::shared_ptr<platform::MLModel>;

    MorvaneModelStore(MorvaneVariant variant, std::optional<std::filesystem::path> directory,
                      platform::MLComputeUnits computeUnits);

    /// Fetches missing files and loads the encoder, unless it is loaded. Throws MorvaneError:
    /// downloadFailed, modelFileNotFound, corruptedModel.
    void loadIfNeeded();
    /// Throws MorvaneError (notInitialized) while the encoder is not loaded.
    Model encoder() const;
    /// The smallest frame bucket holding `frames` and its model, loaded on first use. Throws
    /// MorvaneError: durationOverflow above 2048 frames, notInitialized before the first load,
    /// modelFileNotFound, corruptedModel.
    std::pair<Model, int> synthesizer(int frames);
    /// The bucket for a frame count, or none above 2048.
    static std::optional<int> bucketFor(int frames);
    /// Releases every model; the repository folder stays known.
    void unload();

    MorvaneVariant variant() const { return variant_; }

private:
    Model loadModel(const std::string& name, const std::filesystem::path& folder) const;

    AppLogger logger_{"MorvaneModelStore"};
    const MorvaneVariant variant_;
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    mutable std::mutex mutex_;
    std::mutex loadMutex_;
    Model encoderModel_;
    std::map<int, Model> bucketModels_;
    std::optional<std::filesystem::path> repoDirectory_;
};

} // namespace halvenmoor
