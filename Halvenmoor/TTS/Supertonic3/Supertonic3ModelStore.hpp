#pragma once
// Owns the loaded Supertonic 3 models: reads the engine configuration, loads the text encoder,
// duration predictor, vocoder and (unless bucketed) the vector estimator with the right compute
// units, loads bucketed vector estimators on first need, and releases everything on request.
// Safe to use from several threads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class Supertonic3ModelStore {
public:
    Supertonic3ModelStore(std::optional<std::filesystem::path> directory, platform::MLComputeUnits computeUnits,
                          Supertonic3VectorEstimator option);

    /// Makes sure the files are present and loads every model the option needs at load time. A
    /// load that fails leaves the store unloaded for this purpose: the next call tries again.
    /// Overlapping calls share one load. Throws Supertonic3Error and the downloader's errors.
    void loadIfNeeded();

    /// The loaded models. Throw Supertonic3Error (notInitialized).
    std::shared_ptr<platform::MLModel> textEncoder() const;
    std::shared_ptr<platform::MLModel> durationPredictor() const;
    std::shared_ptr<platform::MLModel> vocoder() const;

    struct VectorEstimator {
        std::shared_ptr<platform::MLModel> model;
        std::int64_t paddedLength = 0;
    };
    /// The vector estimator for a latent length and the length it runs on: the loaded flexible
    /// model with the same length, or the first bucket (128, 256, 512) that holds it, loaded on
    /// first need. Throws Supertonic3Error: notInitialized, inferenceFailed (longer than 512),
    /// modelFileNotFound, corruptedModel.
    VectorEstimator vectorEstimator(std::int64_t latentLength);

    /// Throw Supertonic3Error (notInitialized) before a load.
    std::filesystem::path repoDir() const;
    std::filesystem::path unicodeIndexerURL() const;
    Supertonic3Config config() const;
    platform::MLComputeUnits computeUnits() const { return computeUnits_; }
    const Supertonic3VectorEstimator& vectorEstimatorOption() const { return option_; }

    /// Drops every model; the folder and the configuration stay.
    void unload();

private:
    bool fullyLoadedLocked() const;
    std::shared_ptr<platform::MLModel> loadModel(const std::filesystem::path& folder, const std::string& relative,
                                                 platform::MLComputeUnits units) const;
    platform::MLComputeUnits variantUnits(platform::MLComputeUnits accelerated) const;

    AppLogger logger_{"Supertonic3ModelStore"};
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    const Supertonic3VectorEstimator option_;

    std::mutex loadMutex_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<platform::MLModel> textEncoderModel_;
    std::shared_ptr<platform::MLModel> durationPredictorModel_;
    std::shared_ptr<platform::MLModel> vocoderModel_;
    std::shared_ptr<platform::MLModel> vectorEstimatorModel_;
    std::map<std::int64_t, std::shared_ptr<platform::MLModel>> bucketModels_;
    Supertonic3Config config_;
};

} // namespace halvenmoor
