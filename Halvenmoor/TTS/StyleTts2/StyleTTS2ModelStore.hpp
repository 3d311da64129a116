#pragma once
// The StyleTTS2 engine's loaded models: eight default stage models loaded together, and the
// BERT and diffusion-sampler models of the 64, 128 and 256 token buckets, fetched and loaded
// the first time a token count needs them. Safe to use from several threads; a bucket download
// does not hold up the other accessors.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class StyleTTS2ModelStore {
public:
    using Model = std::shared_ptr<platform::MLModel>;

    /// `directory` is the models root (none: the default one). No I/O.
    StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, platform::MLComputeUnits computeUnits);

    /// Fetches missing default bundles and loads the eight stage models, unless loaded. Throws
    /// StyleTTS2Error: downloadFailed, modelFileNotFound, corruptedModel.
    void loadIfNeeded();

    /// Each throws StyleTTS2Error (notInitialized) while its model is not loaded.
    Model textEncoder() const;
    Model bert() const;
    Model refEncoder() const;
    Model fusedDiffusionSampler() const;
    Model durationPredictor() const;
    Model fusedF0nHarSource() const;
    Model decoderPre() const;
    Model decoderUpsample() const;

    /// The default model for up to 57 tokens, else the model of the count's bucket (fetched and
    /// loaded on first use). Throws StyleTTS2Error: notInitialized, noBucketAvailable, and the
    /// bucket's download and load errors.
    Model bertModel(int tokenCount);
    Model samplerModel(int tokenCount);

    /// The first bucket of 64, 128, 256 that holds the count. Throws noBucketAvailable.
    static int resolveBucket(int tokenCount);
    /// The "styletts2" folder. Throws notInitialized before the first load.
    std::filesystem::path repoDir() const;
    /// Releases every model; the folder stays known.
    void unload();

    /// The units a stage is loaded with: `cpuOnly` when that was asked, else the stage's own.
    platform::MLComputeUnits unitsFor(const std::string& fileName) const;

private:
    enum class Family { bert, sampler };
    Model bucketModel(Family family, int tokenCount);
    Model loadBundle(const std::filesystem::path& folder, const std::string& fileName) const;
    Model loaded(const Model& model) const;

    AppLogger logger_{"StyleTTS2ModelStore"};
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    mutable std::mutex mutex_;
    std::mutex bucketMutex_;
    Model textEncoderModel_, bertModel_, refEncoderModel_, fusedDiffusionSamplerModel_, durationPredictorModel_,
        fusedF0nHarSourceModel_, decoderPreModel_, decoderUpsampleModel_;
    std::map<int, Model> bucketBertModels_;
    std::map<int, Model> bucketSamplerModels_;
    std::optional<std::filesystem::path> repoDirectory_;
};

} // namespace halvenmoor
